/*
 * Draws the program's shared pictures in code with QPainter and loads its own SVG icons from the
 * Qt resources. The constructor builds the tray state icons, each a dot at several sizes, then the
 * status and microphone pixmaps and the eight room-state pictures. It also sets the application's
 * window icon and becomes the global icons pointer if none is set yet. The destructor clears that
 * pointer only if it points to this instance. Room pictures are drawn in 16 x 16 logical
 * coordinates on a pixmap scaled to the densest screen's pixel ratio, so the drawing helpers use
 * fixed coordinates whatever the ratio. picture maps each RoomIcon value to its stored pixmap.
 */
#include "shell/Icons.h"

#include "net/Version.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace korvex::shell {

Icons* icons = nullptr;

QPixmap Icons::drawStatusDot(const QColor& color, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre at 35% of the side, with a radius of 60%, puts the highlight towards
    // the upper left. For size 16 the centre is at (5.6, 5.6) with radius 9.6.
    QRadialGradient g(size * 0.35, size * 0.35, size * 0.6);
    g.setColorAt(0, color.lighter(170));
    g.setColorAt(1, color.darker(120));
    p.setBrush(g);
    p.setPen(QPen(color.darker(180), 1));
    // The ellipse is inset by one pixel so its one-pixel outline stays inside the pixmap.
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    // A "K" mark so the tray icon is ours and not a plain dot.
    p.setPen(QPen(Qt::white, size / 10.0 + 0.5));
    p.drawLine(QPointF(size * 0.38, size * 0.28), QPointF(size * 0.38, size * 0.72));
    p.drawLine(QPointF(size * 0.66, size * 0.28), QPointF(size * 0.40, size * 0.50));
    p.drawLine(QPointF(size * 0.45, size * 0.46), QPointF(size * 0.66, size * 0.72));
    return pm;
}

QPixmap Icons::drawMic(bool enabled, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = enabled ? QColor(20, 20, 20) : QColor(150, 150, 150);
    p.setPen(QPen(c, 1.2));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(size * 0.35, size * 0.08, size * 0.3, size * 0.5), size * 0.15, size * 0.15);
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree. The arc starts at 180° (left) and sweeps 180°
    // counter-clockwise through the bottom, giving the cradle under the head.
    p.drawArc(QRectF(size * 0.22, size * 0.25, size * 0.56, size * 0.5), 180 * 16, 180 * 16);
    p.drawLine(QPointF(size * 0.5, size * 0.75), QPointF(size * 0.5, size * 0.92));
    if (!enabled) {
        p.setPen(QPen(QColor(200, 0, 0), 1.6));
        // A disabled microphone gets a red bar from the lower left to the upper right over the
        // glyph.
        p.drawLine(QPointF(size * 0.15, size * 0.9), QPointF(size * 0.85, size * 0.1));
    }
    return pm;
}

qreal Icons::screenPixelRatio() {
    qreal ratio = 1.0;
    // Without a QGuiApplication, qobject_cast gives null and no screens are asked, so the ratio
    // stays 1.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        for (const QScreen* screen : QGuiApplication::screens())
            ratio = std::max(ratio, screen->devicePixelRatio());
    return ratio;
}

