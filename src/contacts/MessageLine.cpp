#include "contacts/MessageLine.h"

#include "contacts/UiHelpers.h"
#include "history/Line.h"

namespace korvex::contacts {

QByteArray messageLineHtml(const QByteArray& sender, const QByteArray& expandedHtml, bool own) {
    const QByteArray nameColor = own ? "000080" : "800000";
    return "<font size=\"3\" color=\"#" + nameColor + "\"><b>" + htmlEscapeBytes(sender) + "</b></font>: " +
           expandedHtml + "<br> ";
}

QByteArray messageLineHtml(const history::Line& line) {
    // Room lines are stored as the room window showed them, names included.
    if (line.kind == history::Kind::Room) return line.html;
    return messageLineHtml(line.sender, line.html, line.outgoing);
}

} // namespace korvex::contacts
