/*
 * Declares the Invite a Friend form: open() shows the one stored instance, sendInvitation() checks
 * and sends, and showEvent() refills the user's own fields on each showing; the edits and buttons
 * are public.
 */
#pragma once

#include <QByteArray>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace korvex::session {
class ClientContext;
}

namespace korvex::contacts {

// "Invite a Friend": asks the server to e-mail an invitation.
class InviteFriendDialog : public QWidget {
    Q_OBJECT
public:
    InviteFriendDialog(session::ClientContext& ctx, QWidget* owner);
    static InviteFriendDialog* open(session::ClientContext& ctx, QWidget* owner);
    void sendInvitation();

    QLineEdit* friendNameEdit;
    QLineEdit* friendEmailEdit;
    QLineEdit* ownNameEdit;
    QLineEdit* ownEmailEdit;
    QPushButton* sendButton;
    QPushButton* exitButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    session::ClientContext& m_ctx;
};

} // namespace korvex::contacts
