/*
 * Turns server commands about presence, the block list, the bulletin, search, profiles and private
 * messages into calls on the contact list, the contact tree, the dialogs and the message windows.
 * registerContactsHandlers binds each handler to the session; installContacts adds those bindings,
 * the History setup page, the reaction to a clicked alert and the factory that creates the main
 * window and records it in ui(). The colour handler reaches the tree only through ui().mainWindow
 * and does nothing before that window exists. A private message reuses the window of its exact
 * sender or opens a new one that blinks without taking the keyboard.
 */
#include "contacts/BlockList.h"
#include "contacts/ContactList.h"
#include "contacts/ContactListWindow.h"
#include "contacts/ContactTreeModel.h"
#include "contacts/Contacts.h"
#include "contacts/FindUserDialog.h"
#include "contacts/HistoryPage.h"
#include "contacts/MessageWindow.h"
#include "contacts/MessageWindowRegistry.h"
#include "contacts/ProfileWindow.h"
#include "contacts/UiHelpers.h"
#include "formats/LineFile.h"
#include "history/History.h"
#include "net/Protocol.h"
#include "platform/Colour.h"
#include "session/ClientContext.h"
#include "shell/SettingsDialog.h"
#include "shell/Shell.h"

namespace korvex::contacts {

using net::ParsedCommand;
using namespace net::toClient;
using session::ClientContext;

namespace {

// QPointer turns null once the main window is destroyed, so this is nullptr both before the window
// exists and after it is gone.
ContactTreeModel* tree() {
    return ui().mainWindow ? ui().mainWindow->tree : nullptr;
}

// ---- presence

void onOnLine(ClientContext& ctx, OnLine::View c) {
    const QByteArray& name = c[OnLine::User];
    // Notices about the own nickname (exact match here) are dropped, so the account never appears
    // among the users it sees online.
    if (name.isEmpty() || name == ctx.state.ownNick) return;
    ContactList::of(ctx).userOnline(name, c[OnLine::Country], c[OnLine::Sex], c[OnLine::Age],
                                    c[OnLine::Colour]);
}

void onOffLine(ClientContext& ctx, OffLine::View c) {
    const QByteArray name = c[OffLine::User];
    if (name.isEmpty()) return;
    ContactList::of(ctx).userOffline(name);
}

void onCLOnLine(ClientContext& ctx, CLOnLine::View c) {
    const QByteArray name = c[CLOnLine::User];
    if (name.isEmpty()) return;
    const bool added = ContactList::of(ctx).contactOnline(name, c[CLOnLine::Country], c[CLOnLine::Sex],
                                                          c[CLOnLine::Age], c[CLOnLine::Colour]);
    // Alerts only when contactOnline returns true, the Alert field is exactly "1", the own nick is
    // known and the name differs from it ignoring case, unlike the exact check in onOnLine.
    if (added && c[CLOnLine::Alert] == "1" && !ctx.state.ownNick.isEmpty() &&
        name.compare(ctx.state.ownNick, Qt::CaseInsensitive) != 0)
        emit ctx.alertRequested(session::kContactAlert, session::fromAnsi(name) + " has just logged in");
}

void onCLOffLine(ClientContext& ctx, CLOffLine::View c) {
    const QByteArray name = c[CLOffLine::User];
    if (name.isEmpty()) return;
    ContactList::of(ctx).contactOffline(name);
}

void onDelCList(ClientContext& ctx, RDelCList::View c) {
    const QByteArray name = c[RDelCList::User];
    if (name.isEmpty()) return;
    ContactList::of(ctx).removeContact(name);
}

void onSetUColor(ClientContext&, SetUColor::View c) {
    // The colour text goes through safeNumber and is cast to 32 bits; 0 means the tree uses the
    // skin's online colour.
    const auto colour = std::uint32_t(formats::safeNumber(c[SetUColor::Colour]));
    if (ContactTreeModel* t = tree()) t->setContactColor(c[SetUColor::User], colour);
}

// ---- bulletin and block list

void onGetBInfo(ClientContext& ctx, RGetBInfo::View c) {
    ContactList& list = ContactList::of(ctx);
    // Rows accumulate in the bulletin table; only when the main window exists and no bulletin is
    // running does it rewind to the first row and start showing it.
    list.bulletin.append({{"Info", c[RGetBInfo::Text]}});
    ContactListWindow* main = ui().mainWindow;
    if (main && !main->bulletinRunning()) {
        list.bulletin.first();
        list.bulletinShownRow = 0;
        main->startBulletin(list.bulletin.value("Info"));
    }
}

// ---- private messages

MessageWindow* formOfPeerExact(ClientContext& ctx, const QByteArray& peer) {
    // Case-sensitive lookup: a sender whose name differs only in case finds no window, and
    // onPrivMsg then opens a separate one.
    const QByteArray window = MessageWindowRegistry::of(ctx).windowOf(peer, Qt::CaseSensitive);
    return window.isEmpty() ? nullptr : MessageWindow::findByFormName(window);
}

void onPrivMsg(ClientContext& ctx, PrivMsg::View c) {
    const QByteArray sender = c[PrivMsg::Sender];
    // Every received message is acknowledged first, echoing its sender and window field, whether
    // or not a window for the sender exists yet.
    ctx.connection.send(net::toServer::RRPrivMsg::Sender(sender),
                        net::toServer::RRPrivMsg::Window(c[PrivMsg::Window]));
    const QColor label = platform::toQColor(ctx.settings.skin.labelColor);
    if (MessageWindow* f = formOfPeerExact(ctx, sender)) {
        f->setPeer(sender);
        f->setPeerOnline(true);
        f->addMessageLine(sender, c[PrivMsg::Html]);
        f->setStatus(session::langText(session::TextId::MessageReceived), label);
        // Blinks only when the window lacks the user's attention; the registry records the
        // flashing state under the window's name.
        if (!f->isAttentionActive()) {
            MessageWindowRegistry::of(ctx).setFlashing(f->windowName(), true);
            f->startFlash();
        }
        return;
    }
    auto* f = new MessageWindow(ctx, sender, true);
    // A message must not take the keyboard from what the user is typing elsewhere; the window blinks instead.
    f->setAttribute(Qt::WA_ShowWithoutActivating);
    f->show(); // the first show runs initMessageWindow
    f->setStatus(session::langText(session::TextId::MessageReceived), label);
    MessageWindowRegistry::of(ctx).add(f->windowName(), sender, true);
    // The first line is added only after the window has been shown and registered.
    f->addMessageLine(sender, c[PrivMsg::Html]);
    f->startFlash();
    // The new window opens behind what the user works in: the desktop tells of it (sender only, no text, as
    // notices show on locked screens too).
    emit ctx.alertRequested(session::kMessageAlert, session::fromAnsi(sender) + " has sent you a message");
}

void onRPrivMsg(ClientContext& ctx, RPrivMsg::View c) {
    // messageAnswered gets the window field even when no window of that name is found; history
    // records the message as taken only when the window still exists.
    MessageWindow::messageAnswered(c[RPrivMsg::Window]);
    if (MessageWindow* f = MessageWindow::findByFormName(c[RPrivMsg::Window])) {
        history::History::of(ctx).messageTaken(f->Peer());
        f->setStatus(session::langText(session::TextId::MessageAccepted),
                     platform::toQColor(ctx.settings.skin.buttonFontColor));
    }
}

void onRRPrivMsg(ClientContext& ctx, RRPrivMsg::View c) {
    if (MessageWindow* f = MessageWindow::findByFormName(c[RRPrivMsg::Window])) {
        history::History::of(ctx).messageDelivered(f->Peer());
        f->setStatus(session::langText(session::TextId::MessageDelivered),
                     platform::toQColor(ctx.settings.skin.titleColor));
    }
}

void onTyping(ClientContext& ctx, Typing::View c) {
    if (!c[Typing::Room].isEmpty()) return; // a room's notice: the room layer listens for it
    // Only a window opened for that exact user shows the notice; Stopped "0" means still typing,
    // any other value ends it.
    if (MessageWindow* f = formOfPeerExact(ctx, c[Typing::User]))
        f->setTyping(c[Typing::User], c[Typing::Stopped] == "0");
}

} // namespace

void registerContactsHandlers(ClientContext& ctx) {
    ctx.listen(onOnLine);
    ctx.listen(onOffLine);
    ctx.listen(onCLOnLine);
    ctx.listen(onCLOffLine);
    ctx.listen(onDelCList);
    ctx.listen(onSetUColor);
    ctx.listen(onGetBInfo);
    ctx.listen([](ClientContext& m, RGetBList::View c) { loadBlockList(m, c[RGetBList::Names]); });
    // Search replies reach the dialog only while it is open; without it they are dropped.
    ctx.listen([](ClientContext&, RFind::View c) {
        if (ui().findUserDialog) ui().findUserDialog->findResult(c);
    });
    ctx.listen([](ClientContext& m, RGetInfo::View c) { ProfileWindow::fillFromReply(m, c); });
    ctx.listen(onPrivMsg);
    ctx.listen(onRPrivMsg);
    ctx.listen(onRRPrivMsg);
    ctx.listen(onTyping);
    // The server answers a message it does not pass on ("carol is not online; ...") with "TechMsg" instead of
    // "RPrivMsg": the window waiting for that answer shows it in place of "Sending...", besides the box the
    // session shows.
    ctx.connection.dispatcher.on(
        [](TechMsg::View c) { MessageWindow::messageRefused(session::fromAnsi(c[TechMsg::Text])); });
}

void installContacts(ClientContext& ctx) {
    registerContactsHandlers(ctx);
    history::History::of(ctx); // opens the account's history at each logon
    // Setup's "History" page (once for the program).
    auto& pages = shell::SettingsDialog::extraPages();
    // The page list lasts for the whole program while this runs at each logon; checking the title
    // adds the page only once.
    if (std::none_of(pages.begin(), pages.end(), [](const auto& p) { return p.title == QLatin1String("History"); }))
        pages.append({QStringLiteral("History"), [](ClientContext& c) -> QWidget* { return new HistoryPage(c); }});
    // The lambdas capture a pointer to the context, and the alert connection uses the context as
    // its receiver, so it is disconnected when the context is destroyed.
    ClientContext* d = &ctx;
    // A click on a log-on or message alert opens the message window of the user it names (before its first
    // blank).
    QObject::connect(
        &shell::Shell::of(ctx), &shell::Shell::alertClicked, &ctx, [d](int which, const QString& text) {
            if (which != session::kContactAlert && which != session::kMessageAlert) return;
            // The user is the text before the first blank: "bob has sent you a message" gives
            // "bob"; text with no blank is taken whole.
            const QByteArray user = session::toAnsi(text.section(' ', 0, 0));
            if (user.isEmpty()) return;
            // Online state comes from the online users table, ignoring case; the message window
            // opens either way.
            const bool online = ContactList::of(*d).onlineUsers.find("Name", user, Qt::CaseInsensitive) >= 0;
            MessageWindow::openMessageWindow(*d, user, online);
        });
    shell::Shell::of(ctx).mainWindowFactory = [d]() -> shell::MainWindowApi* {
        auto* form = new ContactListWindow(*d);
        // Recording the window in ui() is what lets tree() and the handlers find it.
        ui().mainWindow = form;
        return form;
    };
}

} // namespace korvex::contacts
