#pragma once

#include "shell/MainWindowApi.h"

#include <QObject>
#include <QPointer>
#include <functional>

namespace korvex::session {
class ClientContext;
}

class QWidget;

namespace korvex::shell {

class LogonWindow;
class RegistrationDialog;

// The windows of a client context: the logon window, the registration dialog and the main window. It shows
// what the session reports (connection events, version, logon and registration replies, contact nodes) in
// them. One per context, a child of it, made by the first Shell::of.
class Shell : public QObject {
    Q_OBJECT
public:
    static Shell& of(session::ClientContext& ctx);
    ~Shell() override;

    QPointer<LogonWindow> logonWindow;
    QPointer<RegistrationDialog> registrationDialog;
    MainWindowApi* mainWindow = nullptr;
    // Makes the main window at the first logon (the contact list layer sets it; the shell's MainShell when
    // tests want only the shell).
    std::function<MainWindowApi*()> mainWindowFactory;
    // The main window is going away.
    void forgetMainWindow() { mainWindow = nullptr; }
    QWidget* mainWidget() const { return mainWindow ? mainWindow->widget() : nullptr; }

    // Whether the desktop shows a system tray (tests set their own answer). Without one a window "hidden to
    // the tray" could not be found again, so it goes to the task bar minimised instead.
    std::function<bool()> trayAvailable;
    bool hasTray() const { return trayAvailable && trayAvailable(); }
    // Hides the window to the tray, or minimises it when there is no tray.
    void putAway(QWidget* window) const;
    // Brings the main window (or, before the logon, the logon window) to the front: shown, restored and
    // active.
    void bringToFront() const;

signals:
    void mainWindowCreated();
    // The file transfer window is to be shown or hidden (the tray's "File Transfers...", "Hide").
    void fileTransfersWanted(bool visible);
    // The user clicked an alert (a desktop notification or a corner alert) of that kind (kVoicemailAlert...).
    void alertClicked(int which, const QString& text);

private:
    explicit Shell(session::ClientContext& ctx);
    void onLoggedOn();
    void onDisconnected();
    void onRegistrationAccepted(const QByteArray& nick, const QByteArray& password);
    session::ClientContext& m_ctx;
};

} // namespace korvex::shell
