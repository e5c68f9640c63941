/*
 * Reads and rewrites the reverb preset INI text. Each preset is a section named "Reverb." plus its
 * name. It holds MaxDelay, InputGain, InputPan, OutputGain, FeedBack and Filter, then numbered
 * Delay/Gain pairs. The static text functions (listIn, loadFrom, saveInto, deleteFrom) work on the
 * whole file contents in memory. The file-backed methods read the file, apply one of them and
 * write the result back through QSaveFile. Section and key names match case-insensitively. Reading
 * accepts LF or CR LF, while writing ends every line with CR LF.
 */
#include "voice/ReverbPresets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

namespace korvex::voice {

namespace {

// The start of every preset section name, compared case-insensitively.
const QByteArray prefix = QByteArrayLiteral("Reverb.");
const QByteArray eol = QByteArrayLiteral("\r\n");

struct DefaultPreset {
    const char* name;
    int feedBack;
    std::vector<std::pair<int, int>> taps; // gain INT_MIN: the tap has no gain line
    // Written as given, so a default keeps its own text for this value instead of a formatted
    // number.
    const char* inputPan = "0";
};
// Marks a tap written without a gain line; parseSection reads such a tap back as gain 0.
constexpr int kNoGain = INT32_MIN;

const std::vector<DefaultPreset>& defaults() {
    static const std::vector<DefaultPreset> list = {
        {"Distance Echo", 75, {{160, 30}, {300, 50}}},
        {"Air Duct Reverb", 60, {{20, 18}, {40, -48}, {50, 58}, {90, 13}}},
        {"Alien 1", 47, {{10, 47}, {28, -27}, {55, 42}}},
        {"Alien 2", 47, {{10, 47}, {28, -27}, {55, 42}, {14, 47}, {12, 16}}},
        {"Bass Bost", 0, {{0, 60}}},
        {"Heavy Bass Boost", -10, {{0, 150}}},
        {"Cathedral 1", -47, {{100, 16}, {150, -20}, {200, 36}, {250, -20}, {300, -24}}},
        {"Cathedral 2",
         24,
         {{100, 17}, {150, -24}, {200, 27}, {250, -20}, {300, -24}, {400, 16}, {500, -13}, {700, 6}}},
        {"Simple Echo", 0, {{150, 63}}},
        {"Long Echo", 50, {{350, -50}}},
        {"Alpia Echo", 0, {{750, 62}}},
        {"Strange FeedBack 1", 63, {{10, -66}, {11, 75}}},
        {"Strange FeedBack 2", 55, {{10, -56}, {11, 63}, {12, -40}}},
        {"Strange FeedBack 3", 62, {{15, -66}, {16, 64}}},
        {"FeedBack Overload", 78, {{100, 39}, {150, kNoGain}, {200, 42}, {250, -23}}},
        {"Hagel",
         31,
         {{50, 20}, {70, -8}, {100, 14}, {120, -6}, {140, 22}, {150, -5}, {160, 16}, {170, -2}},
         "01"},
        {"Hall Reverb", 30, {{100, -15}, {120, 30}, {140, -35}, {175, 30}, {200, 20}}},
        {"Hall Reverb Big", 86, {{42, 16}, {79, -19}, {107, 24}, {157, -27}, {163, -28}}},
        {"Very Big Hall", 40, {{20, 42}, {20, -36}, {49, 31}, {160, 34}, {980, 16}}},
        {"Metallic Reverb", 60, {{30, 30}, {40, -25}, {50, 25}, {80, 25}}},
        {"Reverb 1", 13, {{50, -70}, {75, 31}, {100, 40}}},
        {"Reverb 2", -16, {{50, -70}, {75, 31}, {100, 40}, {25, 13}, {90, -16}}},
        {"Room Reverb", 35, {{5, 20}, {20, -30}, {30, -20}, {40, 40}}},
        {"Big Room", 16, {{40, -17}, {60, 8}, {100, 3}, {140, 33}, {160, 27}, {170, 31}}},
    };
    return list;
}

QByteArray num(int v) {
    return QByteArray::number(v);
}

bool isSectionLine(QByteArrayView trimmed) {
    return trimmed.startsWith('[') && trimmed.endsWith(']');
}

QByteArrayView sectionOf(QByteArrayView trimmed) {
    // Drops the brackets and surrounding blanks: "[ Reverb.Hall ]" gives "Reverb.Hall".
    return trimmed.sliced(1, trimmed.size() - 2).trimmed();
}

bool sameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

int toInt(const QByteArray& v, int fallback) {
    bool ok = false;
    // Text that is not a whole integer, empty included, leaves the field's current value.
    const int n = v.trimmed().toInt(&ok);
    return ok ? n : fallback;
}

// [first, last) line range of the section (header included); first == -1 when absent.
std::pair<int, int> findSection(const QList<QByteArray>& lines, const QByteArray& section) {
    int first = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray t = lines[i].trimmed();
        if (!isSectionLine(t)) continue;
        // The range ends at the next section line of any name, so a later duplicate of the same
        // name stays outside it.
        if (first >= 0) return {first, i};
        if (sameName(sectionOf(t), section)) first = i;
    }
    return {first, int(lines.size())};
}

// Lines without their ends; a last line end does not start another line. Read as written: LF or CR LF.
QList<QByteArray> splitLines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    // "a\nb\n" gives two lines, not three; "a\nb" gives the same two.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    return lines;
}

