#include "favorites/Favorites.h"

#include "contacts/ContactListWindow.h"
#include "contacts/Contacts.h"
#include "favorites/FavoritesWindow.h"
#include "favorites/PageCapture.h"
#include "favorites/PortalShortcut.h"
#include "favorites/X11Desktop.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

#include <QMenu>

namespace korvex::favorites {

using session::ClientContext;

FavoritesSession::FavoritesSession(ClientContext& ctx)
    : QObject(&ctx), m_ctx(ctx), m_desktop(new X11Desktop(this)) {
    setObjectName(QStringLiteral("favoritesSession"));
    connect(&ctx, &ClientContext::loggedOn, this, &FavoritesSession::registerHotKey);
    connect(m_desktop, &X11Desktop::hotKeyPressed, this, [this] {
        // Hot key 1 is the contact list window's: without a user logged on there is no such window.
        if (contacts::ui().mainWindow) openAdding();
    });
}

FavoritesSession::~FavoritesSession() {
    delete window.data();
}

void FavoritesSession::registerHotKey() {
    if (m_hotKeyTried) return;
    m_hotKeyTried = true;
    const X11Desktop::Grab grab = m_desktop->grabHotKey();
    // Not a box: a second Korvex on the same desktop (or any program holding the key) is normal, and a box at
    // every logon would stand in the user's way.
    if (grab == X11Desktop::Grab::Taken)
        emit m_ctx.alertRequested(kNoticeAlert,
                                  "Another program uses Ctrl+F12. Pages can still be added to the favorites "
                                  "with \"Add Favorite\" in the \"Services\" menu.");
    if (grab != X11Desktop::Grab::Unavailable || !PortalShortcut::available()) return;
    // Wayland: the desktop's portal binds the key, if it offers global shortcuts (else the menus remain).
    auto* portal = new PortalShortcut(this);
    connect(portal, &PortalShortcut::activated, this, [this] {
        if (contacts::ui().mainWindow) openAdding();
    });
    portal->bind();
}

FavoritesWindow& FavoritesSession::openWindow() {
    if (!window) window = new FavoritesWindow(m_ctx);
    window->show();
    window->raise();
    window->activateWindow();
    return *window;
}

FavoritesWindow& FavoritesSession::openAdding() {
    // The capture comes first: once our window is in front, the page's window is no longer the active one.
    const PageCapture page = capturePage(m_desktop);
    if (!window) window = new FavoritesWindow(m_ctx);
    window->startAdding(page);
    return *window;
}

FavoritesSession& favoritesSession(ClientContext& ctx) {
    auto* s =
        ctx.findChild<FavoritesSession*>(QStringLiteral("favoritesSession"), Qt::FindDirectChildrenOnly);
    return s ? *s : *new FavoritesSession(ctx);
}

void installFavorites(ClientContext& ctx) {
    favoritesSession(ctx);
    ClientContext* d = &ctx;
    auto previousOpen = contacts::ui().openWindow;
    contacts::ui().openWindow = [d, previousOpen](const QByteArray& window, const QByteArray& arg) {
        if (window == "Favorites")
            favoritesSession(*d).openWindow();
        else if (window == "AddFavorite")
            favoritesSession(*d).openAdding();
        else if (previousOpen)
            previousOpen(window, arg);
    };
}

void addTrayEntry(QMenu* trayMenu, ClientContext& ctx) {
    if (!trayMenu) return;
    auto* add = new QAction("&Add Favorite", trayMenu);
    QObject::connect(add, &QAction::triggered, &ctx, [d = &ctx] { favoritesSession(*d).openAdding(); });
    const QList<QAction*> entries = trayMenu->actions();
    trayMenu->insertAction(entries.isEmpty() ? nullptr : entries.last(), add);
}

} // namespace korvex::favorites
