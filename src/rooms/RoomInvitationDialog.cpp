/*
 * Builds the invitation window from two panels: a sending panel that invites a user into the room
 * that is currently open, and a receiving panel (mediaPanel) that shows an incoming invitation and
 * joins it. Only one panel is visible at a time. receiving() tells which one is showing, and Enter
 * triggers that panel's OK. After either OK, the single-shot quitDelayTimer closes the window;
 * showInvitation stops that timer so that a new invitation is not closed by an earlier send.
 */
#include "rooms/RoomInvitationDialog.h"

#include "net/FramedConnection.h"
#include "platform/Timer.h"
#include "rooms/Rooms.h"
#include "rooms/RoomWindow.h"
#include "session/Dialogs.h"
#include "session/ClientContext.h"
#include "shell/Keyboard.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvex::rooms {

using session::fromAnsi;
using session::toAnsi;

RoomInvitationDialog::RoomInvitationDialog(session::ClientContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx) {
    shell::closeOnEscape(this);
    quitDelayTimer = new platform::Timer(1000, this);
    setWindowTitle("Invitation");
    // The window is deleted when it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    quitDelayTimer->setSingleShot(true);
    connect(quitDelayTimer, &platform::Timer::fired, this, [this] {
        // The timer disables itself before closing the window, so it cannot fire again.
        quitDelayTimer->setEnabled(false);
        close();
    });

    m_sendPanel = new QWidget(this);
    auto* send = new QFormLayout(m_sendPanel);
    userLabel = new QLabel(m_sendPanel);
    groupLabel = new QLabel(m_sendPanel);
    roomLabel = new QLabel(m_sendPanel);
    send->addRow("User:", userLabel);
    send->addRow("Group:", groupLabel);
    send->addRow("Room:", roomLabel);
    auto* sendOk = new QPushButton("OK", m_sendPanel);
    auto* sendClose = new QPushButton("Close", m_sendPanel);
    send->addRow(sendOk, sendClose);
    connect(sendOk, &QPushButton::clicked, this, &RoomInvitationDialog::sendOk);
    connect(sendClose, &QPushButton::clicked, this, &QWidget::close);

    mediaPanel = new QWidget(this);
    auto* recv = new QFormLayout(mediaPanel);
    recv->addRow(new QLabel("Invitation", mediaPanel));
    fromUserLabel = new QLabel(mediaPanel);
    toGroupLabel = new QLabel(mediaPanel);
    toRoomLabel = new QLabel(mediaPanel);
    recv->addRow("From user:", fromUserLabel);
    recv->addRow("Group:", toGroupLabel);
    recv->addRow("Room name:", toRoomLabel);
    passEdit = new QLineEdit(mediaPanel);
    passEdit->setEchoMode(QLineEdit::Password);
    recv->addRow("Password:", passEdit);
    auto* acceptOk = new QPushButton("OK", mediaPanel);
    auto* acceptClose = new QPushButton("Close", mediaPanel);
    recv->addRow(acceptOk, acceptClose);
    connect(acceptOk, &QPushButton::clicked, this, &RoomInvitationDialog::acceptOk);
    connect(acceptClose, &QPushButton::clicked, this, &QWidget::close);
    // The receiving panel starts hidden, so a newly built dialog opens on the sending side.
    mediaPanel->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_sendPanel);
    layout->addWidget(mediaPanel);
}

// Reuses the shared dialog and switches it to the sending side, even if it was showing an
// invitation.
RoomInvitationDialog* RoomInvitationDialog::openFor(session::ClientContext& ctx, const QByteArray& invitee) {
    if (!ui().invitationDialog) ui().invitationDialog = new RoomInvitationDialog(ctx);
    RoomInvitationDialog* f = ui().invitationDialog;
    f->m_invitee = invitee;
    f->userLabel->setText(fromAnsi(invitee));
    f->mediaPanel->hide();
    f->m_sendPanel->show();
    f->show();
    return f;
}

void RoomInvitationDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The group and room are re-read from the current window every time the dialog is shown. With
    // no room open, the earlier values remain, and they are empty on first use.
    if (RoomWindow* current = RoomWindow::current(m_ctx)) {
        m_group = current->group();
        m_room = current->room();
        groupLabel->setText(fromAnsi(m_group));
        roomLabel->setText(fromAnsi(m_room));
    }
}

void RoomInvitationDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        receiving() ? acceptOk() : sendOk();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool RoomInvitationDialog::receiving() const {
    // isHidden reflects an explicit hide() on the panel, so the answer stays correct even while
    // the whole window is hidden.
    return !mediaPanel->isHidden();
}

void RoomInvitationDialog::sendOk() {
    // Without an open room there is no group and no room to invite into.
    if (m_group.isEmpty())
        return session::showMessage(session::DialogKind::Information,
                                    session::langText(session::TextId::GroupMissing));
    if (m_room.isEmpty())
        return session::showMessage(session::DialogKind::Information,
                                    session::langText(session::TextId::RoomNameMissing));
    // The invite is sent only while the connection is active, but the close timer starts either
    // way.
    if (m_ctx.connection.active())
        m_ctx.connection.send(net::toServer::Invite::Invitee(m_invitee),
                              net::toServer::Invite::OwnNick(m_ctx.state.ownNick),
                              net::toServer::Invite::Group(m_group), net::toServer::Invite::Room(m_room));
    quitDelayTimer->setEnabled(true);
}

void RoomInvitationDialog::showInvitation(const QByteArray& inviter, const QByteArray& group,
                                          const QByteArray& room, bool locked) {
    fromUserLabel->setText(fromAnsi(inviter));
    toGroupLabel->setText(fromAnsi(group));
    toRoomLabel->setText(fromAnsi(room));
    m_inviteGroup = group;
    m_inviteRoom = room;
    // The password field is shown only for locked rooms. For an unlocked room it is cleared, so no
    // earlier password is sent with the join.
    passEdit->setVisible(locked);
    if (!locked) passEdit->clear();
    m_sendPanel->hide();
    mediaPanel->show();
    quitDelayTimer->setEnabled(false);
    // With showWindows off, the invitation is filled in but the window stays hidden.
    if (ui().showWindows) show();
}

void RoomInvitationDialog::acceptOk() {
    bool send = true;
    // When a room is open, no join is sent if it is the invited room (names compared ignoring
    // case) or if the user declines. Otherwise the current room is left before the join is sent.
    if (RoomWindow* current = RoomWindow::current(m_ctx)) {
        send = current->room().compare(m_inviteRoom, Qt::CaseInsensitive) != 0 &&
               session::dialogs().ask(session::DialogKind::Confirmation,
                                      "Are you sure you want to leave this room and join the new one?");
        if (send) current->leave();
    }
    if (send)
        m_ctx.connection.send(net::toServer::JoinRoom::OwnNick(m_ctx.state.ownNick),
                              net::toServer::JoinRoom::Group(m_inviteGroup),
                              net::toServer::JoinRoom::Room(m_inviteRoom),
                              net::toServer::JoinRoom::Password(toAnsi(passEdit->text())));
    quitDelayTimer->setEnabled(true);
}

} // namespace korvex::rooms
