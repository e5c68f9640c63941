/*
 * Reduces a line's stored HTML, still in the wire's byte encoding, to searchable plain text and to
 * the list of its picture sources. Both scan the bytes with one tag scanner that skips quoted
 * attribute values. For plain text, undecoded text bytes collect in a run, which is converted
 * through the ANSI code page only when a tag or reference interrupts it; references are decoded on
 * their own.
 */
#include "history/HtmlText.h"

#include "session/ClientContext.h"

#include <QHash>
#include <cctype>

namespace korvex::history {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The named references the program's own markup and a typed line can hold; others stay as written.
QString namedReference(const QByteArray& name) {
    // The lookup ignores case, so "&AMP;" decodes as "&". An unknown name gives an empty string,
    // which the caller treats as no reference.
    static const QHash<QByteArray, QString> names = {
        {"amp", QStringLiteral("&")},  {"lt", QStringLiteral("<")},   {"gt", QStringLiteral(">")},
        {"quot", QStringLiteral("\"")}, {"apos", QStringLiteral("'")}, {"nbsp", QStringLiteral(" ")},
        {"copy", QStringLiteral("\u00A9")}, {"reg", QStringLiteral("\u00AE")},
    };
    return names.value(name.toLower());
}

// Decodes the reference starting at html[i] == '&'; returns the characters and moves i past it, or an empty
// string (i unchanged) when there is no valid reference.
QString reference(const QByteArray& html, qsizetype& i) {
    const qsizetype semi = html.indexOf(';', i + 1);
    // More than ten bytes from '&' to ';' is not a reference; this stops a lone '&' in prose from
    // swallowing text up to a distant semicolon.
    if (semi < 0 || semi - i > 10) return {};
    const QByteArray body = html.mid(i + 1, semi - i - 1);
    QString out;
    if (body.startsWith('#')) {
        bool ok = false;
        const uint code = body.size() > 1 && (body[1] == 'x' || body[1] == 'X') ? body.mid(2).toUInt(&ok, 16)
                                                                               : body.mid(1).toUInt(&ok, 10);
        // Zero, values past U+10FFFF and surrogate halves are refused, so "&#xD800;" stays as
        // written, while "&#x41;" gives "A".
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
        const char32_t c = code;
        out = QString::fromUcs4(&c, 1);
    } else {
        out = namedReference(body);
    }
    if (!out.isEmpty()) i = semi + 1;
    return out;
}

// The end of the tag starting at html[i] == '<' (the index of its '>'), skipping quoted attribute values; -1
// when the tag does not end.
qsizetype tagEnd(const QByteArray& html, qsizetype i) {
    char quote = 0;
    for (qsizetype j = i + 1; j < html.size(); ++j) {
        const char c = html[j];
        // Inside quotes a '>' is part of the value: in <img alt="a>b"> the tag ends at the last
        // '>'.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return j;
        }
    }
    return -1;
}

QByteArray tagName(const QByteArray& tag) {
    qsizetype i = 1;
    if (i < tag.size() && tag[i] == '/') ++i;
    const qsizetype start = i;
    while (i < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[i])))) ++i;
    return tag.mid(start, i - start).toLower();
}

// The value of attribute name in a tag's text.
QByteArray attribute(const QByteArray& tag, const QByteArray& name) {
    const QByteArray lower = tag.toLower();
    qsizetype at = 0;
    while ((at = lower.indexOf(name, at)) >= 0) {
        // The match must follow white space, so "data-src" or "xsrc" do not count as "src". A name
        // that is not followed by '=' moves the search on.
        const bool startsWord = at > 0 && isSpace(lower[at - 1]);
        qsizetype j = at + name.size();
        while (j < tag.size() && isSpace(tag[j])) ++j;
        if (!startsWord || j >= tag.size() || tag[j] != '=') {
            at += name.size();
            continue;
        }
        ++j;
        while (j < tag.size() && isSpace(tag[j])) ++j;
        if (j >= tag.size()) return {};
        if (tag[j] == '"' || tag[j] == '\'') {
            const qsizetype end = tag.indexOf(tag[j], j + 1);
            return end < 0 ? QByteArray() : tag.mid(j + 1, end - j - 1);
        }
        qsizetype end = j;
        while (end < tag.size() && !isSpace(tag[end]) && tag[end] != '>') ++end;
        return tag.mid(j, end - j);
    }
    return {};
}

bool breaksText(const QByteArray& name) {
    static const QList<QByteArray> blocks = {"br", "p", "div", "li", "tr", "td", "hr", "h1", "h2", "h3"};
    return blocks.contains(name);
}

} // namespace

QString plainTextOfHtml(const QByteArray& html) {
    QString out;
    QByteArray run; // text bytes not yet decoded
    bool hidden = false; // inside <script> or <style>: never shown, never indexed
    auto flush = [&] {
        if (!run.isEmpty() && !hidden) out += session::fromAnsi(run);
        run.clear();
    };
    for (qsizetype i = 0; i < html.size();) {
        const char c = html[i];
        if (c == '<') {
            const qsizetype end = tagEnd(html, i);
            if (end < 0) break; // an unfinished tag shows nothing
            flush();
            const QByteArray tag = html.mid(i, end - i + 1);
            const QByteArray name = tagName(tag);
            // An opening script or style tag hides text until a closing tag. One flag serves both
            // tags, so a closing style also ends hiding that a script began.
            if (name == "script" || name == "style") hidden = tag.size() > 1 && tag[1] != '/';
            // Block tags add a space, so words on either side of <br> do not run together.
            if (breaksText(name)) out += u' ';
            i = end + 1;
        } else if (c == '&') {
            flush();
            const QString decoded = reference(html, i);
            // An '&' that starts no valid reference is kept as text, and the scan goes on after
            // it; a decoded reference inside hidden text is dropped.
            if (decoded.isEmpty()) {
                run += '&';
                ++i;
            } else if (!hidden) {
                out += decoded;
            }
        } else {
            run += c;
            ++i;
        }
    }
    flush();
    // simplified trims both ends and turns each run of white space into one space, so "<p>a</p>
    // <p>b</p>" gives "a b".
    return out.simplified();
}

QStringList pictureSources(const QByteArray& html) {
    QStringList sources;
    // After a tag the search resumes past its '>', so a '<' inside a quoted attribute value is not
    // taken as a new tag.
    for (qsizetype i = html.indexOf('<'); i >= 0; i = html.indexOf('<', i + 1)) {
        const qsizetype end = tagEnd(html, i);
        if (end < 0) break;
        const QByteArray tag = html.mid(i, end - i + 1);
        if (tagName(tag) == "img") {
            const QByteArray src = attribute(tag, "src");
            if (!src.isEmpty()) sources << session::fromAnsi(src);
        }
        i = end;
    }
    return sources;
}

} // namespace korvex::history
