#pragma once

#include "session/MemoryTable.h"

#include <QByteArray>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace korvex::session {
class ClientContext;
}

namespace korvex::rooms {

// "Join chat room": a room chosen by group and name, with a password for locked rooms and an optional admin
// code.
class JoinRoomDialog : public QWidget {
    Q_OBJECT
public:
    explicit JoinRoomDialog(session::ClientContext& ctx, QWidget* parent = nullptr);
    static JoinRoomDialog* open(session::ClientContext& ctx);

    session::MemoryTable roomsTable{{"Name", 250}, {"Users", 4}, {"Status", 1}, {"Lock", 1}};

    void addGroup(const QByteArray& name, int colour);
    void addRoom(const QByteArray& name, const QByteArray& users, const QByteArray& lock,
                 const QByteArray& status, int colour);
    // The group combo was closed on a group / the room combo on a room.
    void groupChosen();
    void roomChosen();
    void submit();

    QComboBox* groupBox = nullptr;
    QComboBox* nameBox = nullptr;
    QLineEdit* passEdit = nullptr;
    QLineEdit* codeEdit = nullptr;
    QCheckBox* invisibleBox = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    session::ClientContext& m_ctx;
};

} // namespace korvex::rooms
