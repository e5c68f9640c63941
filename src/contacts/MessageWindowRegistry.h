#pragma once

#include "session/MemoryTable.h"

#include <QByteArray>
#include <QList>
#include <QObject>

namespace korvex::session {
class ClientContext;
}

namespace korvex::contacts {

// Which message window talks to which peer, by window name, and whether it blinks for an unread message.
// Each window has one entry from its opening to its closing; a peer may have a second one (a window opened
// for another spelling of the name).
class MessageWindowRegistry : public QObject {
    Q_OBJECT
public:
    // The registry of the session, made at the first use; it ends with the session object.
    static MessageWindowRegistry& of(session::ClientContext& ctx);

    void add(const QByteArray& windowName, const QByteArray& peer, bool flashing);
    // The window name of the first entry of the peer, empty when there is none.
    QByteArray windowOf(const QByteArray& peer, Qt::CaseSensitivity cs) const;
    // The window's entry (its name matched exactly, or ignoring case) marked as blinking or not.
    void setFlashing(const QByteArray& windowName, bool flashing, Qt::CaseSensitivity cs = Qt::CaseSensitive);
    bool isFlashing(const QByteArray& windowName) const;
    // Drops the window's entry, and then the first other entry of the same peer (ignoring case) when
    // isOpen says its window is gone: an entry of another open window of the peer stays, as deleting it
    // would cut that window off from its messages.
    void remove(const QByteArray& windowName, const QByteArray& peer, bool (*isOpen)(const QByteArray&));

    int count() const { return m_rows.recordCount(); }
    QList<QByteArray> peers() const { return m_rows.columnValues("Name"); }

private:
    explicit MessageWindowRegistry(QObject* owner) : QObject(owner) {}
    session::MemoryTable m_rows{{"FormName", 20}, {"Name", 32}, {"Flash", 1}};
};

} // namespace korvex::contacts
