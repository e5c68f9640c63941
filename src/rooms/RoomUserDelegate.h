#pragma once

#include "shell/Icons.h"

#include <QFont>
#include <QList>
#include <QRect>
#include <QStyledItemDelegate>

namespace korvex::rooms {

class RoomUserList;
struct RoomUserLook;

// Where one line of the user list puts its pictures and its name.
struct RoomUserLine {
    struct Picture {
        shell::RoomIcon icon;
        QRect place;
    };
    QList<Picture> pictures;
    QRect name; // the name's box: right of every picture, as high as the line
};

// One line of the room user list: up to three state pictures of the resource window, then the coloured,
// prefixed name in bold on a transparent background.
class RoomUserDelegate : public QStyledItemDelegate {
public:
    // Lines are at least this high; a font whose bold line is taller makes them taller, so that no name
    // reaches into the line above, where a raised hand is drawn from the line's top edge.
    static constexpr int kLineHeight = 18;
    static constexpr int kIconSize = 16;

    RoomUserDelegate(const RoomUserList* users, QObject* parent = nullptr);

    // The pictures and the name box of a line with this look in the rectangle line.
    static RoomUserLine layOut(const RoomUserLook& look, const QRect& line);
    // The bold font the names are drawn in, and the height of a line in it.
    static QFont nameFont(const QFont& listFont);
    static int lineHeight(const QFont& listFont);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const RoomUserList* m_users;
};

} // namespace korvex::rooms
