/*
 * Declares the invitation window, which either invites a user into the currently open room or
 * accepts an invitation received from someone else; one instance is shared through the rooms UI.
 * m_group and m_room hold the sending target taken from the open room, and m_inviteGroup and
 * m_inviteRoom hold the room named by the received invitation.
 */
#pragma once

#include <QByteArray>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace korvex::platform {
class Timer;
}
namespace korvex::session {
class ClientContext;
}

namespace korvex::rooms {

// "Invitation": inviting a user into the own room, and accepting an invitation received from someone else.
class RoomInvitationDialog : public QWidget {
    Q_OBJECT
public:
    explicit RoomInvitationDialog(session::ClientContext& ctx, QWidget* parent = nullptr);
    // Opens the sending side for invitee.
    static RoomInvitationDialog* openFor(session::ClientContext& ctx, const QByteArray& invitee);

    void showInvitation(const QByteArray& inviter, const QByteArray& group, const QByteArray& room,
                        bool locked);
    void sendOk();
    void acceptOk();
    bool receiving() const;

    QLabel* userLabel = nullptr;
    QLabel* groupLabel = nullptr;
    QLabel* roomLabel = nullptr;
    // The receiving panel; whether it is hidden decides receiving().
    QWidget* mediaPanel = nullptr;
    QLabel* fromUserLabel = nullptr;
    QLabel* toGroupLabel = nullptr;
    QLabel* toRoomLabel = nullptr;
    QLineEdit* passEdit = nullptr;
    // Single-shot timer started by either OK that closes the window when it fires.
    platform::Timer* quitDelayTimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    session::ClientContext& m_ctx;
    QWidget* m_sendPanel = nullptr;
    QByteArray m_invitee, m_group, m_room;
    QByteArray m_inviteGroup, m_inviteRoom;
};

} // namespace korvex::rooms