// The lines splitLines gives, as views into the text; reading a preset needs no copy of every line.
template <typename F> void forEachLine(const QByteArray& text, F&& f) {
    // f returns false to stop early; a text without a final newline still yields its last line.
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf('\n', at);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        if (end < 0) end = text.size();
        QByteArrayView line(text.constData() + at, end - at);
        if (line.endsWith('\r')) line.chop(1);
        if (!f(line)) return;
        at = next;
    }
}

QByteArray joinLines(const QList<QByteArray>& lines) {
    qsizetype size = 0;
    for (const QByteArray& l : lines)
        size += l.size() + eol.size();
    QByteArray text;
    // Sizes the result once, so the appends below do not reallocate.
    text.reserve(size);
    for (const QByteArray& l : lines)
        text.append(l).append(eol);
    return text;
}

} // namespace

ReverbPresetFile::ReverbPresetFile(QString path) : m_path(std::move(path)) {}

QString ReverbPresetFile::pathIn(const QString& programDir) {
    return QDir(programDir).filePath(QStringLiteral("Data/Reverb.ini"));
}

bool ReverbPresetFile::exists() const {
    return QFileInfo(m_path).isFile();
}

QByteArray ReverbPresetFile::sectionName(const QByteArray& name) {
    QByteArray n = name.trimmed();
    // Strips a leading prefix in any case, so "reverb.Hall" and "Hall" both give "Reverb.Hall".
    if (n.size() >= prefix.size() && sameName(n.left(prefix.size()), prefix)) n = n.mid(prefix.size());
    return prefix + n;
}

QList<QByteArray> ReverbPresetFile::formatSection(const QByteArray& section, const ReverbPreset& p,
                                                  const QByteArray& inputPanText) {
    QList<QByteArray> out;
    // Keys are always written in this order, with taps numbered from 0; an empty inputPanText
    // writes the number.
    out << "[" + section + "]"
        << "MaxDelay=" + num(p.maxDelay) << "InputGain=" + num(p.inputGain)
        << "InputPan=" + (inputPanText.isEmpty() ? num(p.inputPan) : inputPanText)
        << "OutputGain=" + num(p.outputGain) << "FeedBack=" + num(p.feedBack) << "Filter=" + num(p.filter);
    for (std::size_t i = 0; i < p.taps.size(); ++i) {
        out << "Delay" + num(int(i)) + "=" + num(p.taps[i].delayMs);
        out << "Gain" + num(int(i)) + "=" + num(p.taps[i].gainPercent);
    }
    return out;
}

QByteArray ReverbPresetFile::defaultContents() {
    QByteArray text;
    bool first = true;
    for (const DefaultPreset& d : defaults()) {
        // A blank line separates the sections; none follows the last one.
        if (!first) text += eol;
        first = false;
        ReverbPreset p;
        p.feedBack = d.feedBack;
        // The default ReverbPreset has no taps, so this gives the header and level lines only. The
        // taps are added below, where a tap can omit its Gain line.
        QList<QByteArray> lines = formatSection(prefix + d.name, p, d.inputPan);
        for (std::size_t i = 0; i < d.taps.size(); ++i) {
            lines << "Delay" + num(int(i)) + "=" + num(d.taps[i].first);
            if (d.taps[i].second != kNoGain) lines << "Gain" + num(int(i)) + "=" + num(d.taps[i].second);
        }
        for (const QByteArray& l : lines)
            text += l + eol;
    }
    return text;
}

bool ReverbPresetFile::writeDefaults(QString* error) const {
    return write(defaultContents(), error);
}

QByteArray ReverbPresetFile::read(bool* ok) const {
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (ok) *ok = false;
        return {};
    }
    if (ok) *ok = true;
    // Preset files are small; anything past 1 MiB is not one of ours.
    return f.read(1 << 20);
}

