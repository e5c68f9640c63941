#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvex::session {
class ClientContext;
}

namespace korvex::shell {

using session::ClientContext;

// The registration window: checks the input by the service's account rules and sends "NewUser". Only the
// server's "OK" stores the account and hands nickname and password back to the logon window, which then logs
// on; a refusal leaves the window open with its values, so nothing is logged on under a name that was
// refused.
class RegistrationDialog : public QWidget {
    Q_OBJECT
public:
    explicit RegistrationDialog(ClientContext& ctx, QWidget* parent = nullptr);

    QLineEdit* nameEdit;
    QLineEdit* passEdit;
    QLineEdit* pass2Edit;
    QComboBox* countryBox;
    QComboBox* sexBox;
    QLineEdit* ageBox;
    QLineEdit* emailEdit;
    QPushButton* okButton;
    QPushButton* exitButton;
    QLabel* titleLabel;

    void setTitles(const QString& text);
    void accept();
    // The server's answer to the "NewUser" sent by accept.
    void registrationAccepted(const QByteArray& nick);
    void registrationRefused();
    bool awaitingReply() const { return !m_pendingNick.isEmpty(); }

signals:
    // registered: the server accepted the registration made in this window.
    void closed(bool registered);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ClientContext& m_ctx;
    QByteArray m_pendingNick, m_pendingPassword;
    bool m_registered = false;
};

} // namespace korvex::shell
