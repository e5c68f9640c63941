#pragma once

#include "session/ClientContext.h"

#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace korvex::shell {

using session::ClientContext;
using session::TrayState;

class DesktopAlert;
class Shell;

// The notification-area icon with its menu ("Show", "Hide", "File Transfers...", "Exit") and the two desktop
// alerts. Without a tray on the desktop the icon stays hidden and everything else works.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(ClientContext& ctx, QObject* parent = nullptr);
    ~TrayIcon() override;

    QSystemTrayIcon* icon() const { return m_icon; }
    QMenu* mainPopup() const { return m_menu; }
    DesktopAlert* contactAlert = nullptr;
    DesktopAlert* voicemailAlert = nullptr;

    void showWindows();
    void hideWindows();
    void showFileTransfers();
    void closeWindow();
    void onTrayClicked();
    void setState(TrayState state);

private:
    ClientContext& m_ctx;
    Shell& m_shell;
    QSystemTrayIcon* m_icon;
    QMenu* m_menu;
};

} // namespace korvex::shell
