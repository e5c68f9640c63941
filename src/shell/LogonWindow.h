#pragma once

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace korvex::platform {
class Timer;
}

namespace korvex::session {
class ClientContext;
}

namespace korvex::shell {

using session::ClientContext;

// The logon window: nickname, password, the save and auto-logon options, connection speed, "Login" and
// "Register New User". It opens the command connection on its first show and stays disabled until the
// server's version reply; closing it by hand before a logon ends the program.
class LogonWindow : public QWidget {
    Q_OBJECT
public:
    explicit LogonWindow(ClientContext& ctx, QWidget* parent = nullptr);
    ~LogonWindow() override;

    QComboBox* nameBox;
    QLineEdit* passEdit;
    QCheckBox* saveBox;
    QCheckBox* autoLogonBox;
    // Offered until the user has chosen whether the program starts at login (off); the logon records it.
    QCheckBox* startAtLoginBox;
    QRadioButton* highSpeedButton;
    QRadioButton* lowSpeedButton;
    QPushButton* newAccountButton;
    QPushButton* logOnButton;
    QLabel* statusLabel;
    // Shown while the server cannot be reached: opens Setup's "Server" page.
    QPushButton* serverButton;
    QLabel* versionLabel;
    platform::Timer* autoLogonTimer;
    int counter = 10;

    // Called by the shell as the session reports the connection, version, logon and registration.
    void setStatus(const QString& text);
    void setConnecting();
    void setReady();
    // The connection attempt failed: says so (the attempts go on) and offers the server choice.
    void setUnreachable(const QString& server, const QString& reason);
    void openServerSettings();
    void enableButtons();
    void closeAfterLogon();
    void selectRegisteredAccount(const QByteArray& nick, const QByteArray& password);

    // Handlers (public so tests drive them as the controls do).
    void onShown();
    void onAutoLogonClicked();
    void onCheckBoxReleased();
    void autoLogOn();
    void stopAuto();
    void logOn(bool fromCountdown = false);
    void onNameChosen(const QString& text);
    void openRegistration();
    void updateCaption();
    // A nickname and a password to log on with: the countdown runs only then, never on empty fields.
    bool hasAccountToLogOn() const;

signals:
    // The server's version reply enabled the window.
    void ready();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The saved password of the shown name into the password box (from the keyring a moment later); then runs
    // after it.
    void fillSavedPassword(std::function<void()> then);
    void setControlsEnabled(bool enabled);
    void fillNames();
    ClientContext& m_ctx;
    bool m_firstShow = true;
    bool m_closingForLogon = false;
};

} // namespace korvex::shell
