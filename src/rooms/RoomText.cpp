/*
 * Turns typed text into the HTML line sent to a room, builds the red system line used for users
 * entering and leaving, expands smileys after the speaker's prefix, and picks name and text
 * colours that stay readable on a background.
 */
#include "rooms/RoomText.h"

#include "chat/Smileys.h"
#include "contacts/UiHelpers.h"
#include "net/Command.h"
#include "platform/Colour.h"

namespace korvex::rooms {

namespace {

bool isTrimmable(QChar c) {
    return c.unicode() <= ' ';
}

QString trimBlanksAndControls(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && isTrimmable(text[b]))
        ++b;
    while (e > b && isTrimmable(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

} // namespace

// Empty text, a text restriction or being offline returns the trimmed text in sendBox with sent
// false, so the box keeps it. Only a successful compose clears sendBox and sets sent.
RoomLine composeRoomLine(const QString& typed, const chat::TextStyle& style, const QByteArray& nameColor,
                         const QByteArray& ownNick, bool restrictNoText, bool connected,
                         const char* codePage) {
    RoomLine out;
    const QString text = chat::cutTypedText(trimBlanksAndControls(typed));
    out.sendBox = text;
    if (text.isEmpty() || restrictNoText || !connected) return out;

    // The send box's lines, each followed by CR LF.
    QByteArray body = chat::trimMessage(chat::typedTextToHtml(text, codePage) + "\r\n");
    if (body.isEmpty()) return out;
    // The body is capped at 51200 bytes before links are made.
    body = body.left(51200);
    body = chat::makeLinks(body, "http://");
    body = chat::makeLinks(body, "ftp://");
    body = chat::makeLinks(body, "mailto:");
    // Trailing CR LF pairs added above are removed after link making.
    while (body.endsWith("\r\n"))
        body.chop(2);

    QByteArray html = "<font size=\"3\" color=\"" + nameColor + "\"><b>" + ownNick + ": </b></font>" +
                      chat::formatMessageHtml(body, style);
    out.html = net::stripMarks(html);
    out.sendBox.clear();
    out.sent = true;
    return out;
}

QByteArray roomSystemLine(const QByteArray& userName, const QByteArray& event) {
    return "<font size=\"2\" face=\"Tahoma\" color=\"#FF0000\"><b>Korvex System: </b>" + userName + event +
           "</b></font>";
}

QByteArray expandLineSmileys(const QByteArray& html, const chat::SmileyTable& smileys) {
    // Only the part after the first colon is expanded, which keeps the "nick: " prefix intact; a
    // line without a colon is expanded whole.
    const int colon = html.indexOf(':');
    if (colon < 0) return smileys.expandSmileys(html);
    return html.left(colon + 1) + smileys.expandSmileys(html.mid(colon + 1));
}

int luminance240(const QColor& c) {
    // Windows ColorRGBToHLS: L = ((max + min) * 240 + 255) / (2 * 255).
    const int mx = std::max({c.red(), c.green(), c.blue()});
    const int mn = std::min({c.red(), c.green(), c.blue()});
    return ((mx + mn) * 240 + 255) / 510;
}

// Example: for white on (230,230,230), C is 240 and B is 216, so the gap of 24 is within 50. B is
// not below 200, so black is used. When C equals B, the second test decides.
QColor legibleNameColour(const QColor& chosen, const QColor& background) {
    const int C = luminance240(chosen);
    const int B = luminance240(background);
    QColor result = chosen;
    if (B >= C && B - C <= 50) result = B > 50 ? QColor(Qt::black) : QColor(Qt::white);
    if (C >= B && C - B <= 50) result = B < 200 ? QColor(Qt::white) : QColor(Qt::black);
    return result;
}

QColor contrastTextColour(quint32 colour) {
    const QColor c = platform::toQColor(colour);
    // For example, (100,100,80) sums to 280, which is under 288, so the text becomes white.
    return c.red() + c.green() + c.blue() < 288 ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace korvex::rooms
