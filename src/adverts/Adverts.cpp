/*
 * Installs the notice feature when the INI names a database. The database is owned by the context
 * and the notice by the database; the window has no parent and is deleted when the database goes.
 * Show requests place the window beside the contact list. Checks start and stop with the session,
 * and a request to open "Advertising" shows the page at once.
 */
#include "adverts/Adverts.h"

#include "adverts/AdDatabase.h"
#include "adverts/AdNotice.h"
#include "adverts/AdNoticeWindow.h"
#include "contacts/Contacts.h"
#include "session/ClientContext.h"
#include "session/SessionState.h"

#include <QApplication>
#include <QPointer>

namespace korvex::adverts {

namespace {

// The window the notice stands beside: the main (contact list) window when it is open.
const QWidget* contactListWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("korvex::contacts::ContactListWindow")) return w;
    return nullptr;
}

} // namespace

void installAdverts(session::ClientContext& ctx) {
    const AdDatabaseSettings settings = AdDatabaseSettings::fromIni(ctx.settings.iniPath());
    if (!settings.configured()) return;
    auto* db = new AdDatabase(settings, &ctx);
    auto* notice = new AdNotice(*db, db);
    // Made without a parent so that it is its own top-level dialog; the next line ties its
    // lifetime to the database.
    auto* window = new AdNoticeWindow;
    QObject::connect(db, &QObject::destroyed, window, &QObject::deleteLater);
    notice->windowVisible = [window] { return window->isVisible(); };
    QObject::connect(notice, &AdNotice::showRequested, window,
                     [window](const QByteArray& url) { window->showNotice(url, contactListWindow()); });
    QObject::connect(&ctx.state, &session::SessionState::sessionOnlineChanged, notice,
                     [notice, &ctx](bool online) {
                         // Online and logged in starts the checks and shows the page at once.
                         // Going offline while still logged in matches neither branch, so the
                         // checks keep running.
                         if (online && ctx.state.loggedIn) {
                             notice->start();
                             notice->showNow();
                         } else if (!ctx.state.loggedIn) {
                             notice->stop();
                         }
                     });
    // The previous handler is kept, so every other window name still opens as before.
    auto previousOpen = contacts::ui().openWindow;
    contacts::ui().openWindow = [notice, previousOpen](const QByteArray& name, const QByteArray& arg) {
        if (name == "Advertising")
            notice->showNow();
        else if (previousOpen)
            previousOpen(name, arg);
    };
}

} // namespace korvex::adverts
