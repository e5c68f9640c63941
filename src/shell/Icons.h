#pragma once

#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace korvex::shell {

// The states a room user list line shows as small pictures.
enum class RoomIcon { TextON, TextOff, VideoON, VideoOFF, VoiceON, Mic, VoiceOFF, HandImg };

// A contact's state as the lists show it. Each has its own shape as well as its own colour (a ticked disc, an
// empty ring, a clock, a no-entry sign, an envelope), so that they are told apart without colour vision.
enum class ContactState { Online, Offline, Away, Blocked, HasMessage };

// The program's title, "Korvex v" and the version: the title of its message boxes. It is not the desktop's
// application name, which the desktop would add to every window's title.
QString programTitle();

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

    // One of the program's own icons (SVG, so sharp at any scale): name is the file name in data/icons
    // without ".svg". A null icon for an unknown name.
    static QIcon own(const QString& name);
    // The desktop theme's icon of that freedesktop name, else our own one.
    static QIcon themed(const QString& freedesktopName, const QString& ownName);
    // Always our own set: themes draw these states in colour alone, or not at all.
    static QIcon contactState(ContactState state);
};

extern Icons* icons;

} // namespace korvex::shell