QIcon Icons::own(const QString& name) {
    const QString path = QStringLiteral(":/korvex/icons/") + name + QStringLiteral(".svg");
    // An unknown name gives a null icon; themed passes that as the fallback.
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QIcon Icons::themed(const QString& freedesktopName, const QString& ownName) {
    // fromTheme returns the fallback, our own icon, when the theme lacks that name.
    return QIcon::fromTheme(freedesktopName, own(ownName));
}

QIcon Icons::contactState(ContactState state) {
    switch (state) {
    case ContactState::Online:
        return own(QStringLiteral("status-online"));
    case ContactState::Offline:
        return own(QStringLiteral("status-offline"));
    case ContactState::Away:
        return own(QStringLiteral("status-away"));
    case ContactState::Blocked:
        return own(QStringLiteral("status-blocked"));
    case ContactState::HasMessage:
        // HasMessage falls through to the final return, which also gives a value for anything
        // outside the listed cases.
        break;
    }
    return own(QStringLiteral("status-message"));
}

namespace {

const QColor strikeRed(210, 0, 0);

// A red bar from the lower left to the upper right: "not allowed".
void strike(QPainter& p, const QRectF& box) {
    // A wider white stroke goes under the red one, so the bar stays visible over dark parts of the
    // picture.
    p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(box.bottomLeft(), box.topRight());
    p.setPen(QPen(strikeRed, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(box.bottomLeft(), box.topRight());
}

// Speech bubble with two text lines, within columns 0 to 8.
void drawBubble(QPainter& p, bool allowed) {
    const QColor fill = allowed ? QColor(255, 255, 255) : QColor(225, 225, 225);
    const QColor ink = allowed ? QColor(0, 90, 170) : QColor(120, 120, 120);
    QPainterPath bubble;
    // The body spans x 0.5 to 8.5; the tail starts at y 10, inside the body's lower edge at 10.5.
    bubble.addRoundedRect(QRectF(0.5, 2.5, 8, 8), 2, 2);
    QPainterPath tail;
    tail.moveTo(1.5, 10);
    tail.lineTo(1.5, 13.5);
    tail.lineTo(5, 10);
    tail.closeSubpath();
    p.setPen(QPen(ink, 1));
    p.setBrush(fill);
    // Uniting the paths makes a single outline, so the seam between tail and body is not stroked.
    p.drawPath(bubble.united(tail));
    p.setPen(QPen(ink, 1));
    p.drawLine(QPointF(2.5, 5.5), QPointF(6.5, 5.5));
    p.drawLine(QPointF(2.5, 7.5), QPointF(5.5, 7.5));
}

void drawCamera(QPainter& p, bool allowed) {
    const QColor body = allowed ? QColor(40, 60, 110) : QColor(110, 110, 110);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    // The body covers x 1 to 11; the lens triangle continues from 11 to 15.
    p.drawRoundedRect(QRectF(1, 5, 10, 7), 1.5, 1.5);
    QPainterPath lens;
    lens.moveTo(11, 8.5);
    lens.lineTo(15, 5.5);
    lens.lineTo(15, 11.5);
    lens.closeSubpath();
    p.drawPath(lens);
    p.setBrush(allowed ? QColor(120, 200, 255) : QColor(200, 200, 200));
    // The lens, plus a small light that is red only when allowed.
    p.drawEllipse(QPointF(4.5, 8.5), 1.6, 1.6);
    p.setBrush(allowed ? QColor(230, 40, 40) : QColor(160, 160, 160));
    p.drawEllipse(QPointF(9, 6.8), 0.8, 0.8);
}

// Microphone head, cradle and foot, centred on column 7.5.
void drawMicrophone(QPainter& p, const QColor& head, const QColor& stand, qreal centre = 7.5) {
    p.setPen(Qt::NoPen);
    p.setBrush(head);
    // The head is 5 wide around the centre: with 7.5 it covers x 5 to 10. The Mic picture passes
    // 5.5 (x 3 to 8) to leave room for the sound waves.
    p.drawRoundedRect(QRectF(centre - 2.5, 1, 5, 8.5), 2.5, 2.5);
    p.setPen(QPen(stand, 1.2));
    p.setBrush(Qt::NoBrush);
    // The lower half of the ellipse, as in drawMic, is the cradle; then the stem and foot.
    p.drawArc(QRectF(centre - 4.5, 3.5, 9, 8.5), 180 * 16, 180 * 16);
    p.drawLine(QPointF(centre, 12), QPointF(centre, 14.5));
    p.drawLine(QPointF(centre - 3, 14.5), QPointF(centre + 3, 14.5));
}

void drawHand(QPainter& p) {
    const QColor skin(250, 205, 150);
    const QColor outline(150, 90, 40);
    // Four raised fingers, the thumb and the palm, united into one outline; thin lines part the fingers.
    const qreal tops[] = {2.5, 0.5, 1.0, 2.5};
    QPainterPath hand;
    for (int i = 0; i < 4; ++i)
        hand.addRoundedRect(QRectF(4.5 + i * 2.5, tops[i], 2.5, 10 - tops[i]), 1.25, 1.25);
    QPainterPath thumb;
    thumb.moveTo(5, 9.5);
    thumb.lineTo(2.2, 6.6);
    thumb.quadTo(0.6, 6.4, 1.2, 8.2);
    thumb.lineTo(4.6, 13);
    thumb.closeSubpath();
    hand.addPath(thumb);
    hand.addRoundedRect(QRectF(4.5, 7, 10, 8.5), 3, 3);
    p.setPen(QPen(outline, 1));
    p.setBrush(skin);
    // simplified merges the overlapping pieces, so one outline is stroked and no inner edges show.
    p.drawPath(hand.simplified());
    p.setPen(QPen(outline, 0.8));
    for (int i = 1; i < 4; ++i)
        p.drawLine(QPointF(4.5 + i * 2.5, std::max(tops[i - 1], tops[i]) + 1.5), QPointF(4.5 + i * 2.5, 8.5));
}

} // namespace

QPixmap Icons::drawRoomIcon(RoomIcon which, qreal devicePixelRatio) {
    // A ratio of 0 or below counts as 1.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The side rounds up: ratio 1.5 gives 24 and ratio 1.1 gives ceil(17.6) = 18.
    const int side = int(std::ceil(16 * ratio));
    QPixmap pm(side, side);
    // With the ratio set on the pixmap, the painter works in logical units, so each helper draws
    // in the same 16 x 16 space.
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (which) {
    case RoomIcon::TextON:
        drawBubble(p, true);
        break;
    case RoomIcon::TextOff:
        drawBubble(p, false);
        // The strike box spans the bubble's height, tail included.
        strike(p, QRectF(0.5, 1.5, 8, 12));
        break;
    case RoomIcon::VideoON:
        drawCamera(p, true);
        break;
    case RoomIcon::VideoOFF:
        drawCamera(p, false);
        strike(p, QRectF(1.5, 2, 13, 12));
        break;
    case RoomIcon::VoiceON:
        drawMicrophone(p, QColor(60, 60, 60), QColor(90, 90, 90));
        break;
    case RoomIcon::Mic: {
        // Talking: a green microphone left of centre with sound waves beside it.
        drawMicrophone(p, QColor(0, 150, 40), QColor(0, 110, 30), 5.5);
        p.setPen(QPen(QColor(0, 150, 40), 1.1, Qt::SolidLine, Qt::RoundCap));
        // Two arcs of 100° centred on the three o'clock direction, a small one and a larger one,
        // right of the head, which ends at x 8.
        p.drawArc(QRectF(7.5, 2.5, 4, 6), -50 * 16, 100 * 16);
        p.drawArc(QRectF(7.5, 0.5, 7.5, 10), -50 * 16, 100 * 16);
        break;
    }
    case RoomIcon::VoiceOFF:
        drawMicrophone(p, QColor(120, 120, 120), QColor(140, 140, 140));
        strike(p, QRectF(2, 1.5, 11, 13));
        break;
    case RoomIcon::HandImg:
        drawHand(p);
        break;
    }
    return pm;
}

const QPixmap& Icons::picture(RoomIcon which) const {
    switch (which) {
    case RoomIcon::TextON:
        return TextON;
    case RoomIcon::TextOff:
        return TextOff;
    case RoomIcon::VideoON:
        return VideoON;
    case RoomIcon::VideoOFF:
        return VideoOFF;
    case RoomIcon::VoiceON:
        return VoiceON;
    case RoomIcon::Mic:
        return Mic;
    case RoomIcon::VoiceOFF:
        return VoiceOFF;
    case RoomIcon::HandImg:
        // HandImg falls through to the final return, as does anything outside the listed cases.
        break;
    }
    return HandImg;
}

QString programTitle() {
    return QStringLiteral("Korvex v") + QLatin1String(net::kProgramVersion);
}

Icons::Icons(QWidget* parent) : QWidget(parent) {
    auto icon = [](const QColor& c) {
        QIcon i;
        // Each state icon carries the dot at 16, 22, 32 and 48 pixels, so QIcon can pick the size
        // nearest to what the tray asks for.
        for (int s : {16, 22, 32, 48})
            i.addPixmap(drawStatusDot(c, s));
        return i;
    };
    onImage = icon(QColor(30, 160, 60));
    connectionImage = icon(QColor(230, 170, 20));
    offImage = icon(QColor(130, 130, 130));
    onlineImage = drawStatusDot(QColor(30, 160, 60));
    offlineImage = drawStatusDot(QColor(160, 40, 40));
    micImage = drawMic(true);
    micDisabledImage = drawMic(false);
    // The room pictures are drawn once, at the highest ratio among the screens present now.
    const qreal ratio = screenPixelRatio();
    TextON = drawRoomIcon(RoomIcon::TextON, ratio);
    TextOff = drawRoomIcon(RoomIcon::TextOff, ratio);
    VideoON = drawRoomIcon(RoomIcon::VideoON, ratio);
    VideoOFF = drawRoomIcon(RoomIcon::VideoOFF, ratio);
    VoiceON = drawRoomIcon(RoomIcon::VoiceON, ratio);
    Mic = drawRoomIcon(RoomIcon::Mic, ratio);
    VoiceOFF = drawRoomIcon(RoomIcon::VoiceOFF, ratio);
    HandImg = drawRoomIcon(RoomIcon::HandImg, ratio);
    QIcon program = QIcon::fromTheme(QStringLiteral("korvex"), own(QStringLiteral("korvex")));
    // When neither the theme nor the resources have the program icon, the window icon is the green
    // "on" tray icon.
    QGuiApplication::setWindowIcon(program.isNull() ? onImage : program);
    // Only the first instance becomes the global one; later instances leave it alone.
    if (!icons) icons = this;
}

Icons::~Icons() {
    if (icons == this) icons = nullptr;
}

} // namespace korvex::shell
