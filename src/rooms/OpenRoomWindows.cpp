#include "rooms/Rooms.h"
#include "rooms/JoinRoomDialog.h"
#include "rooms/RoomInvitationDialog.h"
#include "rooms/RoomDirectoryWindow.h"
#include "rooms/CreateRoomDialog.h"

namespace korvex::rooms {

void openRoomWindow(session::ClientContext& dm, const QByteArray& window, const QByteArray& arg) {
    if (window == "Groups")
        RoomDirectoryWindow::open(dm);
    else if (window == "CreateChatRoom")
        CreateRoomDialog::open(dm);
    else if (window == "JoinRoom")
        JoinRoomDialog::open(dm);
    else if (window == "InviteToRoom")
        RoomInvitationDialog::openFor(dm, arg);
}

} // namespace korvex::rooms
