/*
 * Declares the invite window: its widgets are public members built by the constructor, and Open is
 * the entry point that reuses or creates the single instance.
 */
#pragma once

#include <QByteArray>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace korvex::session {
class TDM;
}

namespace korvex::contacts {

// "Invite a Friend": asks the server to e-mail an invitation.
class TInviteFriendForm : public QWidget {
    Q_OBJECT
public:
    TInviteFriendForm(session::TDM& dm, QWidget* owner);
    static TInviteFriendForm* Open(session::TDM& dm, QWidget* owner);
    void SendInvitation();

    QLineEdit* FriendNameEdit;
    QLineEdit* FriendEmailEdit;
    QLineEdit* OwnNameEdit;
    QLineEdit* OwnEmailEdit;
    QPushButton* SendButton;
    QPushButton* ExitButton;

protected:
    // Re-reads the own name and e-mail on every showing.
    void showEvent(QShowEvent* event) override;

private:
    session::TDM& m_dm;
};

} // namespace korvex::contacts
