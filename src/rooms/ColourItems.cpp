/*
 * Paints combo and list entries itself so that a colour stored under kColourRole tints them. An
 * unselected item gets bold text in its colour. A selected item gets its colour as background with
 * a contrasting pen. Items without a colour use the style's own highlight.
 */
#include "rooms/ColourItems.h"

#include "platform/Colour.h"
#include "rooms/RoomText.h"

#include <QPainter>

namespace korvex::rooms {

void ColourItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const quint32 colour = index.data(kColourRole).toUInt();
    const bool selected = opt.state & QStyle::State_Selected;
    QFont font = opt.font;
    // A value of 0 counts as no colour, so such items are drawn in the normal weight and palette.
    font.setBold(colour != 0);
    QColor pen = opt.palette.color(QPalette::Text);
    // save and restore keep the font and pen set here from leaking into the painting of the next
    // item.
    painter->save();
    if (selected) {
        painter->fillRect(opt.rect,
                          colour != 0 ? platform::toQColor(colour) : opt.palette.color(QPalette::Highlight));
        pen = colour != 0 ? contrastTextColour(colour) : opt.palette.color(QPalette::HighlightedText);
    } else if (colour != 0) {
        pen = platform::toQColor(colour);
    }
    painter->setFont(font);
    painter->setPen(pen);
    // Only the text is drawn, 2 pixels in from the left edge: icons and check states in the option
    // are not painted.
    painter->drawText(opt.rect.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, opt.text);
    painter->restore();
}

} // namespace korvex::rooms
