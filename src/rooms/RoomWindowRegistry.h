#pragma once

#include "session/MemoryTable.h"

#include <QByteArray>
#include <QList>
#include <QObject>

namespace korvex::session {
class ClientContext;
}

namespace korvex::rooms {

// The open room windows of a session in the order they were opened, by window name and room, with a current
// entry: the last one added or found by its room. What the program does with "the room" (reconnection, the
// room-wide commands, invitations) acts on the current entry.
class RoomWindowRegistry : public QObject {
    Q_OBJECT
public:
    // The registry of the session, made at the first use; it ends with the session object.
    static RoomWindowRegistry& of(session::ClientContext& ctx);

    bool isEmpty() const { return m_rows.isEmpty(); }
    int count() const { return m_rows.recordCount(); }
    // Adds the window; it becomes the current entry.
    void add(const QByteArray& windowName, const QByteArray& room);
    // Drops the window's entry; the current entry keeps its position in the list (the last entry when that
    // position is past the end).
    void remove(const QByteArray& windowName);
    // The window of the room (ignoring case), which becomes the current entry; empty when none (the current
    // entry stays).
    QByteArray findRoom(const QByteArray& room);
    // The window of the current entry, empty when there is none.
    QByteArray current() const;
    QList<QByteArray> windowNames() const { return m_rows.columnValues("FormName"); }

private:
    explicit RoomWindowRegistry(QObject* owner) : QObject(owner) {}
    session::MemoryTable m_rows{{"FormName", 20}, {"Name", 32}};
};

} // namespace korvex::rooms
