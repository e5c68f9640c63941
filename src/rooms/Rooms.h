#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <functional>

class QMenu;

namespace korvex::session {
class ClientContext;
}

namespace korvex::rooms {

class RoomDirectoryWindow;
class CreateRoomDialog;
class JoinRoomDialog;
class RoomInvitationDialog;
class RoomWindow;

// The directory and the small room windows; each exists at most once.
struct RoomsUi {
    QPointer<RoomDirectoryWindow> roomDirectory;
    QPointer<CreateRoomDialog> createRoomDialog;
    QPointer<JoinRoomDialog> joinRoomDialog;
    QPointer<RoomInvitationDialog> invitationDialog;
    // The administration console's black-list page for a user, and the banner editor of a room; the "Ban" and
    // "Room Banner" entries appear once the windows that own these register them.
    std::function<void(const QByteArray& nick)> banUser;
    std::function<void(const QByteArray& group, const QByteArray& room)> editRoomBanner;
    // Whether the room windows are shown when created (tests keep them hidden).
    bool showWindows = true;
    // The media layers (voice, video) attach their parts to every new room window (they look at
    // isMediaWindow() themselves), and add their entries to the user menu; adminsPack is null for a user who
    // is no moderator here.
    QList<std::function<void(RoomWindow& window)>> windowCreated;
    QList<std::function<void(RoomWindow& window, QMenu& menu, QMenu* adminsPack)>> userMenu;
};
RoomsUi& ui();

// Registers the room commands into the dispatcher and gives the client context the open room windows (the
// reconnection's re-join, closing a room window by name) and the contact layer's room hooks.
void registerRoomHandlers(session::ClientContext& ctx);

// Opens a window of this layer by its name ("Groups", "CreateChatRoom", "JoinRoom", "InviteToRoom").
void openRoomWindow(session::ClientContext& ctx, const QByteArray& window, const QByteArray& arg);

// Leaves the open room, if any (the one room the user interface lets a user be in).
void closeCurrentRoom(session::ClientContext& ctx);

} // namespace korvex::rooms
