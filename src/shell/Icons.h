#pragma once

#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace korvex::shell {

// The states a room user list line shows as small pictures.
enum class RoomIcon { TextON, TextOff, VideoON, VideoOFF, VoiceON, Mic, VoiceOFF, HandImg };

// The hidden resource window: the shared pictures, all drawn here (tray states, status, microphone glyphs,
// the room user list's state pictures).
class Icons : public QWidget {
    Q_OBJECT
public:
    explicit Icons(QWidget* parent = nullptr);
    ~Icons() override;
    QIcon onImage, connectionImage, offImage;
    QPixmap onlineImage, offlineImage, micImage, micDisabledImage;
    // 16 x 16 (logical pixels) each, drawn for the densest screen.
    QPixmap TextON, TextOff, VideoON, VideoOFF, VoiceON, Mic, VoiceOFF, HandImg;
    const QPixmap& picture(RoomIcon which) const;

    static QPixmap drawStatusDot(const QColor& color, int size = 16);
    static QPixmap drawMic(bool enabled, int size = 16);
    // One room state picture, 16 x 16 logical pixels at the given device pixel ratio. The two text pictures
    // keep to the left 9 columns: the video picture is drawn 9 pixels further right on the same line.
    static QPixmap drawRoomIcon(RoomIcon which, qreal devicePixelRatio = 1.0);
    // The highest device pixel ratio of the screens (1 without a GUI application).
    static qreal screenPixelRatio();
};

extern Icons* icons;

} // namespace korvex::shell
