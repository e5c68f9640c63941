#pragma once

#include <QByteArray>
#include <QDialog>

class QLabel;
class QLineEdit;

namespace korvex::session {
class ClientContext;
}

namespace korvex::rooms {

class RoomWindow;

// "Room Banner": the editor of a room's banner, one at a time, opened from the moderation menu. "Update
// Banner" asks first and sends "SetRoomBanner" with both addresses field-escaped; "Exit" closes it.
class RoomBannerEditor : public QDialog {
    Q_OBJECT
public:
    // Creates the editor when there is none, fills it from the room window's banner and shows it.
    static RoomBannerEditor* open(session::ClientContext& ctx, RoomWindow& window);
    static RoomBannerEditor* instance();

    QLineEdit* imageEdit() const { return m_image; }
    QLineEdit* clickEdit() const { return m_click; }
    QByteArray windowName() const { return m_windowName; }
    void updateBanner();

private:
    explicit RoomBannerEditor(session::ClientContext& ctx);

    session::ClientContext& m_ctx;
    QByteArray m_room, m_windowName;
    QLabel* m_roomLabel = nullptr;
    QLineEdit* m_image = nullptr;
    QLineEdit* m_click = nullptr;
};

// Registers "Banner" into the dispatcher and the moderation menu's "Room Banner" entry.
void registerBannerHandlers(session::ClientContext& ctx);

} // namespace korvex::rooms
