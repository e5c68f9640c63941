#include "formats/FavoritesFiles.h"

#include <QtEndian>
#include <array>

namespace korvex::formats {

namespace {

struct Field {
    const char* name;
    int size;
    QByteArray FavoriteRecord::*member;
};

// The table's fields in their order, with their sizes in bytes.
const std::array<Field, 5> kFields{{
    {"Name", 100, &FavoriteRecord::name},
    {"URL", 250, &FavoriteRecord::url},
    {"Descr", 250, &FavoriteRecord::descr},
    {"Img", 250, &FavoriteRecord::img},
    {"ID", 100, &FavoriteRecord::id},
}};

constexpr int kNameBytes = 8;

// The bytes up to the first 0 byte.
QByteArray untilZero(const char* data, qsizetype size) {
    qsizetype n = 0;
    while (n < size && data[n] != 0)
        ++n;
    return QByteArray(data, n);
}

QByteArray padded(const QByteArray& text, int size) {
    QByteArray out = text.left(size);
    out.append(QByteArray(size - out.size(), '\0'));
    return out;
}

} // namespace

QByteArray serializeFavorites(const QList<FavoriteRecord>& records) {
    QByteArray out;
    char count[4];
    qToLittleEndian<quint32>(quint32(records.size()), count);
    out.append(count, 4);
    out.append(char(kFields.size()));
    for (const Field& f : kFields) {
        char size[2];
        qToLittleEndian<quint16>(quint16(f.size), size);
        out.append(size, 2);
        out.append(padded(f.name, kNameBytes));
    }
    for (const FavoriteRecord& r : records)
        for (const Field& f : kFields)
            out.append(padded(r.*f.member, f.size));
    return out;
}

std::optional<QList<FavoriteRecord>> parseFavorites(const QByteArray& bytes, QString* error) {
    auto fail = [error](const QString& why) -> std::optional<QList<FavoriteRecord>> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (bytes.size() < 5) return fail(QStringLiteral("the file is shorter than its header"));
    const quint32 count = qFromLittleEndian<quint32>(bytes.constData());
    const int fieldCount = quint8(bytes[4]);
    if (fieldCount == 0) return fail(QStringLiteral("the table has no fields"));
    const qsizetype headerSize = 5 + qsizetype(fieldCount) * (2 + kNameBytes);
    if (bytes.size() < headerSize) return fail(QStringLiteral("the field list is cut short"));

    struct Column {
        qsizetype size;
        QByteArray FavoriteRecord::*member = nullptr;
    };
    QList<Column> columns;
    qsizetype recordSize = 0;
    for (int i = 0; i < fieldCount; ++i) {
        const char* at = bytes.constData() + 5 + i * (2 + kNameBytes);
        Column c{qFromLittleEndian<quint16>(at)};
        const QByteArray name = untilZero(at + 2, kNameBytes);
        for (const Field& f : kFields)
            if (name == f.name) c.member = f.member;
        recordSize += c.size;
        columns.append(c);
    }
    // Every byte is accounted for: a count that promises more (or fewer) records than the file holds is a
    // damaged file, not a reason to read past its end or allocate for four billion records.
    const qsizetype body = bytes.size() - headerSize;
    if (recordSize == 0 ? body != 0 || count != 0
                        : body % recordSize != 0 || quint64(body / recordSize) != count)
        return fail(
            QStringLiteral("the file holds %1 bytes of records where its header announces %2 records of %3 "
                           "bytes")
                .arg(body)
                .arg(count)
                .arg(recordSize));

    QList<FavoriteRecord> records;
    records.reserve(count);
    const char* at = bytes.constData() + headerSize;
    for (quint32 r = 0; r < count; ++r) {
        FavoriteRecord record;
        for (const Column& c : columns) {
            if (c.member) record.*c.member = untilZero(at, c.size);
            at += c.size;
        }
        records.append(record);
    }
    return records;
}

QByteArray serializeCategories(const QList<CategoryLine>& lines) {
    QByteArray out;
    for (const CategoryLine& line : lines) {
        out.append(QByteArray(line.level, '\t'));
        out.append(line.name);
        out.append("\r\n");
    }
    return out;
}

std::optional<QList<CategoryLine>> parseCategories(const QByteArray& bytes, QString* error) {
    QList<CategoryLine> out;
    int lineNumber = 0;
    for (QByteArray line : bytes.split('\n')) {
        ++lineNumber;
        if (line.endsWith('\r')) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        int level = 0;
        while (level < line.size() && line[level] == '\t')
            ++level;
        const int deepest = out.isEmpty() ? 0 : out.last().level + 1;
        if (level > deepest) {
            if (error)
                *error =
                    out.isEmpty()
                        ? QStringLiteral("line %1 is indented but has no category above it").arg(lineNumber)
                        : QStringLiteral("line %1 is %2 levels deep under a line of level %3")
                              .arg(lineNumber)
                              .arg(level)
                              .arg(deepest - 1);
            return std::nullopt;
        }
        out.append({level, line.mid(level)});
    }
    return out;
}

} // namespace korvex::formats
