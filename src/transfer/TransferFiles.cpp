/*
 * Supports file transfers: a CRC-32 over a file's first bytes, names announced by a peer turned
 * into local file names, local names turned into code-page bytes for the wire, free paths for new
 * files, and numbers read from wire text. The ICU transliterator used for letters a code page
 * lacks is built on first use and shared by later calls.
 */
#include "transfer/TransferFiles.h"

#include "platform/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <memory>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace korvex::transfer {

namespace {

// Lookup table for the byte-at-a-time CRC in crc32, computed at compile time: entry i is i after
// eight shift-and-conditional-xor steps.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr auto kCrcTable = makeCrcTable();

// Characters a Windows peer cannot have in a file name; the server refuses names with the first three.
bool forbiddenInName(char32_t c) {
    switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        return c < 0x20 || c == 0x7F;
    }
}

// Text in Latin letters as a reader of another script would spell it ("日本" → "ri ben", "Łódź" → "Lodz",
// "ﬁ" → "fi"); what has no such spelling stays as it is.
QString latinLetters(const QString& text) {
    // Made once: compiling the rules takes longer than any one name.
    static const std::unique_ptr<icu::Transliterator> toLatin = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(t) : nullptr;
    }();
    // When ICU cannot create the transliterator, compatibility decomposition is the fallback; it
    // splits ligatures such as "ﬁ" but spells no other script.
    if (!toLatin) return text.normalized(QString::NormalizationForm_KD);
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    toLatin->transliterate(u);
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

// Longest file name we create; far below the 255 bytes of the file systems even in UTF-8.
constexpr qsizetype kMaxNameChars = 120;

} // namespace

std::uint32_t crc32(const char* data, qint64 size, std::uint32_t crc) {
    // Inverting on entry and on exit lets a result be passed back in as crc to continue over the
    // next block, so feeding a buffer in pieces gives the same value as all at once.
    crc = ~crc;
    for (qint64 i = 0; i < size; ++i)
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::optional<std::uint32_t> fileChecksum(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    std::uint32_t crc = 0;
    // Covers at most kChecksumBytes bytes from the start, fewer when the file ends first; a file
    // that cannot be opened or read gives no value.
    qint64 left = kChecksumBytes;
    char block[16384];
    while (left > 0) {
        const qint64 n = f.read(block, std::min<qint64>(left, sizeof block));
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        crc = crc32(block, n, crc);
        left -= n;
    }
    return crc;
}

QString safeFileName(const QString& announced) {
    QString name = announced;
    // Only the part after the last slash or backslash is kept, so any folder parts of the
    // announced name are dropped.
    const qsizetype cut = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    if (cut >= 0) name = name.mid(cut + 1);
    QString clean;
    clean.reserve(name.size());
    for (QChar c : name) {
        // Control characters are dropped rather than replaced with "_".
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control) continue;
        clean += forbiddenInName(c.unicode()) ? QChar('_') : c;
    }
    qsizetype start = 0;
    // For example, "C:\dir\..report?.txt  " keeps "..report?.txt  ", turns "?" into "_", then
    // loses the leading dots and trailing spaces, giving "report_.txt"; a name of only dots and
    // spaces comes out empty.
    while (start < clean.size() && (clean[start] == '.' || clean[start] == '-' || clean[start].isSpace()))
        ++start;
    qsizetype end = clean.size();
    while (end > start && (clean[end - 1] == '.' || clean[end - 1].isSpace()))
        --end;
    clean = clean.mid(start, end - start);
    if (clean.size() > kMaxNameChars) {
        const qsizetype dot = clean.lastIndexOf('.');
        // Cut names keep an extension of up to 16 characters counting the dot, so a 130-character
        // name ending ".txt" becomes its first 116 characters plus ".txt".
        const QString ext = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
        clean = clean.left(kMaxNameChars - ext.size()) + ext;
    }
    return clean;
}

QByteArray wireFileName(const QString& localName, const char* codePage) {
    platform::CodePageWriter writer(codePage);
    const QList<uint> chars = localName.toUcs4();
    // Forbidden characters never count as lacking, so they always become "_" and never join a run.
    const auto lacking = [&](char32_t c) { return !forbiddenInName(c) && writer.encode(c).isEmpty(); };
    QByteArray out;
    for (qsizetype i = 0; i < chars.size();) {
        const char32_t c = chars[i];
        if (!lacking(c)) {
            out += forbiddenInName(c) ? QByteArray("_") : writer.encode(c);
            ++i;
            continue;
        }
        // A run the page lacks is spelled as a whole: some scripts need the neighbouring letters.
        qsizetype end = i;
        while (end < chars.size() && lacking(chars[end]))
            ++end;
        const QString run =
            QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()) + i, end - i);
        for (const char32_t spelled : latinLetters(run).toUcs4()) {
            const QByteArray bytes = forbiddenInName(spelled) ? QByteArray() : writer.encode(spelled);
            // Transliterated characters that the page still cannot encode become "_".
            out += bytes.isEmpty() ? QByteArray("_") : bytes;
        }
        i = end;
    }
    return out;
}

QString unusedPath(const QString& folder, const QString& name) {
    const QDir dir(folder);
    QString path = dir.filePath(name);
    if (!QFileInfo::exists(path)) return path;
    const qsizetype dot = name.lastIndexOf('.');
    // A leading dot does not start an extension: after "a.txt" comes "a (2).txt", and after
    // ".profile" comes ".profile (2)".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        path = dir.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext));
        if (!QFileInfo::exists(path)) return path;
    }
}

std::optional<qint64> wireNumber(const QByteArray& text) {
    const bool negative = text.startsWith('-');
    const qsizetype digits = text.size() - (negative ? 1 : 0);
    // Accepts an optional "-" followed by 1 to 18 digits, so the value fits a qint64 without
    // overflow; "", "-", "+5" and "1 " are refused.
    if (digits < 1 || digits > 18) return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = negative ? 1 : 0; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::uint32_t wireChecksum(const QByteArray& text) {
    const auto n = wireNumber(text);
    // Keeps the low 32 bits, so "-1" gives 0xFFFFFFFF, while text that is not a number gives 0.
    return n ? std::uint32_t(quint64(*n) & 0xFFFFFFFFu) : 0;
}

} // namespace korvex::transfer
