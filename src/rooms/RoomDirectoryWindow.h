/*
 * Declares the room directory widget, which is fed group and room replies from the rooms
 * dispatcher through addGroup and addRoom and keeps them in two in-memory tables. The user's
 * actions (join, refresh, back to groups, and the inline create panel) read the grid selection and
 * the panel's line edits. After the server accepts a new room, the dispatcher reads currentGroup
 * and newRoomPassword back from this window. The window holds a reference to the client context,
 * so that context must outlive it.
 */
#pragma once

#include "session/MemoryTable.h"

#include <QByteArray>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace korvex::session {
class ClientContext;
}

namespace korvex::rooms {

// The room directory: groups, then the rooms of a group; joining (with a password panel for locked rooms) and
// an inline panel to create a room.
class RoomDirectoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit RoomDirectoryWindow(session::ClientContext& ctx, QWidget* parent = nullptr);
    ~RoomDirectoryWindow() override;

    static RoomDirectoryWindow* open(session::ClientContext& ctx);

    // Each column is given as a name paired with a number; addGroup and addRoom fill these tables.
    session::MemoryTable groupsTable{{"Name", 250}, {"Groups", 4}, {"GroupColour", 10}, {"NoUserRooms", 1}};
    session::MemoryTable roomsTable{
        {"Name", 250}, {"Users", 4}, {"Status", 1}, {"Lock", 1}, {"RoomColour", 10}};

    // Replies from the dispatcher.
    void addGroup(const QByteArray& name, const QByteArray& rooms, int colour, bool noUserRooms);
    void addRoom(const QByteArray& name, const QByteArray& users, const QByteArray& lock,
                 const QByteArray& status, int colour);
    void hideNewPanel();

    QByteArray currentGroup() const;
    QByteArray selectedRoom() const;
    QByteArray newRoomPassword() const;
    bool roomsShown() const;

    // User actions.
    void join();
    void passOk();
    void refresh();
    void backToGroups();
    void createRoom();
    void newOk();
    void selectGroup(int row);
    void selectRoom(int row);

    QTableWidget* groupsGrid = nullptr;
    QTableWidget* roomsGrid = nullptr;
    QWidget* passPanel = nullptr;
    QLineEdit* passEdit = nullptr;
    QWidget* newPanel = nullptr;
    QLineEdit* nameEdit = nullptr;
    QCheckBox* lockBox = nullptr;
    QLineEdit* newPassEdit = nullptr;
    QCheckBox* passwordBox = nullptr;
    QLineEdit* codeEdit = nullptr;
    QLineEdit* bannerUrlEdit = nullptr;
    QLineEdit* bannerClickEdit = nullptr;
    QCheckBox* invisibleBox = nullptr;
    QPushButton* createButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool leaveCurrentRoomFor(const QByteArray& room, bool askEvenIfSame);
    void sendJoin(const QByteArray& password);
    QByteArray invisibleFlag() const;
    void lockChanged();

    // Referenced, not owned: the context must stay alive for as long as the window exists.
    session::ClientContext& m_ctx;
    QByteArray m_group;
};

} // namespace korvex::rooms
