#pragma once

#include "chat/MessageFormat.h"

#include <QByteArray>
#include <QColor>

namespace korvex::chat {
class SmileyTable;
}

namespace korvex::rooms {

// What a room window sends for the typed text, and what its send box shows afterwards.
struct RoomLine {
    QByteArray html; // the "ChatMsg" HTML; empty when nothing is sent
    QString sendBox; // the send box's text after sending is decided (trimmed and cut; empty when sent)
    bool sent = false;
};

// The outgoing pipeline of a room line: trim, cut to kMaxMessageChars, honour the own "no text" restriction,
// write the text as HTML in the code page (markup escaped, characters the page lacks as references), tidy and
// link it, then the name label and the styled text; "©" and "®" bytes are removed last so that no field
// escape can be forged. The send box keeps the text as typed when nothing goes out.
RoomLine composeRoomLine(const QString& typed, const chat::TextStyle& style, const QByteArray& nameColor,
                         const QByteArray& ownNick, bool restrictNoText, bool connected,
                         const char* codePage = "windows-1252");

// The red "Korvex System: " line announcing an arrival or a departure.
QByteArray roomSystemLine(const QByteArray& userName, const QByteArray& event);
inline constexpr char kEnteredText[] = " has just entered the room";
inline constexpr char kLeftText[] = " has just left the room";

// A received line as shown: smileys expanded after the sender's name label (up to and including the first
// ":"), or in the whole line when it has no ":".
QByteArray expandLineSmileys(const QByteArray& html, const chat::SmileyTable& smileys);

// Windows-style luminance on the 0..240 scale.
int luminance240(const QColor& c);
// A name colour legible on the chat background: too close in luminance (within 50) becomes black or white.
QColor legibleNameColour(const QColor& chosen, const QColor& background);

// Text colour on a coloured selected row: white when red + green + blue is below 288, otherwise black.
QColor contrastTextColour(quint32 colour);

} // namespace korvex::rooms
