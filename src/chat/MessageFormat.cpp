/*
 * Turns text typed in a window into the HTML of an outgoing message. composeMessage runs the steps
 * in order. It cuts the text to the character limit and has typedTextToHtml escape it and write it
 * in the code page. Then it trims angle brackets and trailing breaks, turns http, ftp and mailto
 * addresses into links, and wraps the result in the style's tags. Each step takes and returns the
 * text as bytes.
 */
#include "chat/MessageFormat.h"

#include "formats/SkinFile.h"
#include "net/Command.h"
#include "platform/CodePage.h"

#include <QList>

namespace korvex::chat {

namespace {

// Deletes the first occurrence of c, at most limit times.
void removeChar(QByteArray& text, char c, int limit) {
    // Each pass searches from the start; with limit 100 and 150 matching characters, 50 remain.
    for (int i = 0; i < limit; ++i) {
        const qsizetype at = text.indexOf(c);
        if (at < 0) return;
        text.remove(at, 1);
    }
}

qsizetype indexOfIgnoringCase(const QByteArray& text, const QByteArray& pattern, qsizetype from) {
    // The last start where the pattern still fits; a pattern longer than the text makes this
    // negative, so nothing matches.
    const qsizetype last = text.size() - pattern.size();
    for (qsizetype i = from; i <= last; ++i)
        if (qstrnicmp(text.constData() + i, pattern.constData(), size_t(pattern.size())) == 0) return i;
    return -1;
}

} // namespace

QByteArray trimMessage(const QByteArray& text) {
    QByteArray out = text;
    removeChar(out, '<', 100);
    removeChar(out, '>', 100);
    // Only one break is taken off: "hi\r\n " and "hi\r\n" become "hi", but "hi\r\n\r\n" becomes
    // "hi\r\n".
    if (out.endsWith("\r\n ")) out.chop(3);
    if (out.endsWith("\r\n")) out.chop(2);
    return out;
}

QByteArray makeLinks(const QByteArray& text, const QByteArray& scheme) {
    QByteArray result, rest = text;
    for (int i = 0; i < 100; ++i) {
        const qsizetype at = indexOfIgnoringCase(rest, scheme, 0);
        if (at < 0) break;
        result += rest.left(at);
        qsizetype end = rest.indexOf(' ', at);
        if (end < 0) end = rest.size();
        const QByteArray link = rest.mid(at, end - at);
        result += "<a href=\"" + link + "\">" + link + "</a>";
        rest = rest.mid(end);
    }
    return result + rest;
}

QByteArray formatMessageHtml(const QByteArray& text, const TextStyle& style) {
    if (text.isEmpty()) return {};
    QByteArray html;
    if (style.bold) html += "<b>";
    if (style.italic) html += "<i>";
    if (style.underline) html += "<u>";
    html += "<font size=\"" + style.size + "\" face=\"" + style.face + "\" color=\"" +
            formats::colorHtml(style.colour) + "\">";
    html += text;
    // The opening tags hold no CR LF, so only breaks in the text become "<br>".
    html.replace("\r\n", "<br>");
    html += "</font>";
    if (style.underline) html += "</u>";
    if (style.italic) html += "</i>";
    if (style.bold) html += "</b>";
    return html;
}

QString cutTypedText(const QString& text, int limit) {
    if (text.size() <= limit) return text;
    qsizetype n = limit;
    // If the cut would split a surrogate pair, its first half goes too; with limit 255 and a pair
    // at 255..256, 254 characters are kept.
    if (n > 0 && text[n - 1].isHighSurrogate()) --n;
    return text.left(n);
}

QByteArray typedTextToHtml(const QString& typed, const char* codePage) {
    platform::CodePageWriter writer(codePage);
    QByteArray out;
    out.reserve(typed.size() + 16);
    // Code points, not UTF-16 units, so a character written as a surrogate pair is encoded as one.
    for (const char32_t c : typed.toUcs4()) {
        switch (c) {
        case '&':
            out += "&amp;";
            continue;
        case '<':
            out += "&lt;";
            continue;
        case '>':
            out += "&gt;";
            continue;
        case '\n':
            out += "\r\n";
            continue;
        case '\r':
            // A typed CR LF thus yields one CR LF, not two.
            continue; // a break is written once, as CR LF
        case 0x1A:
            out += ' ';
            continue;
        default:
            break;
        }
        // Empty bytes mean the code page cannot hold the character.
        const QByteArray bytes = writer.encode(c);
        // In a multi-byte code page, one byte of a character can equal a command or field mark, so
        // the whole character is written as a reference.
        const bool reserved = bytes.contains(net::kCmdStart) || bytes.contains(net::kFieldSep) ||
                              bytes.contains(char(0xA9)) || bytes.contains(char(0xAE)) ||
                              bytes.contains(char(0x1A));
        if (bytes.isEmpty() || reserved)
            out += "&#" + QByteArray::number(quint32(c)) + ';';
        else
            out += bytes;
    }
    return out;
}

QByteArray composeMessage(const QString& typed, const TextStyle& style, bool connected,
                          const char* codePage) {
    // Nothing goes out for empty text, one to three bare line breaks, or a dropped connection.
    if (typed.isEmpty() || typed == "\n" || typed == "\n\n" || typed == "\n\n\n" || !connected) return {};
    QByteArray text = trimMessage(typedTextToHtml(cutTypedText(typed), codePage));
    // Text can be empty here, for example when the typed text was only a lone CR, which writes
    // nothing.
    if (text.isEmpty()) return {};
    for (const char* scheme : {"http://", "ftp://", "mailto:"})
        text = makeLinks(text, scheme);
    return formatMessageHtml(text, style);
}

} // namespace korvex::chat
