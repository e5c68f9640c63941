/*
 * Paints each row of the room user list. paint asks the list for the row's look, layOut turns that
 * look into picture rectangles and a name box, and the pictures come either from the resource
 * window or from a local set drawn once. The name is drawn bold in the look's colour and clipped
 * to its box. sizeHint keeps the base delegate's width and takes the height from the bold font.
 * layOut, nameFont and lineHeight are static, so they can be called without a delegate.
 */
#include "rooms/RoomUserDelegate.h"

#include "rooms/RoomUserList.h"
#include "session/ClientContext.h"

#include <QFontMetrics>
#include <QPainter>
#include <array>

namespace korvex::rooms {

using shell::RoomIcon;

namespace {

// The resource window's picture, or the same picture drawn once here while no resource window exists.
const QPixmap& pictureOf(RoomIcon which) {
    // The local array is built on the first call that finds no resource window, at that moment's
    // screen pixel ratio, and is kept for the program's life. RoomIcon values index it directly,
    // so they must stay below 8.
    if (shell::icons) return shell::icons->picture(which);
    static const std::array<QPixmap, 8> own = [] {
        std::array<QPixmap, 8> pictures;
        for (size_t i = 0; i < pictures.size(); ++i)
            pictures[i] = shell::Icons::drawRoomIcon(RoomIcon(i), shell::Icons::screenPixelRatio());
        return pictures;
    }();
    return own[size_t(which)];
}

} // namespace

RoomUserDelegate::RoomUserDelegate(const RoomUserList* users, QObject* parent)
    : QStyledItemDelegate(parent), m_users(users) {}

RoomUserLine RoomUserDelegate::layOut(const RoomUserLook& look, const QRect& line) {
    RoomUserLine out;
    int right = 0; // right edge of the pictures drawn so far
    // Each placed picture is recorded, and right grows to the furthest x + kIconSize seen so far.
    auto place = [&](RoomIcon which, int x, int y) {
        const QRect r(line.topLeft() + QPoint(x, y), QSize(kIconSize, kIconSize));
        out.pictures.append({which, r});
        right = std::max(right, x + kIconSize);
    };
    // The speech bubble at 0 and the camera at 9 overlap by design: each picture leaves that part clear.
    place(look.text == TextIcon::On ? RoomIcon::TextON : RoomIcon::TextOff, 0, 2);
    // next is where the voice picture goes: 9 when there is no camera picture, so it overlaps the
    // bubble like the camera would, and 25 (9 + 16) after a camera picture.
    int next = 9;
    if (look.video != VideoIcon::None) {
        place(look.video == VideoIcon::Off ? RoomIcon::VideoOFF : RoomIcon::VideoON, 9, 2);
        next = 25;
    }
    switch (look.voice) {
    case VoiceIcon::Off:
        place(RoomIcon::VoiceOFF, next, 2);
        break;
    case VoiceIcon::Mic:
        place(RoomIcon::Mic, next, 2);
        break;
    case VoiceIcon::On:
        place(RoomIcon::VoiceON, next, 2);
        break;
    case VoiceIcon::Hand:
        // The raised hand starts at the line's top edge, two pixels higher than the other
        // pictures.
        place(RoomIcon::HandImg, next, 0);
        break;
    case VoiceIcon::None:
        break;
    }
    // One pixel after the last picture's right edge.
    out.name = line.adjusted(right + 1, 0, 0, 0);
    return out;
}

QFont RoomUserDelegate::nameFont(const QFont& listFont) {
    QFont font = listFont;
    font.setBold(true);
    return font;
}

int RoomUserDelegate::lineHeight(const QFont& listFont) {
    // A bold font 20 pixels high gives 22-pixel lines. One 14 pixels high still gives 18.
    return std::max(kLineHeight, QFontMetrics(nameFont(listFont)).height() + 2);
}

void RoomUserDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // A row the view still asks for but the list no longer holds is skipped.
    if (!index.isValid() || index.row() >= m_users->count()) return;
    const RoomUserLook look = m_users->look(index.row());
    const RoomUserLine line = layOut(look, option.rect);
    // The clip, font, pen and background mode set below are undone by restore, so the next row
    // starts clean.
    p->save();
    for (const RoomUserLine::Picture& picture : line.pictures)
        p->drawPixmap(picture.place, pictureOf(picture.icon));
    if (!look.caption.isEmpty()) {
        p->setFont(nameFont(option.font));
        p->setPen(look.colour);
        p->setBackgroundMode(Qt::TransparentMode);
        // Clipped to the name box, so a long caption cannot paint over the pictures or past the
        // line.
        p->setClipRect(line.name);
        p->drawText(line.name, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    session::fromAnsi(look.caption));
    }
    p->restore();
}

QSize RoomUserDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Every row gets the same height, which depends only on the list's font.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), lineHeight(option.font));
}

} // namespace korvex::rooms
