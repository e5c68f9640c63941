#include "contacts/BlockList.h"
#include "contacts/ContactTreeModel.h"
#include "contacts/Contacts.h"
#include "contacts/FindUserDialog.h"
#include "contacts/ProfileWindow.h"
#include "contacts/ContactListWindow.h"
#include "contacts/MessageWindow.h"
#include "contacts/UiHelpers.h"
#include "session/ClientContext.h"
#include "net/Protocol.h"

namespace korvex::contacts {

using net::ParsedCommand;
using namespace net::toClient;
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
    const QByteArray& name = c[OnLine::User];
    if (name.isEmpty() || name == dm.ownNick) return;
    session::MemoryTable& a = dm.onlineUsers;
    // A user already known keeps its contact mark: this command also reaches administrators for every user,
    // contacts included, and must not turn a contact into a stranger.
    if (a.find("Name", name, Qt::CaseInsensitive) < 0) {
        // Field order of onlineUsers: Name, Country, Status, Sex, Age, onContactList. Literals as
        // QByteArrayLiteral: a burst of thousands of these commands should not allocate for constant texts.
        const QByteArray notContact = QByteArrayLiteral("0");
        a.appendRow({name, c[OnLine::Country], {}, c[OnLine::Sex], c[OnLine::Age], notContact});
        if (ContactTreeModel* t = tree())
            t->addContactNode(QByteArrayLiteral("AIM"), name, notContact, c[OnLine::Colour]);
    }
    const int p = dm.offlineContacts.find("Name", name, Qt::CaseInsensitive);
    if (p >= 0) {
        dm.offlineContacts.deleteRow(p);
        if (ContactTreeModel* t = tree()) t->deleteContactNode("PIM", name);
    }
    repaint();
}

void onOffLine(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray name = c[OffLine::User];
    if (name.isEmpty()) return;
    const int r = dm.onlineUsers.find("Name", name, Qt::CaseInsensitive);
    if (r >= 0) {
        dm.onlineUsers.deleteRow(r);
        if (ContactTreeModel* t = tree()) t->deleteContactNode("AIM", name);
    }
    repaint();
}

void onCLOnLine(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray name = c[CLOnLine::User];
    if (name.isEmpty()) return;
    session::MemoryTable& a = dm.onlineUsers;
    const int r = a.find("Name", name, Qt::CaseInsensitive);
    if (r >= 0) {
        a.setRecNo(r);
        a.setValue("CL", "1");
        if (ContactTreeModel* t = tree()) t->setContactFlag(name, "1");
    } else {
        a.append({{"Name", name},
                  {"Country", c[CLOnLine::Country]},
                  {"Sex", c[CLOnLine::Sex]},
                  {"Age", c[CLOnLine::Age]},
                  {"CL", "1"}});
        if (ContactTreeModel* t = tree()) t->addContactNode("AIM", name, "1", c[CLOnLine::Colour]);
        if (c[CLOnLine::Alert] == "1" && !dm.ownNick.isEmpty() &&
            name.compare(dm.ownNick, Qt::CaseInsensitive) != 0)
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
    const QByteArray name = c[CLOffLine::User];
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
    const QByteArray name = c[RDelCList::User];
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
    const std::uint32_t colour = safeNumber(c[SetUColor::Colour]);
    if (ui().roomUserColour) ui().roomUserColour(c[SetUColor::User], colour);
    if (ContactTreeModel* t = tree()) t->setContactColor(c[SetUColor::User], colour);
}

// ---- bulletin and block list

void onGetBInfo(ClientContext& dm, const ParsedCommand& c) {
    dm.bulletin.append({{"Info", c[RGetBInfo::Text]}});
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
    const QByteArray sender = c[PrivMsg::Sender];
    dm.sendCmd("RRPrivMsg", {sender, c[PrivMsg::Window]});
    const QColor label = skinColor(dm.skin.labelColor);
    if (MessageWindow* f = formOfPeerExact(dm, sender)) {
        f->setPeer(sender);
        f->setPeerOnline(true);
        f->addMessageLine(sender, c[PrivMsg::Html]);
        f->setStatus(session::langText(session::TextId::MessageReceived), label);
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
    f->setStatus(session::langText(session::TextId::MessageReceived), label);
    dm.messageWindows.append({{"FormName", f->windowName()}, {"Name", sender}, {"Flash", "1"}});
    f->addMessageLine(sender, c[PrivMsg::Html]);
    f->startFlash();
}

void onRPrivMsg(ClientContext& dm, const ParsedCommand& c) {
    MessageWindow::messageAnswered(c[RPrivMsg::Window]);
    if (MessageWindow* f = MessageWindow::findByFormName(c[RPrivMsg::Window]))
        f->setStatus(session::langText(session::TextId::MessageAccepted), skinColor(dm.skin.buttonFontColor));
}

void onRRPrivMsg(ClientContext& dm, const ParsedCommand& c) {
    if (MessageWindow* f = MessageWindow::findByFormName(c[RRPrivMsg::Window]))
        f->setStatus(session::langText(session::TextId::MessageDelivered), skinColor(dm.skin.titleColor));
}

void onTyping(ClientContext& dm, const ParsedCommand& c) {
    if (!c[Typing::Room].isEmpty()) {
        if (ui().roomTyping) ui().roomTyping(c);
        return;
    }
    if (MessageWindow* f = formOfPeerExact(dm, c[Typing::User]))
        f->setTyping(c[Typing::User], c[Typing::Stopped] == "0");
}

} // namespace

void registerContactsHandlers(ClientContext& dm) {
    ClientContext* d = &dm;
    auto reg = [&dm, d](const char* name, void (*handler)(ClientContext&, const ParsedCommand&)) {
        dm.dispatcher.add(name, [d, handler](const ParsedCommand& c) { handler(*d, c); });
    };
    reg("OnLine", onOnLine);
    reg("OffLine", onOffLine);
    reg("CLOnLine", onCLOnLine);
    reg("CLOffLine", onCLOffLine);
    reg("RDelCList", onDelCList);
    reg("SetUColor", onSetUColor);
    reg("RGetBInfo", onGetBInfo);
    reg("RGetBList", [](ClientContext& m, const ParsedCommand& c) { loadBlockList(m, c[RGetBList::Names]); });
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
    const auto shown = dm.dispatcher.registered("TechMsg");
    dm.dispatcher.add("TechMsg", [shown](const ParsedCommand& c) {
        MessageWindow::messageRefused(session::fromAnsi(c[TechMsg::Text]));
        if (shown) shown(c);
    });
}

void installContacts(ClientContext& dm) {
    registerContactsHandlers(dm);
    ClientContext* d = &dm;
    dm.mainWindowFactory = [d]() -> session::MainWindowApi* {
        auto* form = new ContactListWindow(*d);
        ui().mainWindow = form;
        return form;
    };
}

} // namespace korvex::contacts
