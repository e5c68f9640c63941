#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace korvex::session {
class ClientContext;
}

namespace korvex::shell {

using session::ClientContext;

// "Setup": the language and the start-when-I-log-in option; the "Server" page chooses the command server
// (written to "Data/addr.dat": web host, chat host, port, one a line); the "Voice" page the room window's
// push-to-talk input, the voice packets' size and the microphone's noise suppression (korvex.ini);
// the "Mail" page the e-mail manager's server ([Mail] of korvex.ini).
class SettingsDialog : public QWidget {
    Q_OBJECT
public:
    // A page that a layer above the shell adds after the shell's own pages.
    struct SettingsPage {
        QString title;
        std::function<QWidget*(ClientContext&)> make;
    };
    static QList<SettingsPage>& extraPages();

    explicit SettingsDialog(ClientContext& ctx, QWidget* parent = nullptr);
    QComboBox* langBox;
    QCheckBox* startAtLoginBox;
    // Where "Save password" keeps passwords: the desktop keyring or the accounts file.
    QLabel* passwordPlaceLabel;
    QPushButton* saveButton;
    QPushButton* closeButton;
    QTabWidget* tabs;
    QLineEdit* serverHostEdit;
    QSpinBox* serverPortBox;
    QComboBox* pushToTalkBox;   // the items' data: the values of session::pushToTalkChoices()
    QComboBox* voicePacketsBox; // "Low latency (default)", "Classic"
    QCheckBox* cleanVoiceBox;
    // "Mail": the mail server (empty host: the chat server's), its ports and security, and the mail domain.
    QLineEdit* mailHostEdit;
    QLineEdit* mailDomainEdit;
    QSpinBox* pop3PortBox;
    QSpinBox* smtpPortBox;
    QComboBox* mailSecurityBox;
    void saveMail();
    void onShown();
    // Grows the window to the height its wrapped texts need at its width.
    void fitWrappedText();
    void saveProfile();
    void showServerPage();
    // Writes the server page to "Data/addr.dat" and the settings; before a logon the connection goes to the
    // new server at once. False (with a message) for an empty host.
    bool saveServer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ClientContext& m_ctx;
};

} // namespace korvex::shell