bool ReverbPresetFile::write(const QByteArray& text, QString* error) const {
    // The folder is created first. QSaveFile replaces the target only on commit, so a failed write
    // leaves the old file as it was.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    f.write(text);
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

QList<QByteArray> ReverbPresetFile::list() const {
    return listIn(read());
}

std::optional<ReverbPreset> ReverbPresetFile::load(const QByteArray& name) const {
    return loadFrom(read(), name);
}

bool ReverbPresetFile::save(const QByteArray& name, const ReverbPreset& preset, QString* error) const {
    return write(saveInto(read(), name, preset), error);
}

bool ReverbPresetFile::remove(const QByteArray& name, QString* error) const {
    bool ok = false;
    const QByteArray text = read(&ok);
    // A file that cannot be read has nothing to remove, and this counts as success.
    if (!ok) return true;
    const auto rest = deleteFrom(text, name);
    // A name that is not found leaves nothing to write and also succeeds.
    return !rest || write(*rest, error);
}

QList<QByteArray> ReverbPresetFile::listIn(const QByteArray& text) {
    QList<QByteArray> names;
    forEachLine(text, [&](QByteArrayView l) {
        const QByteArrayView t = l.trimmed();
        if (!isSectionLine(t)) return true;
        const QByteArrayView s = sectionOf(t);
        // Only prefixed sections with at least one character after the prefix are listed;
        // "[Reverb.]" and other sections are skipped.
        if (s.size() > prefix.size() && sameName(s.first(prefix.size()), prefix))
            names << s.sliced(prefix.size()).toByteArray();
        return true;
    });
    return names;
}

ReverbPreset ReverbPresetFile::parseSection(const QList<QByteArray>& lines) {
    QList<std::pair<QByteArray, QByteArray>> kv;
    for (const QByteArray& l : lines) {
        const qsizetype eq = l.indexOf('=');
        // Lines without "=", or starting with it, are skipped; keys are trimmed and lowercased,
        // and values are trimmed later by toInt.
        if (eq <= 0) continue;
        kv.append({l.left(eq).trimmed().toLower(), l.mid(eq + 1)});
    }
    auto value = [&](QByteArrayView key) -> std::optional<QByteArray> {
        // The first line with a key wins over later duplicates.
        for (const auto& [k, v] : kv)
            if (k == key) return v;
        return std::nullopt;
    };
    ReverbPreset p;
    auto get = [&](const char* key, int& field) {
        // An absent or unreadable key keeps the ReverbPreset default.
        if (auto v = value(key)) field = toInt(*v, field);
    };
    get("maxdelay", p.maxDelay);
    get("inputgain", p.inputGain);
    get("inputpan", p.inputPan);
    get("outputgain", p.outputGain);
    get("feedback", p.feedBack);
    get("filter", p.filter);
    // Taps run from Delay0 up to the first missing index; a tap without a gain line has gain 0.
    for (int i = 0; i < 64; ++i) {
        // At most 64 taps are read; "delay63" and "gain63" fit well within 16 bytes.
        char key[16];
        // snprintf returns the length it wrote, which sizes the view over key.
        const auto d = value(QByteArrayView(key, std::snprintf(key, sizeof key, "delay%d", i)));
        if (!d) break;
        ReverbTap t;
        t.delayMs = toInt(*d, 0);
        if (const auto g = value(QByteArrayView(key, std::snprintf(key, sizeof key, "gain%d", i))))
            t.gainPercent = toInt(*g, 0);
        p.taps.push_back(t);
    }
    return p;
}

std::optional<ReverbPreset> ReverbPresetFile::loadFrom(const QByteArray& text, const QByteArray& name) {
    // The first section of that name, up to the next section line (as findSection reads it).
    const QByteArray section = sectionName(name);
    bool found = false;
    QList<QByteArray> body;
    forEachLine(text, [&](QByteArrayView l) {
        const QByteArrayView t = l.trimmed();
        if (isSectionLine(t)) {
            // Stops at the first section line after the match, so a later duplicate is never read.
            if (found) return false;
            // Every section line before the match resets found to whether it is the one wanted.
            found = sameName(sectionOf(t), section);
        } else if (found) {
            body << l.toByteArray();
        }
        return true;
    });
    if (!found) return std::nullopt;
    return parseSection(body);
}

QByteArray ReverbPresetFile::saveInto(const QByteArray& text, const QByteArray& name,
                                      const ReverbPreset& preset) {
    QList<QByteArray> lines = splitLines(text);
    const QByteArray section = sectionName(name);
    QList<QByteArray> body = formatSection(section, preset);
    auto [first, last] = findSection(lines, section);
    if (first < 0) {
        // Adds a blank separator unless the file is empty or already ends with a blank line.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QByteArray();
        lines << body;
    } else {
        // Keep the blank line that separates this section from the next one.
        int end = last;
        while (end > first + 1 && lines[end - 1].trimmed().isEmpty())
            --end;
        if (end < last) body << lines.mid(end, last - end);
        // Replaces the half-open range [first, last) with the new body.
        lines = lines.mid(0, first) + body + lines.mid(last);
    }
    return joinLines(lines);
}

std::optional<QByteArray> ReverbPresetFile::deleteFrom(const QByteArray& text, const QByteArray& name) {
    QList<QByteArray> lines = splitLines(text);
    const auto [first, last] = findSection(lines, sectionName(name));
    if (first < 0) return std::nullopt;
    // Removes the header and every line up to the next section.
    lines = lines.mid(0, first) + lines.mid(last);
    // No blank line left dangling at the end of the file.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return joinLines(lines);
}

} // namespace korvex::voice
