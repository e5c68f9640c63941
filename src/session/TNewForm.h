#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvex::session {

class TDM;

// The registration window: checks the input by the service's account rules and sends "NewUser". Only the
// server's "OK" stores the account and hands nickname and password back to the logon window, which then logs
// on; a refusal leaves the window open with its values, so nothing is logged on under a name that was
// refused.
class TNewForm : public QWidget {
    Q_OBJECT
public:
    explicit TNewForm(TDM& dm, QWidget* parent = nullptr);

    QLineEdit* NameEdit;
    QLineEdit* PassEdit;
    QLineEdit* Pass2Edit;
    QComboBox* CountryBox;
    QComboBox* SexBox;
    QLineEdit* AgeBox;
    QLineEdit* EmailEdit;
    QPushButton* OKBut;
    QPushButton* ExitBut;
    QLabel* TitleLabel;

    void setTitles(const QString& text);
    void OKButClick();
    // The server's answer to the "NewUser" sent by OKButClick.
    void RegistrationAccepted(const QByteArray& nick);
    void RegistrationRefused();
    bool AwaitingReply() const { return !m_pendingNick.isEmpty(); }

signals:
    // registered: the server accepted the registration made in this window.
    void Closed(bool registered);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TDM& m_dm;
    QByteArray m_pendingNick, m_pendingPassword;
    bool m_registered = false;
};

} // namespace korvex::session
