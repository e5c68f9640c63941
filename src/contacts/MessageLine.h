#pragma once

#include <QByteArray>

namespace korvex::history {
struct Line;
}

namespace korvex::contacts {

// A line of a message window: the sender's name in bold (dark red for the peer, dark blue for the own
// user), ": ", the message's HTML (filtered, smileys expanded), a line break.
QByteArray messageLineHtml(const QByteArray& sender, const QByteArray& expandedHtml, bool own);
// A stored private line as the message window shows it.
QByteArray messageLineHtml(const history::Line& line);

} // namespace korvex::contacts
