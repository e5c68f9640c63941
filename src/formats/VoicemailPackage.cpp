#include "formats/VoicemailPackage.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

namespace korvex::formats {

namespace {
constexpr int kSenderAt = 0;
constexpr int kSubjectAt = 34;
constexpr int kLowSizeAt = 155;
constexpr int kHighSizeAt = 159;
constexpr int kLengthAt = 163;
constexpr int kRecipientCountAt = 167;
constexpr qint64 kCopyBlock = 32768;

void putName(QByteArray& out, int at, const QByteArray& text, int maxLength) {
    const QByteArray cut = text.left(maxLength);
    out[at] = char(cut.size());
    out.replace(at + 1, cut.size(), cut);
}

// A length byte and its characters; nullopt when the length byte claims more than the field holds.
std::optional<QByteArray> getName(QByteArrayView bytes, qsizetype at, int maxLength) {
    const int length = quint8(bytes[at]);
    if (length > maxLength) return std::nullopt;
    return bytes.sliced(at + 1, length).toByteArray();
}

qint32 getInt(QByteArrayView bytes, qsizetype at) {
    return qFromLittleEndian<qint32>(bytes.data() + at);
}

bool fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

bool appendFile(QSaveFile& out, const QString& path, QString* error) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return fail(error, "cannot read " + path + ": " + in.errorString());
    QByteArray block;
    while (!in.atEnd()) {
        block = in.read(kCopyBlock);
        if (block.isEmpty() && in.error() != QFileDevice::NoError)
            return fail(error, "cannot read " + path + ": " + in.errorString());
        if (out.write(block) != block.size())
            return fail(error, "cannot write the package: " + out.errorString());
    }
    return true;
}

qint64 sizeOf(const QString& path) {
    if (path.isEmpty()) return 0;
    QFile f(path);
    return f.exists() ? f.size() : 0;
}
} // namespace

bool writeVoicemailPackage(const QString& packagePath, VoicemailPackageHeader header, const QString& lowFile,
                           const QString& highFile, QString* error) {
    header.lowSize = sizeOf(lowFile);
    header.highSize = sizeOf(highFile);
    // The header holds 32-bit sizes; four minutes of either quality are a small fraction of that.
    if (header.lowSize > INT32_MAX || header.highSize > INT32_MAX)
        return fail(error, "the recording is too large for a voicemail");
    QByteArray head(kPackageHeaderSize, '\0');
    putName(head, kSenderAt, header.sender, kPackageNameLength);
    putName(head, kSubjectAt, header.subject, kPackageSubjectLength);
    qToLittleEndian<qint32>(qint32(header.lowSize), head.data() + kLowSizeAt);
    qToLittleEndian<qint32>(qint32(header.highSize), head.data() + kHighSizeAt);
    qToLittleEndian<qint32>(header.lengthSeconds, head.data() + kLengthAt);
    qToLittleEndian<qint32>(qint32(header.recipients.size()), head.data() + kRecipientCountAt);
    for (const QByteArray& name : header.recipients) {
        QByteArray record(kPackageRecipientSize, '\0');
        putName(record, 0, name, kPackageNameLength);
        head += record;
    }
    QSaveFile out(packagePath);
    if (!out.open(QIODevice::WriteOnly))
        return fail(error, "cannot create " + packagePath + ": " + out.errorString());
    if (out.write(head) != head.size()) return fail(error, "cannot write the package: " + out.errorString());
    if (header.lowSize > 0 && !appendFile(out, lowFile, error)) return false;
    if (header.highSize > 0 && !appendFile(out, highFile, error)) return false;
    if (!out.commit()) return fail(error, "cannot write the package: " + out.errorString());
    return true;
}

std::optional<VoicemailPackageHeader> parseVoicemailPackage(QByteArrayView bytes, qint64 fileSize,
                                                            QString* error, int maxRecipients) {
    auto refuse = [error](const QString& why) -> std::optional<VoicemailPackageHeader> {
        fail(error, why);
        return std::nullopt;
    };
    if (bytes.size() < kPackageHeaderSize || fileSize < kPackageHeaderSize)
        return refuse("shorter than a voicemail header");
    VoicemailPackageHeader h;
    const auto sender = getName(bytes, kSenderAt, kPackageNameLength);
    const auto subject = getName(bytes, kSubjectAt, kPackageSubjectLength);
    if (!sender || !subject) return refuse("a name or the subject is longer than its field");
    h.sender = *sender;
    h.subject = *subject;
    const qint32 low = getInt(bytes, kLowSizeAt);
    const qint32 high = getInt(bytes, kHighSizeAt);
    const qint32 count = getInt(bytes, kRecipientCountAt);
    h.lengthSeconds = getInt(bytes, kLengthAt);
    if (low < 0 || high < 0) return refuse("negative audio size");
    if (qint64(low) + high == 0) return refuse("no audio");
    if (count < 1 || count > maxRecipients)
        return refuse(QString("recipient count %1 out of range").arg(count));
    h.lowSize = low;
    h.highSize = high;
    const qint64 recordsEnd = kPackageHeaderSize + qint64(kPackageRecipientSize) * count;
    if (recordsEnd + h.lowSize + h.highSize != fileSize) return refuse("the sizes do not add up to the file");
    if (bytes.size() < recordsEnd) return refuse("recipient records cut short");
    h.recipients.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        const auto name =
            getName(bytes, kPackageHeaderSize + qsizetype(i) * kPackageRecipientSize, kPackageNameLength);
        if (!name) return refuse("a recipient name is longer than its field");
        h.recipients.append(*name);
    }
    return h;
}

std::optional<VoicemailPackageHeader> readVoicemailPackage(const QString& packagePath, QString* error) {
    QFile f(packagePath);
    if (!f.open(QIODevice::ReadOnly)) {
        fail(error, "cannot open " + packagePath + ": " + f.errorString());
        return std::nullopt;
    }
    const QByteArray head = f.read(kPackageHeaderSize);
    if (head.size() < kPackageHeaderSize) {
        fail(error, "shorter than a voicemail header");
        return std::nullopt;
    }
    // Read the records only once the count is known to be sane.
    const qint32 count = getInt(head, kRecipientCountAt);
    QByteArray bytes = head;
    if (count >= 1 && count <= kPackageMaxRecipients) bytes += f.read(qint64(kPackageRecipientSize) * count);
    return parseVoicemailPackage(bytes, f.size(), error);
}

QList<QByteArray> splitRecipients(const QByteArray& text) {
    // Blanks inside names survive the split as backquotes: the comma-list splitter would otherwise treat them
    // as separators too.
    QByteArray swapped = text;
    swapped.replace(' ', '`');
    QList<QByteArray> parts;
    QByteArray current;
    bool quoted = false;
    for (const char c : swapped) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            parts.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.append(current);
    QList<QByteArray> names;
    for (QByteArray& p : parts) {
        p.replace('`', ' ');
        p = p.trimmed();
        if (!p.isEmpty()) names.append(p);
    }
    return names;
}

QString voicemailPackagePath(const QString& folder, const QByteArray& nick, const QDateTime& now) {
    // Milliseconds with at least two digits: "05", "123".
    const QString base = folder + "/vm~" + QString::fromLatin1(nick) + "~" + now.toString("yyyyMMddhhmmss") +
                         QString::number(now.time().msec()).rightJustified(2, '0');
    QString path = base;
    for (int n = 1; QFile::exists(path); ++n)
        path = base + "_" + QString::number(n);
    return path;
}

} // namespace korvex::formats
