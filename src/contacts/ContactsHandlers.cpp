#include "contacts/BlockList.h"
#include "contacts/ContactList.h"
#include "contacts/ContactListWindow.h"
#include "contacts/ContactTreeModel.h"
#include "contacts/Contacts.h"
#include "contacts/FindUserDialog.h"
#include "contacts/MessageWindow.h"
#include "contacts/MessageWindowRegistry.h"
#include "contacts/ProfileWindow.h"
#include "contacts/UiHelpers.h"
#include "formats/LineFile.h"
#include "platform/Colour.h"
#include "session/ClientContext.h"

namespace korvex::contacts {

using net::ParsedCommand;
using session::ClientContext;

namespace {

ContactTreeModel* tree() {
    return ui().mainWindow ? ui().mainWindow->tree : nullptr;
}

// ---- presence

void onOnLine(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray& name = c.field(1);
    if (name.isEmpty() || name == dm.ownNick) return;
    ContactList::of(dm).userOnline(name, c.field(2), c.field(3), c.field(4), c.field(9));
}

void onOffLine(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray name = c.field(1);
    if (name.isEmpty()) return;
    ContactList::of(dm).userOffline(name);
}

void onCLOnLine(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray name = c.field(1);
    if (name.isEmpty()) return;
    const bool added =
        ContactList::of(dm).contactOnline(name, c.field(2), c.field(3), c.field(4), c.field(9));
    if (added && c.field(10) == "1" && !dm.ownNick.isEmpty() &&
        name.compare(dm.ownNick, Qt::CaseInsensitive) != 0)
        emit dm.alertRequested(2, session::fromAnsi(name) + " has just logged in");
}

void onCLOffLine(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray name = c.field(1);
    if (name.isEmpty()) return;
    ContactList::of(dm).contactOffline(name);
}

void onDelCList(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray name = c.field(1);
    if (name.isEmpty()) return;
    ContactList::of(dm).removeContact(name);
}

void onSetUColor(ClientContext&, const ParsedCommand& c) {
    const auto colour = std::uint32_t(formats::safeNumber(c.field(2)));
    if (ui().roomUserColour) ui().roomUserColour(c.field(1), colour);
    if (ContactTreeModel* t = tree()) t->setContactColor(c.field(1), colour);
}

// ---- bulletin and block list

void onGetBInfo(ClientContext& dm, const ParsedCommand& c) {
    ContactList& list = ContactList::of(dm);
    list.bulletin.append({{"Info", c.field(1)}});
    ContactListWindow* main = ui().mainWindow;
    if (main && !main->bulletinRunning()) {
        list.bulletin.first();
        list.bulletinShownRow = 0;
        main->startBulletin(list.bulletin.value("Info"));
    }
}

// ---- private messages

MessageWindow* formOfPeerExact(ClientContext& dm, const QByteArray& peer) {
    const QByteArray window = MessageWindowRegistry::of(dm).windowOf(peer, Qt::CaseSensitive);
    return window.isEmpty() ? nullptr : MessageWindow::findByFormName(window);
}

void onPrivMsg(ClientContext& dm, const ParsedCommand& c) {
    const QByteArray sender = c.field(1);
    dm.sendCmd("RRPrivMsg", {sender, c.field(3)});
    const QColor label = platform::toQColor(dm.skin.labelColor);
    if (MessageWindow* f = formOfPeerExact(dm, sender)) {
        f->setPeer(sender);
        f->setPeerOnline(true);
        f->addMessageLine(sender, c.field(2));
        f->setStatus(session::langText(30), label);
        if (!f->isAttentionActive()) {
            MessageWindowRegistry::of(dm).setFlashing(f->windowName(), true);
            f->startFlash();
        }
        return;
    }
    auto* f = new MessageWindow(dm, sender, true);
    // A message must not take the keyboard from what the user is typing elsewhere; the window blinks instead.
    f->setAttribute(Qt::WA_ShowWithoutActivating);
    f->show(); // the first show runs initMessageWindow
    f->setStatus(session::langText(30), label);
    MessageWindowRegistry::of(dm).add(f->windowName(), sender, true);
    f->addMessageLine(sender, c.field(2));
    f->startFlash();
}

void onRPrivMsg(ClientContext& dm, const ParsedCommand& c) {
    MessageWindow::messageAnswered(c.field(3));
    if (MessageWindow* f = MessageWindow::findByFormName(c.field(3)))
        f->setStatus(session::langText(28), platform::toQColor(dm.skin.buttonFontColor));
}

void onRRPrivMsg(ClientContext& dm, const ParsedCommand& c) {
    if (MessageWindow* f = MessageWindow::findByFormName(c.field(2)))
        f->setStatus(session::langText(29), platform::toQColor(dm.skin.titleColor));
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
        dm.dispatcher.add(name, [d, handler](const ParsedCommand& c) { handler(*d, c); });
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
    const auto shown = dm.dispatcher.registered("TechMsg");
    dm.dispatcher.add("TechMsg", [shown](const ParsedCommand& c) {
        MessageWindow::messageRefused(session::fromAnsi(c.field(1)));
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
