/*
 * Reacts to the server's room commands by updating the open room windows, the room directory and
 * the create, join and invitation dialogs, which are all reachable through the shared RoomsUi
 * object. Some commands make it send a JoinRoom request instead. Room windows are found by room
 * name with RoomWindow::findByRoom, or by RoomWindow::current; when no window matches, most
 * handlers return without doing anything. registerRoomHandlers ties each handler to the context,
 * chains the contacts layer's window-opening hook, and installs an OpenRoomWindows lookup that the
 * context owns.
 */
#include "contacts/Contacts.h"
#include "contacts/MessageWindow.h"
#include "formats/LineFile.h"
#include "net/Protocol.h"
#include "rooms/CreateRoomDialog.h"
#include "rooms/JoinRoomDialog.h"
#include "rooms/RoomBannerEditor.h"
#include "rooms/RoomDirectoryWindow.h"
#include "rooms/RoomInvitationDialog.h"
#include "rooms/RoomText.h"
#include "rooms/RoomUserList.h"
#include "rooms/RoomWindow.h"
#include "rooms/Rooms.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

namespace korvex::rooms {

using net::ParsedCommand;
using namespace net::toClient;
using session::ClientContext;
using session::DialogKind;
using session::fromAnsi;
using session::showMessage;

// A function-local static: it is created on the first call and shared by every handler and dialog
// until the program exits.
RoomsUi& ui() {
    static RoomsUi ui;
    return ui;
}

// Does nothing when no room window is current.
void closeCurrentRoom(ClientContext& ctx) {
    if (RoomWindow* f = RoomWindow::current(ctx)) f->leave();
}

namespace {

// Compared byte for byte with the TechMsg text in the screen installed by registerRoomHandlers;
// any change here stops refused re-joins from being detected.
const QByteArray noSuchRoomText = "The room does not exist.";

// Returns 0 for an empty or non-numeric field, so "255" gives 255 and "abc" gives 0.
int colourOf(const QByteArray& field) {
    bool ok = false;
    const int v = field.toInt(&ok);
    return ok ? v : 0;
}

// A reply with an empty room name is ignored. A successful join closes the create and join
// dialogs.
void onRJoinRoom(ClientContext& ctx, RJoinRoom::View c) {
    const QByteArray room = c[RJoinRoom::Room];
    if (room.isEmpty()) return;
    if (ui().createRoomDialog) ui().createRoomDialog->close();
    if (ui().joinRoomDialog) ui().joinRoomDialog->close();
    RoomWindow* f = RoomWindow::findByRoom(ctx, room);
    // A window already open for this room, as after a reconnect, is updated and re-joined rather
    // than duplicated.
    if (f) {
        f->setOwner(c[RJoinRoom::Owner] == "1");
        f->setCodec(c[RJoinRoom::Codec]);
        f->rejoin();
        return;
    }
    f = new RoomWindow(ctx, room, c[RJoinRoom::Group]);
    // The lambda captures a pointer to the context, so the context must outlive the window that
    // holds the lambda.
    ClientContext* d = &ctx;
    f->openMessage = [d](const QByteArray& nick) {
        contacts::MessageWindow::openMessageWindow(*d, nick, true);
    };
    // A freshly entered room starts with the microphone not held by this user.
    ctx.state.holdsMic = false;
    f->setCodec(c[RJoinRoom::Codec]);
    f->setOwner(c[RJoinRoom::Owner] == "1");
    // When showWindows is off, the window stays hidden and is marked with setSetupPending instead.
    if (ui().showWindows)
        f->show();
    else
        f->setSetupPending();
    // The new window starts with an empty user list, so the room's users are requested right away.
    ctx.connection.send(net::toServer::GetChatUsers::Room(room));
}

// The window whose re-join after a lost connection the server has not answered yet.
RoomWindow* rejoiningWindow(ClientContext& ctx) {
    for (RoomWindow* f : RoomWindow::all(ctx))
        if (f->rejoinPending()) return f;
    return nullptr;
}

// The server refused the re-join: the room is gone (a restart of the server ends user rooms) or its password
// changed. The window would otherwise stay with its old user list and swallow what is typed.
void closeRefusedRejoin(RoomWindow* f, const QString& why) {
    // The name is copied before leave() so that the message does not depend on the window
    // afterwards.
    const QString room = fromAnsi(f->room());
    f->leave();
    showMessage(DialogKind::Information, "You are no longer in the room \"" + room + "\": " + why);
}

// A refusal that arrives while a re-join is pending closes that window; otherwise it answers a
// fresh join attempt with only the message.
void onRJoinRNO(ClientContext& ctx, RJoinRNO::View) {
    if (RoomWindow* f = rejoiningWindow(ctx))
        return closeRefusedRejoin(f, "Can't join room! Wrong password!");
    showMessage(DialogKind::Information, "Can't join room! Wrong password!");
}

// On "OK", each open source of the request supplies the group and the password: the directory
// window, the create dialog, or both. The current room is left, the password is stored and the
// admin code cleared, then a join for the room the server named is sent and that source window is
// closed.
void onRNewRoom(ClientContext& ctx, RNewRoom::View c) {
    if (c[RNewRoom::Result] == "OK") {
        if (RoomDirectoryWindow* l = ui().roomDirectory) {
            const QByteArray group = l->currentGroup();
            const QByteArray password = l->newRoomPassword();
            closeCurrentRoom(ctx);
            ctx.state.roomPassword = password;
            ctx.state.roomAdminCode.clear();
            ctx.connection.send(net::toServer::JoinRoom::OwnNick(ctx.state.ownNick),
                                net::toServer::JoinRoom::Group(group),
                                net::toServer::JoinRoom::Room(c[RNewRoom::Room]),
                                net::toServer::JoinRoom::Password(password));
            l->close();
        }
        if (CreateRoomDialog* n = ui().createRoomDialog) {
            const QByteArray group = n->selectedGroup();
            const QByteArray password = n->password();
            closeCurrentRoom(ctx);
            ctx.state.roomPassword = password;
            ctx.state.roomAdminCode.clear();
            ctx.connection.send(net::toServer::JoinRoom::OwnNick(ctx.state.ownNick),
                                net::toServer::JoinRoom::Group(group),
                                net::toServer::JoinRoom::Room(c[RNewRoom::Room]),
                                net::toServer::JoinRoom::Password(password));
            n->close();
        }
        return;
    }
    // Results other than "OK" and "NO" are ignored, and so are "NO" reasons other than 1, 2 and 3.
    if (c[RNewRoom::Result] != "NO") return;
    if (c[RNewRoom::Reason] == "1") {
        if (ui().roomDirectory) ui().roomDirectory->hideNewPanel();
        showMessage(DialogKind::Information, session::langText(session::TextId::RoomNameTaken));
    } else if (c[RNewRoom::Reason] == "2") {
        if (ui().roomDirectory) ui().roomDirectory->hideNewPanel();
        showMessage(DialogKind::Information,
                    "You are already owner of the room: " + fromAnsi(c[RNewRoom::RefusedRoom]));
    } else if (c[RNewRoom::Reason] == "3") {
        // The name itself is unusable: the panel stays open so that it can be corrected.
        const QString why = c[RNewRoom::Problem].isEmpty() ? QStringLiteral("The room name cannot be used.")
                                                           : fromAnsi(c[RNewRoom::Problem]);
        showMessage(DialogKind::Warning,
                    "The room \"" + fromAnsi(c[RNewRoom::RefusedRoom]) + "\" cannot be created. " + why);
    }
}

// A reply with an empty group name is ignored. The directory and the join dialog receive every
// group, but the create dialog receives a group marked "no user rooms" only when the user is
// staff.
void onRGetGroups(ClientContext& ctx, RGetGroups::View c) {
    const QByteArray group = c[RGetGroups::Group];
    if (group.isEmpty()) return;
    const int colour = colourOf(c[RGetGroups::Colour]);
    const bool noUserRooms = c[RGetGroups::NoUserRooms] == "1";
    if (RoomDirectoryWindow* l = ui().roomDirectory)
        l->addGroup(group, c[RGetGroups::RoomCount], colour, noUserRooms);
    if (CreateRoomDialog* n = ui().createRoomDialog)
        if (!noUserRooms || session::isStaff(ctx.state.accountType)) n->addGroup(group, colour);
    if (JoinRoomDialog* e = ui().joinRoomDialog) e->addGroup(group, colour);
}

// The directory receives every reply, including an empty room name or "NO". The join dialog skips
// both of these.
void onRGetRooms(ClientContext&, RGetRooms::View c) {
    const QByteArray room = c[RGetRooms::Room];
    const int colour = colourOf(c[RGetRooms::Colour]);
    if (RoomDirectoryWindow* l = ui().roomDirectory)
        l->addRoom(room, c[RGetRooms::Users], c[RGetRooms::Locked], c[RGetRooms::Status], colour);
    if (JoinRoomDialog* e = ui().joinRoomDialog)
        if (room != "NO" && !room.isEmpty())
            e->addRoom(room, c[RGetRooms::Users], c[RGetRooms::Locked], c[RGetRooms::Status], colour);
}

// A user who already has a row is ignored. Every entering user, invisible ones included, gets a
// row, but only visible users get the "entered" line and a user-list entry; Quiet suppresses only
// the line. An invisible entry for the own nick marks the window as invisible.
void onChatOnLine(ClientContext& ctx, ChatOnLine::View c) {
    RoomWindow* f = RoomWindow::findByRoom(ctx, c[ChatOnLine::Room]);
    const QByteArray user = c[ChatOnLine::User];
    if (!f || user.isEmpty()) return;
    if (f->hasUserRow(user)) return;
    f->addUserRow(user, c[ChatOnLine::Owner]);
    const bool invisible = c[ChatOnLine::Invisible] == "1";
    if (c[ChatOnLine::Quiet] != "1" && !invisible) f->addSystemLine(user, kEnteredText);
    if (!invisible)
        f->users().addRoomUser(user, c[ChatOnLine::Owner], c[ChatOnLine::UserType], c[ChatOnLine::Flags],
                               c[ChatOnLine::Hand], c[ChatOnLine::Mic], c[ChatOnLine::Colour]);
    else if (user == ctx.state.ownNick)
        f->setInvisible();
}

// The own nick's departure is ignored here. The "left" line appears only for users who are in the
// user list, so invisible users, who were never added there, leave without a line.
void onChatOffLine(ClientContext& ctx, ChatOffLine::View c) {
    const QByteArray user = c[ChatOffLine::User];
    if (user == ctx.state.ownNick) return;
    RoomWindow* f = RoomWindow::findByRoom(ctx, c[ChatOffLine::Room]);
    if (!f) return;
    if (!f->hasUserRow(user)) return;
    if (f->users().isUserListed(user)) f->addSystemLine(user, kLeftText);
    f->users().removeRoomUser(user);
    f->removeUserRow(user);
}

void onChatMsg(ClientContext& ctx, ChatMsg::View c) {
    RoomWindow* f = RoomWindow::findByRoom(ctx, c[ChatMsg::Room]);
    if (!f) return;
    // A non-empty Picture field turns the message into a paint line.
    if (!c[ChatMsg::Picture].isEmpty())
        f->addPaintLine(c[ChatMsg::Sender], c[ChatMsg::Html], c[ChatMsg::Picture]);
    else
        f->addChatLine(c[ChatMsg::Sender], c[ChatMsg::Html], true);
}

void onRoomTyping(ClientContext& ctx, Typing::View c) {
    if (RoomWindow* f = RoomWindow::findByRoom(ctx, c[Typing::Room]))
        f->setTyping(c[Typing::User], c[Typing::Stopped] == "0");
}

void onSysMsg(ClientContext& ctx, SysMsg::View c) {
    // SysMsg names no room, so it goes to the current window and is dropped when there is none.
    if (RoomWindow* f = RoomWindow::current(ctx)) f->setStatusText(fromAnsi(c[SysMsg::Text]));
}

void onClearChat(ClientContext& ctx, ClearChat::View c) {
    if (RoomWindow* f = RoomWindow::findByRoom(ctx, c[ClearChat::Room])) f->clearChat();
}

// "ALL" closes every window, while an empty room field closes none. One message is shown for each
// closed window, so no message appears when no window matches.
void onCloseChat(ClientContext& ctx, CloseChat::View c) {
    QList<RoomWindow*> windows;
    if (c[CloseChat::Room] == "ALL") {
        windows = RoomWindow::all(ctx);
    } else if (!c[CloseChat::Room].isEmpty()) {
        if (RoomWindow* f = RoomWindow::findByRoom(ctx, c[CloseChat::Room])) windows.append(f);
    }
    const QString text = "You were kicked from " + fromAnsi(c[CloseChat::ShownRoom]) + " by " +
                         fromAnsi(c[CloseChat::Moderator]);
    for (RoomWindow* f : windows) {
        f->leave();
        showMessage(DialogKind::Information, text);
    }
}

void onCloseRoom(ClientContext& ctx, CloseRoom::View c) {
    RoomWindow* f = RoomWindow::findByRoom(ctx, c[CloseRoom::Room]);
    if (!f) return;
    f->leave();
    showMessage(DialogKind::Information, "The room was closed by: " + fromAnsi(c[CloseRoom::Moderator]));
}

void onMoveRoom(ClientContext& ctx, MoveRoom::View c) {
    // The user can be in one room at a time: leave the current one first, so the server does not keep him in
    // both.
    closeCurrentRoom(ctx);
    // Joins visibly and without a password.
    ctx.connection.send(net::toServer::JoinRoom::OwnNick(ctx.state.ownNick),
                        net::toServer::JoinRoom::Group(c[MoveRoom::Group]),
                        net::toServer::JoinRoom::Room(c[MoveRoom::Room]),
                        net::toServer::JoinRoom::Invisible("0"));
}

// The dialog is created once, kept in ui(), and reused; showInvitation switches it to the
// receiving side.
void onInvite(ClientContext& ctx, Invite::View c) {
    RoomInvitationDialog* f = ui().invitationDialog;
    if (!f) {
        f = new RoomInvitationDialog(ctx);
        ui().invitationDialog = f;
    }
    f->showInvitation(c[Invite::Inviter], c[Invite::Group], c[Invite::Room], c[Invite::Locked] == "1");
}

// The flags are read by position, and a missing position reads as unset. For example, "10" sets
// noText only.
void onSetRDot(ClientContext& ctx, SetRDot::View c) {
    const QByteArray user = c[SetRDot::User];
    const QByteArray flags = c[SetRDot::Flags];
    if (user == ctx.state.ownNick) {
        ctx.state.restrictions.noText = flags.size() > 0 && flags[0] == '1';
        ctx.state.restrictions.noVideo = flags.size() > 1 && flags[1] == '1';
        ctx.state.restrictions.noVoice = flags.size() > 2 && flags[2] == '1';
        ctx.state.restrictions.all = flags.size() > 3 && flags[3] == '1';
    }
    // Every open room window updates this user, whether or not the user is the own nick.
    for (RoomWindow* f : RoomWindow::all(ctx))
        f->users().setUserFlags(user, std::nullopt, flags, std::nullopt);
}

// The name lookup ignores case. The record pointer is moved to the found row before setValue, so
// that the write lands on that user's row; "1" means on and an empty value means off.
void setCamFlag(ClientContext& ctx, const QByteArray& room, const QByteArray& user, bool on) {
    RoomWindow* f = RoomWindow::findByRoom(ctx, room);
    if (!f) return;
    const int row = f->userTable.find("Name", user, Qt::CaseInsensitive);
    if (row < 0) return;
    f->userTable.setRecNo(row);
    f->userTable.setValue("VCap", on ? "1" : "");
    f->users().setCamFlag(user, on);
}

// The open room windows as the session's re-logon and forced log-off need them.
class OpenRoomWindows : public session::RoomWindowLookup {
public:
    explicit OpenRoomWindows(ClientContext& ctx) : m_ctx(ctx) {}
    // Gives the group, room and invisibility of the current window, or nullopt when no room is
    // open.
    std::optional<session::RoomWindowRef> current() const override {
        if (RoomWindow* f = RoomWindow::current(m_ctx))
            return session::RoomWindowRef{f->group(), f->room(), f->invisible()};
        return std::nullopt;
    }
    void closeCurrent() override {
        if (RoomWindow* f = RoomWindow::current(m_ctx)) f->leave();
    }

private:
    ClientContext& m_ctx;
};

} // namespace

// Call once per context: each call adds the listeners again and wraps the openWindow hook a second
// time.
void registerRoomHandlers(ClientContext& ctx) {
    ClientContext* d = &ctx;
    ctx.listen(onRJoinRoom);
    ctx.listen(onRJoinRNO);
    ctx.listen(onRNewRoom);
    ctx.listen(onRGetGroups);
    ctx.listen(onRGetRooms);
    ctx.listen(onChatOnLine);
    ctx.listen(onChatOffLine);
    ctx.listen(onChatMsg);
    ctx.listen(onSysMsg);
    ctx.listen(onClearChat);
    ctx.listen(onCloseChat);
    ctx.listen(onCloseRoom);
    ctx.listen(onMoveRoom);
    ctx.listen(onInvite);
    ctx.listen(onSetRDot);
    registerBannerHandlers(ctx);
    // The server's refusal of a join that names no existing room comes as this technical message.
    ctx.connection.dispatcher.screen([d](TechMsg::View c) {
        if (c[TechMsg::Text] != noSuchRoomText) return false;
        RoomWindow* f = rejoiningWindow(*d);
        if (f) closeRefusedRejoin(f, fromAnsi(c[TechMsg::Text]));
        return f != nullptr;
    });
    ctx.listen(
        [](ClientContext& m, VCapON::View c) { setCamFlag(m, c[VCapON::Room], c[VCapON::User], true); });
    ctx.listen(
        [](ClientContext& m, VCapOFF::View c) { setCamFlag(m, c[VCapOFF::Room], c[VCapOFF::User], false); });
    // "Typing" and "SetUColor" are the contact layer's commands; the room share arrives through its hooks.
    // When that layer is not installed, room typing notices are handled here directly.
    ctx.listen(onRoomTyping);
    // The colour is parsed with safeNumber, cast to a 32-bit unsigned value and passed on as
    // decimal text. Only the current window is updated.
    ctx.listen([](ClientContext& m, SetUColor::View c) {
        if (RoomWindow* f = RoomWindow::current(m))
            f->users().setUserColour(c[SetUColor::User],
                                     QByteArray::number(std::uint32_t(formats::safeNumber(c[SetUColor::Colour]))));
    });
    contacts::ui().roomWindowOpen = [d] { return RoomWindow::current(*d) != nullptr; };
    // The previous hook is captured, so window names not handled here still reach it.
    auto previousOpen = contacts::ui().openWindow;
    contacts::ui().openWindow = [d, previousOpen](const QByteArray& window, const QByteArray& arg) {
        if (window == "Groups" || window == "CreateChatRoom" || window == "JoinRoom" ||
            window == "InviteToRoom")
            openRoomWindow(*d, window, arg);
        else if (previousOpen)
            previousOpen(window, arg);
    };
    // Owned by the context: it outlives every room window and goes with the session.
    ctx.roomWindowLookup = new OpenRoomWindows(ctx);
    // The owner deletes the lookup together with the session, while roomWindowLookup stays a plain
    // pointer to the same object.
    ctx.roomWindowLookupOwner.reset(ctx.roomWindowLookup);
}

} // namespace korvex::rooms
