/*
 * Frames protocol commands as a start byte, a name and separator-terminated fields, and parses
 * them back out. scanCommand is the shared parser: nextCommand erases what it scanned, while
 * CommandReader only advances a position over a text it holds by reference, so that text must
 * outlive the reader. Separate escapers keep reserved bytes out of field contents: escapeField and
 * unescapeField for free text, escapeChunk and unescapeChunk for binary data, stripMarks for typed
 * text.
 */
#include "Command.h"

namespace korvex::net {

namespace {
const QByteArray escapedCmdStart = QByteArrayLiteral("\xA9\xAE\xB1\xB5");
const QByteArray escapedFieldSep = QByteArrayLiteral("\xA7\xA4\xB0\xAC");
const QByteArray empty;

// One command starting the scan at pos. Returns the position after it: the next kCmdStart or the end.
bool scanCommand(const QByteArray& text, qsizetype& pos, ParsedCommand& cmd) {
    // Cleared first because callers reuse one ParsedCommand across calls, and a field the new
    // command lacks must read empty.
    cmd.name.clear();
    for (auto& f : cmd.fields) f.clear();

    const qsizetype size = text.size();
    const char* d = text.constData();
    const char* start = static_cast<const char*>(memchr(d + pos, kCmdStart, size_t(size - pos)));
    // With no start byte left, pos goes to the end, so nextCommand discards the whole remaining
    // text as holding no command.
    if (!start) {
        pos = size;
        return false;
    }
    qsizetype i = start - d + 1;
    int field = -1; // -1: in the name
    qsizetype runStart = i;
    // Appends the bytes since the last separator to the name or to the current field; bytes meant
    // for fields past the 51st are dropped.
    auto flush = [&](qsizetype end) {
        if (end == runStart) return;
        if (field < 0)
            cmd.name.append(d + runStart, end - runStart);
        else if (field < kCommandFieldCount)
            cmd.fields[size_t(field)].append(d + runStart, end - runStart);
    };
    for (; i < size; ++i) {
        const char c = d[i];
        // A following start byte ends this command even without a trailing separator; it is left
        // for the next scan.
        if (c == kCmdStart) break;
        if (c == kFieldSep) {
            flush(i);
            ++field;
            runStart = i + 1;
        }
    }
    // Keeps a final run with no separator after it: in name, sep, a, sep, b the "b" still becomes
    // field 2.
    flush(i);
    pos = i;
    return true;
}
} // namespace

const QByteArray& ParsedCommand::field(int number) const {
    return number >= 1 && number <= kCommandFieldCount ? fields[size_t(number - 1)] : empty;
}

QByteArray makeCommand(const QByteArray& name, std::initializer_list<QByteArray> fields) {
    return makeCommand(name, fields.begin(), qsizetype(fields.size()));
}

QByteArray makeCommand(const QByteArray& name, const QByteArray* fields, qsizetype count) {
    qsizetype size = name.size() + 2;
    for (qsizetype i = 0; i < count; ++i) size += fields[i].size() + 1;
    QByteArray text;
    text.reserve(size);
    text.append(kCmdStart).append(name).append(kFieldSep);
    for (qsizetype i = 0; i < count; ++i) text.append(fields[i]).append(kFieldSep);
    return text;
}

bool nextCommand(QByteArray& text, ParsedCommand& cmd) {
    qsizetype pos = 0;
    const bool found = scanCommand(text, pos, cmd);
    text.remove(0, pos);
    return found;
}

bool CommandReader::next(ParsedCommand& cmd) {
    return scanCommand(m_text, m_pos, cmd);
}

QByteArray replaceAll(const QByteArray& pattern, const QByteArray& replacement, const QByteArray& text) {
    // An empty pattern would match at the same position forever without advancing, so the text is
    // returned unchanged.
    if (pattern.isEmpty()) return text;
    qsizetype from = text.indexOf(pattern);
    if (from < 0) return text;
    QByteArray out;
    out.reserve(text.size() + replacement.size());
    qsizetype last = 0;
    // Each search resumes after a whole match: replacing "aa" with "a" in "aaaa" gives "aa".
    for (; from >= 0; from = text.indexOf(pattern, last)) {
        out.append(text.constData() + last, from - last).append(replacement);
        last = from + pattern.size();
    }
    out.append(text.constData() + last, text.size() - last);
    return out;
}

QByteArray escapeField(const QByteArray& text) {
    return replaceAll(QByteArray(1, kFieldSep), escapedFieldSep,
                      replaceAll(QByteArray(1, kCmdStart), escapedCmdStart, text));
}

QByteArray unescapeField(const QByteArray& text) {
    return replaceAll(escapedFieldSep, QByteArray(1, kFieldSep),
                      replaceAll(escapedCmdStart, QByteArray(1, kCmdStart), text));
}

QByteArray stripMarks(const QByteArray& text) {
    // Removing "®" never changes which "©" are removed, so one pass with two budgets does both steps.
    QByteArray out(text.size(), Qt::Uninitialized);
    char* o = out.data();
    // Each budget counts only its own mark, so up to 1000 of each are removed and any beyond stay;
    // 1001 "®" leave one.
    int registered = 0, copyright = 0;
    for (const char c : text) {
        if (c == char(0xAE) && registered < 1000) {
            ++registered;
        } else if (c == char(0xA9) && copyright < 1000) {
            ++copyright;
        } else {
            *o++ = c;
        }
    }
    out.truncate(o - out.constData());
    return out;
}

QByteArray escapeChunk(const QByteArray& data) {
    constexpr char Esc = char(0xDA);
    // In the worst case every byte becomes a pair, so twice the input size is always enough before
    // truncating.
    QByteArray out(data.size() * 2, Qt::Uninitialized);
    char* o = out.data();
    for (const char c : data) {
        switch (c) {
        case Esc: *o++ = Esc, *o++ = Esc; break;
        case kCmdStart: *o++ = Esc, *o++ = char(0xDB); break;
        case kFieldSep: *o++ = Esc, *o++ = char(0xDC); break;
        default: *o++ = c;
        }
    }
    out.truncate(o - out.constData());
    return out;
}

QByteArray unescapeChunk(const QByteArray& data) {
    constexpr char Esc = char(0xDA);
    QByteArray out;
    out.reserve(data.size());
    const qsizetype size = data.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        // A lone escape byte at the very end has no pair and is kept as it is.
        if (c != Esc || i + 1 == size) {
            out.append(c);
            continue;
        }
        // ++i consumes the second byte of the pair, so the loop's own increment moves past it.
        switch (data[++i]) {
        case Esc: out.append(Esc); break;
        case char(0xDB): out.append(kCmdStart); break;
        case char(0xDC): out.append(kFieldSep); break;
        default: out.append('?');
        }
    }
    return out;
}

} // namespace korvex::net
