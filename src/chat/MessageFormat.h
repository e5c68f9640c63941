#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace korvex::chat {

// How a window writes its outgoing text: the style of the typing box.
struct TextStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QByteArray size = "2"; // HTML font size "1".."4"
    QByteArray face = "Tahoma";
    std::uint32_t colour = 0; // 0x00BBGGRR, red in the low byte
};

// Removes up to 100 "<" and then up to 100 ">", then a trailing CR LF + blank, then a trailing CR LF.
QByteArray trimMessage(const QByteArray& text);

// Turns every address starting with scheme (found ignoring case, up to 100 of them) into an anchor whose
// address and visible text are the address. The address ends at the next blank.
QByteArray makeLinks(const QByteArray& text, const QByteArray& scheme);

// Wraps text in the style's tags and font; CR LF become "<br>". Empty text gives nothing.
QByteArray formatMessageHtml(const QByteArray& text, const TextStyle& style);

// The most characters one message takes from its typing box (a line break counts as one). The box itself
// holds no more (SendBox), so what it shows is what goes out.
inline constexpr int kMaxMessageChars = 255;

// The first limit characters of text; a character written as a surrogate pair is kept whole or not at all.
QString cutTypedText(const QString& text, int limit = kMaxMessageChars);

// Typed text as the text of message HTML in a code page, so that it arrives exactly as typed: "&", "<" and
// ">" become "&amp;", "&lt;" and "&gt;", line breaks CR LF, SUB (0x1A) a blank, and every character the code
// page lacks, or whose bytes the command syntax reserves (0x9A, 0x9C and the field marks 0xA9, 0xAE), a
// numeric character reference such as "&#26085;", which every HTML view shows as the character.
QByteArray typedTextToHtml(const QString& typed, const char* codePage);

// Typed text as a private message goes out: cut to kMaxMessageChars, written as HTML text in the code page,
// trimmed, links and style added. Empty when there is nothing to send or the connection is down.
QByteArray composeMessage(const QString& typed, const TextStyle& style, bool connected,
                          const char* codePage = "windows-1252");

} // namespace korvex::chat
