/*
 * Turns smiley codes in message HTML into picture tags. The SmileyTable constructor lists the
 * images folder once and reads each "Smile<n>.dat", whose first line is the code and second line
 * the hint. It then adds built-in codes and prepares one img tag per number, pointing at the local
 * GIF or, when there is none, at the web host. expandSmileys walks the HTML, copying tags and
 * character references untouched and replacing "|n|" codes and text codes with the prepared tags.
 */
#include "chat/Smileys.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <algorithm>

namespace korvex::chat {

namespace {

// "|n|" at pos, n = 1..133: the picture number, else 0.
int pictureCodeAt(const QByteArray& text, qsizetype pos) {
    int n = 0;
    qsizetype i = pos + 1;
    // At most four digits are read: "|12|" gives 12, while "|0|", "|134|" and "|12345|" give 0,
    // the last because its fifth character is a digit rather than '|'.
    for (; i < text.size() && i <= pos + 4 && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10 + (text[i] - '0');
    const bool closed = i > pos + 1 && i < text.size() && text[i] == '|';
    return closed && n >= 1 && n <= SmileyTable::kPictureCount ? n : 0;
}

QList<QByteArray> readLines(const QString& path, int count) {
    QFile file(path);
    QList<QByteArray> lines;
    if (!file.open(QIODevice::ReadOnly)) return lines;
    // Stops after count lines or at end of file; a file that cannot be opened yields an empty
    // list, and CR and LF are stripped so both line endings read alike.
    while (lines.size() < count && !file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        lines << line;
    }
    return lines;
}

} // namespace

SmileyTable::SmileyTable(const QString& imagesDir, const QByteArray& webHost)
    : m_imagesDir(imagesDir), m_webHost(webHost) {
    for (const QString& name : QDir(imagesDir).entryList(QDir::Files))
        m_filesByLowerName.insert(name.toLower(), name);

    for (int n = 1; n <= kPictureCount; ++n) {
        const QString dat = m_filesByLowerName.value(QStringLiteral("smile%1.dat").arg(n));
        if (dat.isEmpty()) continue;
        const QList<QByteArray> lines = readLines(QDir(imagesDir).filePath(dat), 2);
        // An empty first line adds no code, because an empty code would match at every position of
        // the text.
        if (!lines.isEmpty() && !lines[0].isEmpty()) m_codes.append({lines[0], n});
        if (lines.size() > 1) m_hints.insert(n, lines[1]);
    }
    m_codes.append({":D", 6});
    m_codes.append({":-)", 3});
    m_codes.append({":-(", 31});
    m_codes.append({":p", 130});
    m_codes.append({":-p", 130});
    // Longest codes come first, so ":-)" is tried before any shorter code that is its prefix.
    // stable_sort keeps folder codes ahead of built-in codes of the same length, so a .dat file
    // that uses ":D" takes that code.
    std::stable_sort(m_codes.begin(), m_codes.end(),
                     [](const SmileyCode& a, const SmileyCode& b) { return a.code.size() > b.code.size(); });

    // Slot 0 stays empty, so m_tags is indexed directly by picture number.
    m_tags.resize(kPictureCount + 1);
    for (int n = 1; n <= kPictureCount; ++n) {
        const QString gif = m_filesByLowerName.value(QStringLiteral("smile%1.gif").arg(n));
        const QByteArray src = gif.isEmpty()
                                   ? "http://" + m_webHost + "/smiles/Smile" + QByteArray::number(n) + ".gif"
                                   : QUrl::fromLocalFile(QDir(imagesDir).filePath(gif)).toEncoded();
        m_tags[n] = "<img src=\"" + src + "\">";
    }
}

QByteArray SmileyTable::imageTag(int picture) const {
    return picture >= 1 && picture <= kPictureCount ? m_tags[picture] : QByteArray();
}

namespace {

// Length of the character reference ("&#26085;", "&#x1F600;", "&amp;") starting at i, 0 when none does.
qsizetype referenceLength(const QByteArray& html, qsizetype i) {
    const qsizetype size = html.size();
    qsizetype j = i + 1;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto isHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (j < size && html[j] == '#') {
        ++j;
        if (j < size && (html[j] == 'x' || html[j] == 'X')) {
            ++j;
            const qsizetype start = j;
            // At most 8 digits or 10 letters are taken, so a lone '&' looks only a few bytes
            // ahead.
            while (j < size && j - start < 8 && isHex(html[j]))
                ++j;
            if (j == start) return 0;
        } else {
            const qsizetype start = j;
            while (j < size && j - start < 8 && isDigit(html[j]))
                ++j;
            if (j == start) return 0;
        }
    } else {
        const qsizetype start = j;
        while (j < size && j - start < 10 && isLetter(html[j]))
            ++j;
        if (j == start) return 0;
    }
    // "&amp;" gives 5 and "&#x1F600;" gives 9; without the closing ';' the result is 0 and the '&'
    // is treated as ordinary text.
    return j < size && html[j] == ';' ? j + 1 - i : 0;
}

} // namespace

QByteArray SmileyTable::expandSmileys(const QByteArray& html) const {
    // Codes are replaced in the text between tags only: a code such as ":/" must not rewrite the "file:///"
    // of a picture inserted a moment before, nor the address of a link; nor does ";)" take the end of
    // "&lt;)".
    QByteArray out;
    out.reserve(html.size() + 64);
    const qsizetype size = html.size();
    for (qsizetype i = 0; i < size;) {
        if (html[i] == '<') {
            qsizetype end = html.indexOf('>', i);
            // A '<' with no '>' after it copies the rest of the HTML unchanged.
            end = end < 0 ? size : end + 1;
            out.append(html.constData() + i, end - i);
            i = end;
            continue;
        }
        if (html[i] == '&') {
            // A character reference is one character of the text: no code starts or ends inside it.
            if (const qsizetype n = referenceLength(html, i)) {
                out.append(html.constData() + i, n);
                i += n;
                continue;
            }
        }
        if (html[i] == '|') {
            if (const int n = pictureCodeAt(html, i)) {
                out += m_tags[n];
                // Only digits lie between the bars, so the next '|' after the opening one is the
                // closing bar that pictureCodeAt checked.
                i = html.indexOf('|', i + 1) + 1;
                continue;
            }
        }
        const SmileyCode* match = nullptr;
        for (const SmileyCode& c : m_codes) // longest first
            if (QByteArrayView(html).sliced(i).startsWith(c.code)) {
                match = &c;
                break;
            }
        if (match) {
            out += m_tags[match->picture];
            i += match->code.size();
        } else {
            out += html[i++];
        }
    }
    return out;
}

} // namespace korvex::chat
