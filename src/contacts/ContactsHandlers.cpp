#include "contacts/BlockList.h"
#include "contacts/ContactListWindow.h"
#include "contacts/ContactTreeModel.h"
#include "contacts/Contacts.h"
#include "contacts/FindUserDialog.h"
#include "contacts/MessageWindow.h"
#include "contacts/ProfileWindow.h"
#include "contacts/UiHelpers.h"
#include "session/ClientContext.h"
#include "shell/Shell.h"

namespace korvex::contacts {

using net::ParsedCommand;
using session::ClientContext;

namespace {

ContactTreeModel* tree() {
    return ui().mainWindow ? ui().mainWindow->tree : nullptr;
}

void repaint() {
    if (ContactTreeModel* t = tree()) t->repaint();
}

// ---- presence

void onOnLine(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray& name = c.field(1);
    if (name.isEmpty() || name == dm.state.ownNick) return;
    session::MemoryTable& a = dm.onlineUsers;
    // A user already known keeps its contact mark: this command also reaches administrators for every user,
    // contacts included, and must not turn a contact into a stranger.
    if (a.find("Name", name, Qt::CaseInsensitive) < 0) {
        // Field order of onlineUsers: Name, Country, Status, Sex, Age, onContactList. Literals as
        // QByteArrayLiteral: a burst of thousands of these commands should not allocate for constant texts.
        const QByteArray notContact = QByteArrayLiteral("0");
        a.appendRow({name, c.field(2), {}, c.field(3), c.field(4), notContact});
        if (ContactTreeModel* t = tree())
            t->addContactNode(QByteArrayLiteral("AIM"), name, notContact, c.field(9));
    }
    const int p = dm.offlineContacts.find("Name", name, Qt::CaseInsensitive);
    if (p >= 0) {
        dm.offlineContacts.deleteRow(p);
        if (ContactTreeModel* t = tree()) t->deleteContactNode("PIM", name);
    }
    repaint();
}

void onOffLine(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray name = c.field(1);
    if (name.isEmpty()) return;
    const int r = dm.onlineUsers.find("Name", name, Qt::CaseInsensitive);
    if (r >= 0) {
        dm.onlineUsers.deleteRow(r);
        if (ContactTreeModel* t = tree()) t->deleteContactNode("AIM", name);
    }
    repaint();
}

void onCLOnLine(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray name = c.field(1);
    if (name.isEmpty()) return;
    session::MemoryTable& a = dm.onlineUsers;
    const int r = a.find("Name", name, Qt::CaseInsensitive);
    if (r >= 0) {
        a.setRecNo(r);
        a.setValue("CL", "1");
        if (ContactTreeModel* t = tree()) t->setContactFlag(name, "1");
    } else {
        a.append(
            {{"Name", name}, {"Country", c.field(2)}, {"Sex", c.field(3)}, {"Age", c.field(4)}, {"CL", "1"}});
        if (ContactTreeModel* t = tree()) t->addContactNode("AIM", name, "1", c.field(9));
        if (c.field(10) == "1" && !dm.state.ownNick.isEmpty() &&
            name.compare(dm.state.ownNick, Qt::CaseInsensitive) != 0)
            emit dm.alertRequested(2, session::fromAnsi(name) + " has just logged in");
    }
    const int p = dm.offlineContacts.find("Name", name, Qt::CaseInsensitive);
    if (p >= 0) {
        dm.offlineContacts.deleteRow(p);
        if (ContactTreeModel* t = tree()) t->deleteContactNode("PIM", name);
    }
    repaint();
}

void onCLOffLine(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray name = c.field(1);
    if (name.isEmpty()) return;
    const int p = dm.offlineContacts.find("Name", name, Qt::CaseInsensitive);
    if (p >= 0) {
        dm.offlineContacts.setRecNo(p);
        dm.offlineContacts.setValue("CL", "1");
        return;
    }
    dm.offlineContacts.append({{"Name", name}, {"CL", "1"}});
    if (ContactTreeModel* t = tree()) t->addContactNode("PIM", name, "1", {});
    const int r = dm.onlineUsers.find("Name", name, Qt::CaseInsensitive);
    if (r >= 0) {
        dm.onlineUsers.deleteRow(r);
        if (ContactTreeModel* t = tree()) t->deleteContactNode("AIM", name);
    }
    repaint();
}

void onDelCList(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray name = c.field(1);
    if (name.isEmpty()) return;
    const int p = dm.offlineContacts.find("Name", name, Qt::CaseInsensitive);
    if (p >= 0) {
        dm.offlineContacts.deleteRow(p);
        if (ContactTreeModel* t = tree()) t->deleteContactNode("PIM", name);
    } else {
        const int r = dm.onlineUsers.find("Name", name, Qt::CaseInsensitive);
        if (r >= 0) {
            if (ContactTreeModel* t = tree()) t->setContactFlag(name, "0");
            dm.onlineUsers.setRecNo(r);
            dm.onlineUsers.setValue("CL", "0");
        }
    }
    repaint();
}

void onSetUColor(ClientContext&, const ParsedCommand& c) {
    const std::uint32_t colour = safeNumber(c.field(2));
    if (ui().roomUserColour) ui().roomUserColour(c.field(1), colour);
    if (ContactTreeModel* t = tree()) t->setContactColor(c.field(1), colour);
}

// ---- bulletin and block list

void onGetBInfo(ClientContext& dm, const ParsedCommand& c) {
    dm.bulletin.append({{"Info", c.field(1)}});
    ContactListWindow* main = ui().mainWindow;
    if (main && !main->bulletinRunning()) {
        dm.bulletin.first();
        dm.bulletinShownRow = 0;
        main->startBulletin(dm.bulletin.value("Info"));
    }
}

// ---- private messages

MessageWindow* formOfPeerExact(ClientContext& dm, const QByteArray& peer) {
    const int row = dm.messageWindows.find("Name", peer, Qt::CaseSensitive);
    return row < 0 ? nullptr : MessageWindow::findByFormName(dm.messageWindows.valueAt(row, "FormName"));
}

void onPrivMsg(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray sender = c.field(1);
    dm.connection.send("RRPrivMsg", {sender, c.field(3)});
    const QColor label = skinColor(dm.settings.skin.labelColor);
    if (MessageWindow* f = formOfPeerExact(dm, sender)) {
        f->setPeer(sender);
        f->setPeerOnline(true);
        f->addMessageLine(sender, c.field(2));
        f->setStatus(session::langText(30), label);
        if (!f->isAttentionActive()) {
            const int row = dm.messageWindows.find("FormName", f->windowName(), Qt::CaseSensitive);
            if (row >= 0) {
                dm.messageWindows.setRecNo(row);
                dm.messageWindows.setValue("Flash", "1");
            }
            f->startFlash();
        }
        return;
    }
    auto* f = new MessageWindow(dm, sender, true);
    // A message must not take the keyboard from what the user is typing elsewhere; the window blinks instead.
    f->setAttribute(Qt::WA_ShowWithoutActivating);
    f->show(); // the first show runs initMessageWindow
    f->setStatus(session::langText(30), label);
    dm.messageWindows.append({{"FormName", f->windowName()}, {"Name", sender}, {"Flash", "1"}});
    f->addMessageLine(sender, c.field(2));
    f->startFlash();
}

void onRPrivMsg(ClientContext& dm, const ParsedCommand& c) {
    MessageWindow::messageAnswered(c.field(3));
    if (MessageWindow* f = MessageWindow::findByFormName(c.field(3)))
        f->setStatus(session::langText(28), skinColor(dm.settings.skin.buttonFontColor));
}

void onRRPrivMsg(ClientContext& dm, const ParsedCommand& c) {
    if (MessageWindow* f = MessageWindow::findByFormName(c.field(2)))
        f->setStatus(session::langText(29), skinColor(dm.settings.skin.titleColor));
}

void onTyping(ClientContext& dm, const ParsedCommand& c) {
    if (!c.field(2).isEmpty()) {
        if (ui().roomTyping) ui().roomTyping(c);
        return;
    }
    if (MessageWindow* f = formOfPeerExact(dm, c.field(1))) f->setTyping(c.field(1), c.field(4) == "0");
}

} // namespace

void registerContactsHandlers(ClientContext& dm) {
    ClientContext* d = &dm;
    auto reg = [&dm, d](const char* name, void (*handler)(ClientContext&, const ParsedCommand&)) {
        dm.connection.dispatcher.add(name, [d, handler](const ParsedCommand& c) { handler(*d, c); });
    };
    reg("OnLine", onOnLine);
    reg("OffLine", onOffLine);
    reg("CLOnLine", onCLOnLine);
    reg("CLOffLine", onCLOffLine);
    reg("RDelCList", onDelCList);
    reg("SetUColor", onSetUColor);
    reg("RGetBInfo", onGetBInfo);
    reg("RGetBList", [](ClientContext& m, const ParsedCommand& c) { loadBlockList(m, c.field(1)); });
    reg("RFind", [](ClientContext&, const ParsedCommand& c) {
        if (ui().findUserDialog) ui().findUserDialog->findResult(c);
    });
    reg("RGetInfo", [](ClientContext& m, const ParsedCommand& c) { ProfileWindow::fillFromReply(m, c); });
    reg("PrivMsg", onPrivMsg);
    reg("RPrivMsg", onRPrivMsg);
    reg("RRPrivMsg", onRRPrivMsg);
    reg("Typing", onTyping);
    // The server answers a message it does not pass on ("carol is not online; ...") with "TechMsg" instead of
    // "RPrivMsg": the window waiting for that answer shows it in place of "Sending...", besides the box the
    // session shows.
    const auto shown = dm.connection.dispatcher.registered("TechMsg");
    dm.connection.dispatcher.add("TechMsg", [shown](const ParsedCommand& c) {
        MessageWindow::messageRefused(session::fromAnsi(c.field(1)));
        if (shown) shown(c);
    });
}

void installContacts(ClientContext& dm) {
    registerContactsHandlers(dm);
    ClientContext* d = &dm;
    shell::Shell::of(dm).mainWindowFactory = [d]() -> shell::MainWindowApi* {
        auto* form = new ContactListWindow(*d);
        ui().mainWindow = form;
        return form;
    };
}

} // namespace korvex::contacts
