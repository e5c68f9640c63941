/*
 * Maps a window name, given as a byte string, to the room window it opens; only "InviteToRoom"
 * uses the argument, and an unrecognised name opens nothing.
 */
#include "rooms/Rooms.h"
#include "rooms/JoinRoomDialog.h"
#include "rooms/RoomInvitationDialog.h"
#include "rooms/RoomDirectoryWindow.h"
#include "rooms/CreateRoomDialog.h"

namespace korvex::rooms {

void openRoomWindow(session::ClientContext& ctx, const QByteArray& window, const QByteArray& arg) {
    if (window == "Groups")
        RoomDirectoryWindow::open(ctx);
    else if (window == "CreateChatRoom")
        CreateRoomDialog::open(ctx);
    else if (window == "JoinRoom")
        JoinRoomDialog::open(ctx);
    else if (window == "InviteToRoom")
        RoomInvitationDialog::openFor(ctx, arg);
}

} // namespace korvex::rooms
