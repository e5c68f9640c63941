#pragma once

#include <QObject>
#include <QPointer>

class QMenu;

namespace korvex::session {
class ClientContext;
}

namespace korvex::favorites {

// The alert kind of a notice that needs no answer, beside the session's voicemail, contact and message kinds:
// the tray shows it like a message alert, and a click only shows the windows (no user is named in it).
constexpr int kNoticeAlert = 4;

class FavoritesWindow;
class X11Desktop;

// The favorites of one client context: the window once opened and the desktop-wide Ctrl+F12.
class FavoritesSession : public QObject {
    Q_OBJECT
public:
    explicit FavoritesSession(session::ClientContext& ctx);
    ~FavoritesSession() override;

    // "Favorites": the window as it is.
    FavoritesWindow& openWindow();
    // Ctrl+F12 or "Add Favorite": the window in adding mode with the page the user was looking at.
    FavoritesWindow& openAdding();
    // Grabs Ctrl+F12 for the whole desktop (once); a combination another program holds is reported once.
    void registerHotKey();

    QPointer<FavoritesWindow> window;

private:
    session::ClientContext& m_ctx;
    X11Desktop* m_desktop;
    bool m_hotKeyTried = false;
};

FavoritesSession& favoritesSession(session::ClientContext& ctx);

// The contact list's "Favorites" and "Add Favorite" and the hot key, once a user is logged on.
void installFavorites(session::ClientContext& ctx);
// "Add Favorite" in the tray icon's menu, before its last entry ("Exit"): where no hot key could be had.
void addTrayEntry(QMenu* trayMenu, session::ClientContext& ctx);

} // namespace korvex::favorites
