#include "contacts/Contacts.h"
#include "contacts/MessageWindow.h"
#include "rooms/RoomText.h"
#include "rooms/RoomUserList.h"
#include "rooms/Rooms.h"
#include "rooms/RoomWindow.h"
#include "rooms/JoinRoomDialog.h"
#include "rooms/RoomInvitationDialog.h"
#include "rooms/RoomDirectoryWindow.h"
#include "rooms/CreateRoomDialog.h"
#include "session/Dialogs.h"
#include "session/ClientContext.h"

namespace korvex::rooms {

using net::ParsedCommand;
using session::DialogKind;
using session::fromAnsi;
using session::showMessage;
using session::ClientContext;

RoomsUi& ui() {
    static RoomsUi ui;
    return ui;
}

void closeCurrentRoom(ClientContext& dm) {
    if (RoomWindow* f = RoomWindow::current(dm)) f->leave();
}

namespace {

const QByteArray noSuchRoomText = "The room does not exist.";

int colourOf(const QByteArray& field) {
    bool ok = false;
    const int v = field.toInt(&ok);
    return ok ? v : 0;
}

void onRJoinRoom(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray room = c.field(1);
    if (room.isEmpty()) return;
    if (ui().createRoomDialog) ui().createRoomDialog->close();
    if (ui().joinRoomDialog) ui().joinRoomDialog->close();
    RoomWindow* f = RoomWindow::findByRoom(dm, room);
    if (f) {
        f->setOwner(c.field(2) == "1");
        f->rejoin();
        return;
    }
    f = new RoomWindow(dm, room, c.field(3));
    ClientContext* d = &dm;
    f->openMessage = [d](const QByteArray& nick) {
        contacts::MessageWindow::openMessageWindow(*d, nick, true);
    };
    dm.state.holdsMic = false;
    f->setCodec(c.field(7));
    f->setOwner(c.field(2) == "1");
    if (ui().showWindows)
        f->show();
    else
        f->setSetupPending();
    dm.connection.send("GetChatUsers", {room});
}

// The window whose re-join after a lost connection the server has not answered yet.
RoomWindow* rejoiningWindow(ClientContext& dm) {
    for (RoomWindow* f : RoomWindow::all(dm))
        if (f->rejoinPending()) return f;
    return nullptr;
}

// The server refused the re-join: the room is gone (a restart of the server ends user rooms) or its password
// changed. The window would otherwise stay with its old user list and swallow what is typed.
void closeRefusedRejoin(RoomWindow* f, const QString& why) {
    const QString room = fromAnsi(f->Room());
    f->leave();
    showMessage(DialogKind::Information, "You are no longer in the room \"" + room + "\": " + why);
}

void onRJoinRNO(ClientContext& dm, const ParsedCommand&) {
    if (RoomWindow* f = rejoiningWindow(dm)) return closeRefusedRejoin(f, "Can't join room! Wrong password!");
    showMessage(DialogKind::Information, "Can't join room! Wrong password!");
}

void onRNewRoom(ClientContext& dm, const ParsedCommand& c) {
    if (c.field(1) == "OK") {
        if (RoomDirectoryWindow* l = ui().roomDirectory) {
            const QByteArray group = l->currentGroup();
            const QByteArray password = l->newRoomPassword();
            closeCurrentRoom(dm);
            dm.state.roomPassword = password;
            dm.state.roomAdminCode.clear();
            dm.connection.send("JoinRoom", {dm.state.ownNick, group, c.field(2), password});
            l->close();
        }
        if (CreateRoomDialog* n = ui().createRoomDialog) {
            const QByteArray group = n->selectedGroup();
            const QByteArray password = n->password();
            closeCurrentRoom(dm);
            dm.state.roomPassword = password;
            dm.state.roomAdminCode.clear();
            dm.connection.send("JoinRoom", {dm.state.ownNick, group, c.field(2), password});
            n->close();
        }
        return;
    }
    if (c.field(1) != "NO") return;
    if (c.field(2) == "1") {
        if (ui().roomDirectory) ui().roomDirectory->hideNewPanel();
        showMessage(DialogKind::Information, session::langText(31));
    } else if (c.field(2) == "2") {
        if (ui().roomDirectory) ui().roomDirectory->hideNewPanel();
        showMessage(DialogKind::Information, "You are already owner of the room: " + fromAnsi(c.field(3)));
    } else if (c.field(2) == "3") {
        // The name itself is unusable: the panel stays open so that it can be corrected.
        const QString why =
            c.field(4).isEmpty() ? QStringLiteral("The room name cannot be used.") : fromAnsi(c.field(4));
        showMessage(DialogKind::Warning,
                    "The room \"" + fromAnsi(c.field(3)) + "\" cannot be created. " + why);
    }
}

void onRGetGroups(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray group = c.field(1);
    if (group.isEmpty()) return;
    const int colour = colourOf(c.field(3));
    const bool noUserRooms = c.field(4) == "1";
    if (RoomDirectoryWindow* l = ui().roomDirectory) l->addGroup(group, c.field(2), colour, noUserRooms);
    if (CreateRoomDialog* n = ui().createRoomDialog)
        if (!noUserRooms || session::isStaff(dm.state.accountType)) n->addGroup(group, colour);
    if (JoinRoomDialog* e = ui().joinRoomDialog) e->addGroup(group, colour);
}

void onRGetRooms(ClientContext&, const ParsedCommand& c) {
    const QByteArray room = c.field(1);
    const int colour = colourOf(c.field(5));
    if (RoomDirectoryWindow* l = ui().roomDirectory)
        l->addRoom(room, c.field(2), c.field(3), c.field(4), colour);
    if (JoinRoomDialog* e = ui().joinRoomDialog)
        if (room != "NO" && !room.isEmpty()) e->addRoom(room, c.field(2), c.field(3), c.field(4), colour);
}

void onChatOnLine(ClientContext& dm, const ParsedCommand& c) {
    RoomWindow* f = RoomWindow::findByRoom(dm, c.field(2));
    const QByteArray user = c.field(1);
    if (!f || user.isEmpty()) return;
    if (f->hasUserRow(user)) return;
    f->addUserRow(user, c.field(3));
    const bool invisible = c.field(9) == "1";
    if (c.field(10) != "1" && !invisible) f->addSystemLine(user, kEnteredText);
    if (!invisible)
        f->Users().addRoomUser(user, c.field(3), c.field(4), c.field(5), c.field(6), c.field(7), c.field(8));
    else if (user == dm.state.ownNick)
        f->setInvisible();
}

void onChatOffLine(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray user = c.field(1);
    if (user == dm.state.ownNick) return;
    RoomWindow* f = RoomWindow::findByRoom(dm, c.field(2));
    if (!f) return;
    if (!f->hasUserRow(user)) return;
    if (f->Users().isUserListed(user)) f->addSystemLine(user, kLeftText);
    f->Users().removeRoomUser(user);
    f->removeUserRow(user);
}

void onChatMsg(ClientContext& dm, const ParsedCommand& c) {
    RoomWindow* f = RoomWindow::findByRoom(dm, c.field(1));
    if (!f) return;
    if (!c.field(4).isEmpty())
        f->addPaintLine(c.field(2), c.field(3), c.field(4));
    else
        f->addChatLine(c.field(2), c.field(3), true);
}

void onRoomTyping(ClientContext& dm, const ParsedCommand& c) {
    if (RoomWindow* f = RoomWindow::findByRoom(dm, c.field(2))) f->setTyping(c.field(1), c.field(4) == "0");
}

void onSysMsg(ClientContext& dm, const ParsedCommand& c) {
    if (RoomWindow* f = RoomWindow::current(dm)) f->setStatusText(fromAnsi(c.field(1)));
}

void onClearChat(ClientContext& dm, const ParsedCommand& c) {
    if (RoomWindow* f = RoomWindow::findByRoom(dm, c.field(1))) f->clearChat();
}

void onCloseChat(ClientContext& dm, const ParsedCommand& c) {
    QList<RoomWindow*> windows;
    if (c.field(1) == "ALL") {
        windows = RoomWindow::all(dm);
    } else if (!c.field(1).isEmpty()) {
        if (RoomWindow* f = RoomWindow::findByRoom(dm, c.field(1))) windows.append(f);
    }
    const QString text = "You were kicked from " + fromAnsi(c.field(3)) + " by " + fromAnsi(c.field(2));
    for (RoomWindow* f : windows) {
        f->leave();
        showMessage(DialogKind::Information, text);
    }
}

void onCloseRoom(ClientContext& dm, const ParsedCommand& c) {
    RoomWindow* f = RoomWindow::findByRoom(dm, c.field(1));
    if (!f) return;
    f->leave();
    showMessage(DialogKind::Information, "The room was closed by: " + fromAnsi(c.field(2)));
}

void onMoveRoom(ClientContext& dm, const ParsedCommand& c) {
    // The user can be in one room at a time: leave the current one first, so the server does not keep him in
    // both.
    closeCurrentRoom(dm);
    dm.connection.send("JoinRoom", {dm.state.ownNick, c.field(1), c.field(2), {}, "0"});
}

void onInvite(ClientContext& dm, const ParsedCommand& c) {
    RoomInvitationDialog* f = ui().invitationDialog;
    if (!f) {
        f = new RoomInvitationDialog(dm);
        ui().invitationDialog = f;
    }
    f->showInvitation(c.field(2), c.field(3), c.field(4), c.field(5) == "1");
}

void onSetRDot(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray user = c.field(1);
    const QByteArray flags = c.field(2);
    if (user == dm.state.ownNick) {
        dm.state.restrictions.noText = flags.size() > 0 && flags[0] == '1';
        dm.state.restrictions.noVideo = flags.size() > 1 && flags[1] == '1';
        dm.state.restrictions.noVoice = flags.size() > 2 && flags[2] == '1';
        dm.state.restrictions.all = flags.size() > 3 && flags[3] == '1';
    }
    for (RoomWindow* f : RoomWindow::all(dm))
        f->Users().setUserFlags(user, std::nullopt, flags, std::nullopt);
}

void onVCap(ClientContext& dm, const ParsedCommand& c, bool on) {
    RoomWindow* f = RoomWindow::findByRoom(dm, c.field(2));
    if (!f) return;
    const int row = f->userTable.find("Name", c.field(1), Qt::CaseInsensitive);
    if (row < 0) return;
    f->userTable.setRecNo(row);
    f->userTable.setValue("VCap", on ? "1" : "");
    f->Users().setCamFlag(c.field(1), on);
}

// The open room windows as the session's re-logon and forced log-off need them.
class OpenRoomWindows : public session::RoomWindowLookup {
public:
    std::optional<session::RoomWindowRef> find(const QByteArray& windowName) const override {
        if (RoomWindow* f = RoomWindow::findByFormName(windowName))
            return session::RoomWindowRef{f->Group(), f->Room(), f->invisible()};
        return std::nullopt;
    }
    void close(const QByteArray& windowName) override {
        if (RoomWindow* f = RoomWindow::findByFormName(windowName)) f->leave();
    }
};

} // namespace

void registerRoomHandlers(ClientContext& dm) {
    ClientContext* d = &dm;
    auto reg = [&dm, d](const char* name, void (*handler)(ClientContext&, const ParsedCommand&)) {
        dm.connection.dispatcher.add(name, [d, handler](const ParsedCommand& c) { handler(*d, c); });
    };
    reg("RJoinRoom", onRJoinRoom);
    reg("RJoinRNO", onRJoinRNO);
    reg("RNewRoom", onRNewRoom);
    reg("RGetGroups", onRGetGroups);
    reg("RGetRooms", onRGetRooms);
    reg("ChatOnLine", onChatOnLine);
    reg("ChatOffLine", onChatOffLine);
    reg("ChatMsg", onChatMsg);
    reg("SysMsg", onSysMsg);
    reg("ClearChat", onClearChat);
    reg("CloseChat", onCloseChat);
    reg("CloseRoom", onCloseRoom);
    reg("MoveRoom", onMoveRoom);
    reg("Invite", onInvite);
    reg("SetRDot", onSetRDot);
    // The server's refusal of a join that names no existing room comes as this technical message.
    const session::CommandDispatcher::Handler technical = dm.connection.dispatcher.registered("TechMsg");
    dm.connection.dispatcher.add("TechMsg", [d, technical](const ParsedCommand& c) {
        if (c.field(1) == noSuchRoomText)
            if (RoomWindow* f = rejoiningWindow(*d)) return closeRefusedRejoin(f, fromAnsi(c.field(1)));
        if (technical) technical(c);
    });
    dm.connection.dispatcher.add("VCapON", [d](const ParsedCommand& c) { onVCap(*d, c, true); });
    dm.connection.dispatcher.add("VCapOFF", [d](const ParsedCommand& c) { onVCap(*d, c, false); });
    // "Typing" and "SetUColor" are the contact layer's commands; the room share arrives through its hooks.
    // When that layer is not installed, room typing notices are handled here directly.
    if (!dm.connection.dispatcher.has("Typing")) reg("Typing", onRoomTyping);
    contacts::ui().roomTyping = [d](const ParsedCommand& c) { onRoomTyping(*d, c); };
    contacts::ui().roomUserColour = [d](const QByteArray& name, std::uint32_t colour) {
        if (RoomWindow* f = RoomWindow::current(*d))
            f->Users().setUserColour(name, QByteArray::number(colour));
    };
    contacts::ui().roomWindowOpen = [d] { return RoomWindow::current(*d) != nullptr; };
    auto previousOpen = contacts::ui().openWindow;
    contacts::ui().openWindow = [d, previousOpen](const QByteArray& window, const QByteArray& arg) {
        if (window == "Groups" || window == "CreateChatRoom" || window == "JoinRoom" ||
            window == "InviteToRoom")
            openRoomWindow(*d, window, arg);
        else if (previousOpen)
            previousOpen(window, arg);
    };
    static OpenRoomWindows openRooms;
    dm.roomWindowLookup = &openRooms;
}

} // namespace korvex::rooms
