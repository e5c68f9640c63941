#pragma once

#include "session/ClientContext.h"

#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace korvex::shell {

using session::ClientContext;
using session::kContactAlert;
using session::kMessageAlert;
using session::kVoicemailAlert;
using session::TrayState;

class DesktopAlert;
class DesktopNotifier;
class Shell;

// The notification-area icon with its menu ("Show", "Hide", "File Transfers...", "Exit") and the session's
// alerts. Without a tray on the desktop the icon stays hidden and everything else works.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(ClientContext& ctx, QObject* parent = nullptr);
    ~TrayIcon() override;

    QSystemTrayIcon* icon() const { return m_icon; }
    QMenu* mainPopup() const { return m_menu; }
    // The corner alerts, used where the desktop has no notification service.
    DesktopAlert* voicemailAlert = nullptr; // shown 15 s
    DesktopAlert* contactAlert = nullptr;   // "... has just logged in", 10 s
    DesktopAlert* messageAlert = nullptr;   // a message that opened a new window, 10 s
    DesktopNotifier* notifier = nullptr;
    // An alert of the session (ClientContext::alertRequested): to the desktop's notifications, else the
    // corner.
    void showAlert(int which, const QString& text);

    void showWindows();
    void hideWindows();
    void showFileTransfers();
    void closeWindow();
    void onTrayClicked();
    void setState(TrayState state);

private:
    void alertClicked(int which, const QString& text);
    ClientContext& m_ctx;
    Shell& m_shell;
    QSystemTrayIcon* m_icon;
    QMenu* m_menu;
};

} // namespace korvex::shell
