/*
 * Collects the friend's and the user's name and e-mail address and, after checks and a
 * confirmation, sends one InviteAFriend command to the server. The constructor stores the dialog
 * in ui().invitationDialog, which open() reads to reuse it rather than build another. showEvent
 * refills the user's own fields from the session state on every showing, and sendInvitation writes
 * accepted values back to that state, so the next showing starts with what was last sent.
 */
#include "contacts/InviteFriendDialog.h"

#include "contacts/Contacts.h"
#include "net/AccountRules.h"
#include "net/Command.h"
#include "net/FramedConnection.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Keyboard.h"
#include "shell/Skin.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvex::contacts {

using net::isValidEmailAddress;
using session::DialogKind;
using session::fromAnsi;
using session::toAnsi;

InviteFriendDialog::InviteFriendDialog(session::ClientContext& ctx, QWidget* owner)
    : QWidget(owner, Qt::Window), m_ctx(ctx) {
    shell::closeOnEscape(this);
    // Exit closes, and so destroys, the window; sendInvitation only hides it, keeping it for
    // open() to show again.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Invite a Friend");
    friendNameEdit = new QLineEdit(this);
    friendEmailEdit = new QLineEdit(this);
    ownNameEdit = new QLineEdit(this);
    ownEmailEdit = new QLineEdit(this);
    sendButton = new QPushButton("Send Invitation", this);
    exitButton = new QPushButton("Exit", this);
    connect(sendButton, &QPushButton::clicked, this, &InviteFriendDialog::sendInvitation);
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
    auto* form = new QFormLayout;
    form->addRow("Your Friend's Name:", friendNameEdit);
    form->addRow("Your Friend's email address:", friendEmailEdit);
    form->addRow("Your \"Real\" Name:", ownNameEdit);
    form->addRow("Your email address:", ownEmailEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(sendButton);
    buttons->addWidget(exitButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel("An invitation to join Korvex will be sent to your friend.", this));
    layout->addLayout(buttons);
    ui().invitationDialog = this;
}

// Builds the dialog only when none is stored; the owner argument counts only then. Either way the
// dialog is shown and raised.
InviteFriendDialog* InviteFriendDialog::open(session::ClientContext& ctx, QWidget* owner) {
    InviteFriendDialog* f = ui().invitationDialog;
    if (!f) f = new InviteFriendDialog(ctx, owner);
    f->show();
    f->raise();
    return f;
}

// Runs on every show, so text typed into the own-name and own-address fields before a hide is
// overwritten with the stored values.
void InviteFriendDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    shell::applySkin(this, m_ctx);
    ownEmailEdit->setText(fromAnsi(m_ctx.state.ownEmail));
    ownNameEdit->setText(fromAnsi(m_ctx.state.ownFullName));
}

// Checks the four fields in form order and stops at the first bad one, warning and focusing it.
// Text goes through toAnsi first, so the checks see the bytes that would be sent.
void InviteFriendDialog::sendInvitation() {
    const QByteArray friendName = toAnsi(friendNameEdit->text());
    const QByteArray friendEmail = toAnsi(friendEmailEdit->text());
    const QByteArray ownName = toAnsi(ownNameEdit->text());
    const QByteArray ownEmail = toAnsi(ownEmailEdit->text());
    // Returns void, so each check can return through it in one statement.
    auto fail = [](QLineEdit* edit, const QString& text) {
        session::dialogs().ask(DialogKind::Warning, text);
        edit->setFocus();
    };
    // Whitespace-only counts as blank because of trimmed(); a name holding the byte 0x9C is
    // refused as well.
    if (friendName.trimmed().isEmpty() || friendName.contains('\x9C'))
        return fail(friendNameEdit, "Please enter a valid name.");
    if (!isValidEmailAddress(friendEmail)) return fail(friendEmailEdit, "Please enter a valid email address");
    if (ownName.trimmed().isEmpty() || ownName.contains('\x9C'))
        return fail(ownNameEdit, "Please enter a valid \"Real\" name");
    if (!isValidEmailAddress(ownEmail)) return fail(ownEmailEdit, "Please enter a valid email address");
    const QString question = "An invitation to join Korvex will be sent to your friend \"" +
                             fromAnsi(friendName) + "\" at address \"" + fromAnsi(friendEmail) +
                             "\".\r\rContinue?";
    if (!session::dialogs().ask(DialogKind::Confirmation, question)) return;
    // A closed connection would swallow the command silently; the thank-you would then be a lie.
    if (!m_ctx.connection.active()) {
        session::dialogs().ask(DialogKind::Warning,
                               "The invitation could not be sent: there is no connection to the server.");
        return;
    }
    m_ctx.connection.send(net::toServer::InviteAFriend::OwnNick(m_ctx.state.ownNick),
                          net::toServer::InviteAFriend::FriendName(net::escapeField(friendName)),
                          net::toServer::InviteAFriend::FriendEmail(net::escapeField(friendEmail)),
                          net::toServer::InviteAFriend::OwnFullName(net::escapeField(ownName)),
                          net::toServer::InviteAFriend::OwnEmail(net::escapeField(ownEmail)));
    // Stored only after the command has gone, so the next showEvent refills the own fields with
    // what was sent.
    m_ctx.state.ownEmail = ownEmail;
    m_ctx.state.ownFullName = ownName;
    session::dialogs().ask(DialogKind::Information, "An invitation will be sent to your friend. Thank you.");
    // Only the friend's fields are cleared, ready for another invitation.
    friendNameEdit->clear();
    friendEmailEdit->clear();
    friendNameEdit->setFocus();
    hide();
}

} // namespace korvex::contacts
