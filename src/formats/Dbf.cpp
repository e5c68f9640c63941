#include "formats/Dbf.h"

#include "formats/DbfIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cmath>

namespace korvex::formats {

namespace {
constexpr int kDescriptorSize = 32;
constexpr char kHeaderEnd = 0x0D;
constexpr char kFileEnd = 0x1A;
constexpr quint8 kVersionPlain = 0x03;
constexpr quint8 kVersionMemo = 0x8B; // dBASE IV with a ".dbt"
constexpr int kMemoBlock = 512;

bool validType(char t) {
    return t == 'C' || t == 'N' || t == 'F' || t == 'D' || t == 'L' || t == 'M' || t == 'T';
}

// A fixed length for the types whose cells have one.
int fixedLength(char t) {
    switch (t) {
    case 'D':
    case 'T':
        return 8;
    case 'L':
        return 1;
    case 'M':
        return 10;
    default:
        return 0;
    }
}

std::string str(const QString& s) {
    return s.toStdString();
}

// The dBASE IV memo file's first block: next free block, the table's base name, the block size.
QByteArray memoHeader(quint32 nextFree, const QString& tablePath) {
    QByteArray h(kMemoBlock, '\0');
    auto* p = reinterpret_cast<uchar*>(h.data());
    qToLittleEndian<quint32>(nextFree, p);
    const QByteArray base = QFileInfo(tablePath).completeBaseName().toLatin1().left(8).toUpper();
    h.replace(8, base.size(), base);
    qToLittleEndian<quint16>(kMemoBlock, p + 20);
    return h;
}
} // namespace

QString DbfTable::memoPathFor(const QString& tablePath) {
    const QFileInfo info(tablePath);
    const QString wanted = info.completeBaseName() + ".dbt";
    const QStringList names = info.dir().entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        if (name.compare(wanted, Qt::CaseInsensitive) == 0) return info.dir().filePath(name);
    return info.dir().filePath(wanted);
}

void DbfTable::create(const QString& path, const QList<DbfField>& fields, bool productionIndex) {
    if (fields.isEmpty() || fields.size() > 255) throw DbfError("a table needs 1 to 255 fields");
    DbfTable t;
    // dBASE tools expect upper-case field names; lookups here ignore case anyway.
    t.m_fields = fields;
    bool memo = false;
    t.m_recordSize = 1;
    for (DbfField& f : t.m_fields) {
        f.name = f.name.toUpper();
        if (const int fixed = fixedLength(f.type)) f.length = fixed;
        if (f.name.isEmpty() || f.name.size() > 10 || !validType(f.type) || f.length < 1 || f.length > 254 ||
            f.decimals < 0 || f.decimals >= qMax(1, f.length))
            throw DbfError("invalid field " + f.name.toStdString());
        memo = memo || f.type == 'M';
        t.m_offsets.append(t.m_recordSize);
        t.m_recordSize += f.length;
    }
    t.m_version = memo ? kVersionMemo : kVersionPlain;
    t.m_productionIndex = productionIndex;
    t.m_headerSize = 32 + kDescriptorSize * int(fields.size()) + 1;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw DbfError("cannot create " + str(path));
    f.write(t.header());
    f.write(QByteArray(1, kFileEnd));
    if (!f.flush()) throw DbfError("cannot write " + str(path));
    if (memo) {
        QFile m(memoPathFor(path));
        if (!m.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            m.write(memoHeader(1, path)) != kMemoBlock || !m.flush())
            throw DbfError("cannot create " + str(m.fileName()));
    }
}

QByteArray DbfTable::header() const {
    QByteArray h(32, '\0');
    auto* p = reinterpret_cast<uchar*>(h.data());
    const QDate today = QDate::currentDate();
    p[0] = m_version;
    p[1] = uchar(today.year() - 1900);
    p[2] = uchar(today.month());
    p[3] = uchar(today.day());
    qToLittleEndian<quint32>(quint32(m_records.size()), p + 4);
    qToLittleEndian<quint16>(quint16(m_headerSize), p + 8);
    qToLittleEndian<quint16>(quint16(m_recordSize), p + 10);
    p[28] = m_productionIndex ? 1 : 0;
    for (const DbfField& f : m_fields) {
        QByteArray d(kDescriptorSize, '\0');
        d.replace(0, f.name.size(), f.name);
        d[11] = f.type;
        d[16] = char(uchar(f.length));
        d[17] = char(uchar(f.decimals));
        h += d;
    }
    h += kHeaderEnd;
    return h;
}

void DbfTable::open(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw DbfError("cannot open " + str(path));
    parse(f.readAll());
    m_path = path;
    bool memo = false;
    for (const DbfField& fd : m_fields)
        memo = memo || fd.type == 'M';
    if (memo) {
        m_memoPath = memoPathFor(path);
        QFile m(m_memoPath);
        // A missing memo file reads as empty memos; the first setMemoValue writes a new one.
        if (m.open(QIODevice::ReadOnly)) m_memo = m.readAll();
    }
}

void DbfTable::openBytes(const QByteArray& bytes, const QByteArray& memoBytes) {
    parse(bytes);
    m_path.clear();
    m_memoPath.clear();
    m_memo = memoBytes;
}

void DbfTable::parse(const QByteArray& bytes) {
    close();
    if (bytes.size() < 33) throw DbfError("not a dBASE table: too short");
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const quint8 version = p[0];
    if ((version & 0x07) != 0x03) throw DbfError("not a dBASE III/IV table");
    const quint32 count = qFromLittleEndian<quint32>(p + 4);
    const int headerSize = qFromLittleEndian<quint16>(p + 8);
    const int recordSize = qFromLittleEndian<quint16>(p + 10);
    if (headerSize < 33 || headerSize > bytes.size() || recordSize < 1)
        throw DbfError("not a dBASE table: bad header sizes");
    QList<DbfField> fields;
    QList<int> offsets;
    int offset = 1;
    for (int pos = 32; pos + kDescriptorSize <= headerSize && p[pos] != kHeaderEnd; pos += kDescriptorSize) {
        DbfField fd;
        const char* name = bytes.constData() + pos;
        int len = 0;
        while (len < 11 && name[len] != 0)
            ++len;
        fd.name = QByteArray(name, len);
        fd.type = char(p[pos + 11]);
        fd.length = p[pos + 16];
        fd.decimals = p[pos + 17];
        if (fd.length == 0) throw DbfError("not a dBASE table: empty field");
        // A binary date-time cell of another size would be read past.
        if (fd.type == 'T' && fd.length != 8) throw DbfError("not a dBASE table: bad date-time field");
        offsets.append(offset);
        offset += fd.length;
        fields.append(fd);
    }
    if (fields.isEmpty() || offset != recordSize)
        throw DbfError("not a dBASE table: fields do not fill the record");
    m_version = version;
    m_productionIndex = (p[28] & 1) != 0;
    m_fields = fields;
    m_offsets = offsets;
    m_recordSize = recordSize;
    m_headerSize = headerSize;
    // A count larger than the data (an interrupted append) keeps the whole records that are there.
    const qsizetype available = (bytes.size() - headerSize) / recordSize;
    const qsizetype n = qMin<qsizetype>(available, count);
    m_records.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        m_records.append(bytes.mid(headerSize + i * recordSize, recordSize));
    m_recNo = 0;
    m_open = true;
}

void DbfTable::close() {
    m_open = false;
    m_records.clear();
    m_fields.clear();
    m_offsets.clear();
    m_recNo = 0;
    m_editedRecNo = -1;
    m_appended = false;
    m_beforeEdit.clear();
    m_memo.clear();
    m_memoPath.clear();
    m_indexes.clear();
}

int DbfTable::fieldIndex(const QByteArray& name) const {
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool DbfTable::go(int dbaseRecNo) {
    if (dbaseRecNo < 1 || dbaseRecNo > recordCount()) return false;
    m_recNo = dbaseRecNo - 1;
    return true;
}

bool DbfTable::isDeleted() const {
    return !eof() && m_records[m_recNo].startsWith('*');
}

QByteArray DbfTable::rawRecord(int dbaseRecNo) const {
    if (dbaseRecNo < 1 || dbaseRecNo > recordCount()) return {};
    return m_records[dbaseRecNo - 1];
}

QList<int> DbfTable::liveRecords() const {
    QList<int> live;
    live.reserve(m_records.size());
    for (int i = 0; i < m_records.size(); ++i)
        if (!m_records[i].startsWith('*')) live.append(i + 1);
    return live;
}

QByteArray DbfTable::cell(int index) const {
    return m_records[m_recNo].mid(m_offsets[index], m_fields[index].length);
}

QByteArray DbfTable::fieldValue(const QByteArray& fieldName) const {
    const int i = fieldIndex(fieldName);
    if (i < 0 || eof()) return {};
    QByteArray v = cell(i);
    qsizetype end = v.size();
    while (end > 0 && (v[end - 1] == ' ' || v[end - 1] == '\0'))
        --end;
    v.truncate(end);
    return v;
}

bool DbfTable::locate(const QByteArray& fieldName, const QByteArray& value, Qt::CaseSensitivity cs) {
    const int i = fieldIndex(fieldName);
    if (i < 0) return false;
    const QByteArray wanted = value.trimmed();
    const int saved = m_recNo;
    for (m_recNo = 0; m_recNo < recordCount(); ++m_recNo)
        if (!isDeleted() && fieldValue(fieldName).trimmed().compare(wanted, cs) == 0) return true;
    m_recNo = saved;
    return false;
}

std::optional<qint64> DbfTable::intValue(const QByteArray& fieldName) const {
    const int i = fieldIndex(fieldName);
    if (i < 0 || eof() || (m_fields[i].type != 'N' && m_fields[i].type != 'F')) return std::nullopt;
    const QByteArray text = cell(i).trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 whole = text.toLongLong(&ok);
    if (ok) return whole;
    const double d = text.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
    return qint64(std::llround(d));
}

std::optional<bool> DbfTable::boolValue(const QByteArray& fieldName) const {
    const int i = fieldIndex(fieldName);
    if (i < 0 || eof() || m_fields[i].type != 'L') return std::nullopt;
    switch (cell(i).at(0)) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
        return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
        return false;
    default:
        return std::nullopt;
    }
}

namespace {
QDate dateFromText(const QByteArray& text) {
    return QDate::fromString(QString::fromLatin1(text), QStringLiteral("yyyyMMdd"));
}

// Day and milliseconds of a binary date-time cell; false for no value or an impossible one.
bool decodeDateTime(const QByteArray& c, QDate* date, QTime* time) {
    if (c.size() != 8 || c.trimmed().isEmpty()) return false;
    const auto* p = reinterpret_cast<const uchar*>(c.constData());
    const quint32 day = qFromLittleEndian<quint32>(p);
    const quint32 ms = qFromLittleEndian<quint32>(p + 4);
    if (day == 0 || ms >= 86400000u) return false;
    *date = QDate::fromJulianDay(day);
    *time = QTime::fromMSecsSinceStartOfDay(int(ms));
    return date->isValid();
}
} // namespace

QDate DbfTable::dateValue(const QByteArray& fieldName) const {
    const int i = fieldIndex(fieldName);
    if (i < 0 || eof()) return {};
    if (m_fields[i].type == 'D') return dateFromText(cell(i));
    QDate d;
    QTime t;
    if (m_fields[i].type == 'T' && decodeDateTime(cell(i), &d, &t)) return d;
    return {};
}

QDateTime DbfTable::dateTimeValue(const QByteArray& fieldName) const {
    const int i = fieldIndex(fieldName);
    if (i < 0 || eof()) return {};
    if (m_fields[i].type == 'D') {
        const QDate d = dateFromText(cell(i));
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
    }
    QDate d;
    QTime t;
    if (m_fields[i].type == 'T' && decodeDateTime(cell(i), &d, &t)) return QDateTime(d, t);
    return {};
}

QByteArray DbfTable::memoValue(const QByteArray& fieldName) const {
    const int i = fieldIndex(fieldName);
    if (i < 0 || eof() || m_fields[i].type != 'M') return {};
    bool ok = false;
    const qint64 block = cell(i).trimmed().toLongLong(&ok);
    if (!ok || block < 1 || block > (m_memo.size() - 8) / kMemoBlock) return {};
    const qint64 at = block * kMemoBlock;
    const auto* p = reinterpret_cast<const uchar*>(m_memo.constData() + at);
    // dBASE IV memo: FF FF 08 00, then the length of the memo including these 8 bytes.
    if (p[0] != 0xFF || p[1] != 0xFF || p[2] != 0x08 || p[3] != 0x00) return {};
    const quint32 length = qFromLittleEndian<quint32>(p + 4);
    if (length < 8 || length - 8 > quint64(m_memo.size() - at - 8)) return {};
    return m_memo.mid(at + 8, length - 8);
}

void DbfTable::append() {
    if (!m_open) throw DbfError("table not open");
    m_records.append(QByteArray(m_recordSize, ' '));
    m_recNo = recordCount() - 1;
    m_editedRecNo = m_recNo;
    m_appended = true;
    m_beforeEdit.clear();
}

const DbfField& DbfTable::typedField(const QByteArray& name, char type1, char type2, int* index) const {
    const int i = fieldIndex(name);
    if (i < 0) throw DbfError("no field " + name.toStdString());
    if (m_fields[i].type != type1 && m_fields[i].type != type2)
        throw DbfError("field " + name.toStdString() + " has another type");
    if (eof()) throw DbfError("no current record");
    *index = i;
    return m_fields[i];
}

void DbfTable::setCell(int index, const QByteArray& value) {
    if (m_editedRecNo != m_recNo) {
        m_editedRecNo = m_recNo;
        m_appended = false;
        m_beforeEdit = m_records[m_recNo];
    }
    m_records[m_recNo].replace(m_offsets[index], m_fields[index].length, value);
}

void DbfTable::setFieldValue(const QByteArray& fieldName, const QByteArray& value) {
    const int i = fieldIndex(fieldName);
    if (i < 0) throw DbfError("no field " + fieldName.toStdString());
    if (eof()) throw DbfError("no current record");
    const DbfField& f = m_fields[i];
    QByteArray c = value.left(f.length);
    c.append(QByteArray(f.length - c.size(), ' '));
    setCell(i, c);
}

void DbfTable::setIntValue(const QByteArray& fieldName, std::optional<qint64> value) {
    int i = 0;
    const DbfField& f = typedField(fieldName, 'N', 'F', &i);
    QByteArray text;
    if (value) {
        text = QByteArray::number(*value);
        if (f.decimals > 0) text += '.' + QByteArray(f.decimals, '0');
        if (text.size() > f.length) throw DbfError("value too wide for field " + fieldName.toStdString());
    }
    setCell(i, text.rightJustified(f.length, ' '));
}

void DbfTable::setBoolValue(const QByteArray& fieldName, std::optional<bool> value) {
    int i = 0;
    typedField(fieldName, 'L', 'L', &i);
    setCell(i, value ? QByteArray(*value ? "T" : "F") : QByteArray(" "));
}

void DbfTable::setDateValue(const QByteArray& fieldName, const QDate& value) {
    int i = 0;
    const DbfField& f = typedField(fieldName, 'D', 'T', &i);
    if (f.type == 'T') {
        setDateTimeValue(fieldName, value.isValid() ? QDateTime(value, QTime(0, 0)) : QDateTime());
        return;
    }
    if (value.isValid() && (value.year() < 1 || value.year() > 9999)) throw DbfError("date out of range");
    setCell(i, value.isValid() ? value.toString(QStringLiteral("yyyyMMdd")).toLatin1() : QByteArray(8, ' '));
}

void DbfTable::setDateTimeValue(const QByteArray& fieldName, const QDateTime& value) {
    int i = 0;
    typedField(fieldName, 'T', 'T', &i);
    if (!value.isValid()) {
        setCell(i, QByteArray(8, ' '));
        return;
    }
    const qint64 day = value.date().toJulianDay();
    if (day < 1 || day > 0xFFFFFFFFLL) throw DbfError("date out of range");
    QByteArray c(8, '\0');
    auto* p = reinterpret_cast<uchar*>(c.data());
    qToLittleEndian<quint32>(quint32(day), p);
    qToLittleEndian<quint32>(quint32(value.time().msecsSinceStartOfDay()), p + 4);
    setCell(i, c);
}

void DbfTable::setMemoValue(const QByteArray& fieldName, const QByteArray& text) {
    int i = 0;
    typedField(fieldName, 'M', 'M', &i);
    if (text.isEmpty()) {
        setCell(i, QByteArray(10, ' '));
        return;
    }
    if (m_memoPath.isEmpty()) {
        if (m_path.isEmpty()) throw DbfError("table not open on a file");
        m_memoPath = memoPathFor(m_path);
    }
    if (m_memo.size() < kMemoBlock) m_memo = memoHeader(1, m_path);
    // New memos go after the end of the file and after every block a record points at, whatever the header
    // says: its next-free number can be stale or damaged, and a cut file must not hand a lost memo's block to
    // another record. Pointers beyond 2^22 blocks (2 GiB) are damage and are not followed.
    quint64 block = (quint64(m_memo.size()) + kMemoBlock - 1) / kMemoBlock;
    for (const QByteArray& record : std::as_const(m_records))
        for (int f = 0; f < m_fields.size(); ++f) {
            if (m_fields[f].type != 'M') continue;
            bool ok = false;
            const quint64 used = record.mid(m_offsets[f], m_fields[f].length).trimmed().toULongLong(&ok);
            if (ok && used < (1u << 22)) block = qMax(block, used + 1);
        }
    // dBASE IV memo block: FF FF 08 00, the length with these 8 bytes, the text; then 1F 1F, where readers
    // that ignore the length stop.
    QByteArray memo("\xFF\xFF\x08\x00", 4);
    memo.append(QByteArray(4, '\0'));
    qToLittleEndian<quint32>(quint32(text.size() + 8), reinterpret_cast<uchar*>(memo.data()) + 4);
    memo += text;
    memo += "\x1F\x1F";
    memo.append(QByteArray((kMemoBlock - memo.size() % kMemoBlock) % kMemoBlock, '\0'));
    const quint64 nextFree = block + quint64(memo.size()) / kMemoBlock;
    if (nextFree > 0xFFFFFFFFull) throw DbfError("memo file full");
    QFile f(m_memoPath);
    QByteArray newHeader(4, '\0');
    qToLittleEndian<quint32>(quint32(nextFree), reinterpret_cast<uchar*>(newHeader.data()));
    if (!f.open(QIODevice::ReadWrite)) throw DbfError("cannot write " + str(m_memoPath));
    // A missing or cut memo file gets its whole header block (block size, table name) first.
    if (f.size() < kMemoBlock && f.write(m_memo.left(kMemoBlock)) != kMemoBlock)
        throw DbfError("cannot write " + str(m_memoPath));
    if (!f.seek(qint64(block) * kMemoBlock) || f.write(memo) != memo.size() || !f.seek(0) ||
        f.write(newHeader) != 4 || !f.flush())
        throw DbfError("cannot write " + str(m_memoPath));
    m_memo.resize(qsizetype(block) * kMemoBlock, '\0');
    m_memo += memo;
    m_memo.replace(0, 4, newHeader);
    setCell(i, QByteArray::number(block).rightJustified(10, ' '));
}

void DbfTable::writeFile(qint64 at, const QByteArray& bytes, bool endOfData) {
    QFile f(m_path);
    if (!f.open(QIODevice::ReadWrite)) throw DbfError("cannot write " + str(m_path));
    bool ok = f.seek(at) && f.write(bytes) == bytes.size();
    if (ok && endOfData) ok = f.write(QByteArray(1, kFileEnd)) == 1 && f.resize(at + bytes.size() + 1);
    // Only the first 12 bytes of the header change; the descriptors stay as the file has them.
    ok = ok && f.seek(0) && f.write(header().left(12)) == 12 && f.flush();
    if (!ok) throw DbfError("cannot write " + str(m_path));
}

void DbfTable::post() {
    if (!m_open || m_path.isEmpty()) throw DbfError("table not open on a file");
    if (eof()) return;
    const QByteArray now = m_records[m_recNo];
    const qint64 at = m_headerSize + qint64(m_recNo) * m_recordSize;
    const bool pending = m_editedRecNo == m_recNo;
    const bool appended = pending && m_appended;
    try {
        writeFile(at, now, m_recNo == recordCount() - 1);
    } catch (const DbfError&) {
        cancel(); // what the file does not have is not kept
        throw;
    }
    const QByteArray before = pending ? m_beforeEdit : now;
    m_editedRecNo = -1;
    m_appended = false;
    m_beforeEdit.clear();
    const quint32 number = quint32(m_recNo + 1);
    const bool live = !now.startsWith('*');
    for (DbfTableIndex* index : std::as_const(m_indexes)) {
        const QByteArray newKey = index->keyFor(now);
        if (appended) {
            if (live) index->insert(newKey, number);
            continue;
        }
        const QByteArray oldKey = index->keyFor(before);
        if (oldKey == newKey && before.startsWith('*') == !live) continue;
        if (!before.startsWith('*')) index->remove(oldKey, number);
        if (live) index->insert(newKey, number);
    }
}

void DbfTable::cancel() {
    if (m_editedRecNo < 0 || m_editedRecNo >= recordCount()) return;
    if (m_appended && m_editedRecNo == recordCount() - 1)
        m_records.removeLast();
    else if (!m_appended)
        m_records[m_editedRecNo] = m_beforeEdit;
    m_editedRecNo = -1;
    m_appended = false;
    m_beforeEdit.clear();
}

void DbfTable::deleteRecord() {
    if (!m_open || m_path.isEmpty()) throw DbfError("table not open on a file");
    if (eof() || isDeleted()) return;
    // Keys are removed under the record as the file (and so the index) has it, not an unposted edit.
    const QByteArray filed = m_editedRecNo == m_recNo && !m_appended ? m_beforeEdit : m_records[m_recNo];
    const bool wasFiled = !(m_editedRecNo == m_recNo && m_appended);
    m_records[m_recNo] = filed;
    m_records[m_recNo][0] = '*';
    m_editedRecNo = -1;
    m_appended = false;
    m_beforeEdit.clear();
    const qint64 at = m_headerSize + qint64(m_recNo) * m_recordSize;
    writeFile(at, m_records[m_recNo], m_recNo == recordCount() - 1);
    if (!wasFiled) return;
    for (DbfTableIndex* index : std::as_const(m_indexes))
        index->remove(index->keyFor(filed), quint32(m_recNo + 1));
}

void DbfTable::setProductionIndex(bool present) {
    if (!m_open || m_path.isEmpty()) throw DbfError("table not open on a file");
    if (present == m_productionIndex) return;
    QFile f(m_path);
    const char flag = present ? 1 : 0;
    if (!f.open(QIODevice::ReadWrite) || !f.seek(28) || f.write(&flag, 1) != 1 || !f.flush())
        throw DbfError("cannot write " + str(m_path));
    m_productionIndex = present;
}

void DbfTable::attachIndex(DbfTableIndex* index) {
    if (!m_indexes.contains(index)) m_indexes.append(index);
}

} // namespace korvex::formats
