#include "formats/DbfMdx.h"

#include "formats/DbfIndex.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace korvex::formats {

namespace {
constexpr int kPage = 512;
constexpr int kBlock = 1024;     // two pages
constexpr int kTagTableAt = 544; // the first tag entry
constexpr int kTagEntrySize = 32;
constexpr int kMaxTags = 47; // the entries that fit the first four pages
constexpr int kFirstTagPage = 4;
constexpr int kNumericKeyLength = 12;
constexpr int kNumericDigits = 20;
constexpr quint8 kFormatDescending = 0x08;
constexpr quint8 kFormatField = 0x10;
constexpr quint8 kFormatUnique = 0x40;
constexpr int kExpressionAt = 24; // in a tag header
constexpr int kMaxDepth = 32;

[[noreturn]] void damaged(const char* why) {
    throw DbfError(std::string("damaged production index: ") + why);
}

int entrySizeFor(int keyLength) {
    return (keyLength + 4 + 3) / 4 * 4;
}
// A branch needs room for the child number after its last entry.
int keysPerBlock(int entrySize) {
    return (kBlock - 8 - 4) / entrySize;
}

QByteArray yymmdd(const QDate& d) {
    QByteArray b(3, '\0');
    b[0] = char(d.year() - 1900);
    b[1] = char(d.month());
    b[2] = char(d.day());
    return b;
}
} // namespace

// ---------------------------------------------------------------- numeric keys

QByteArray MdxTag::numericKey(const QByteArray& numberText) {
    QByteArray t = numberText.trimmed();
    bool negative = false;
    if (t.startsWith('-') || t.startsWith('+')) {
        negative = t.startsWith('-');
        t.remove(0, 1);
    }
    const qsizetype dot = t.indexOf('.');
    QByteArray whole = dot < 0 ? t : t.left(dot);
    QByteArray fraction = dot < 0 ? QByteArray() : t.mid(dot + 1);
    const auto allDigits = [](const QByteArray& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!allDigits(whole) || !allDigits(fraction) || (whole.isEmpty() && fraction.isEmpty())) {
        whole.clear();
        fraction.clear();
    }
    while (whole.startsWith('0'))
        whole.remove(0, 1);
    while (fraction.endsWith('0'))
        fraction.chop(1);
    // The digits from the first that is not zero; leading zeros of a fraction move the point instead.
    int beforePoint = int(whole.size());
    QByteArray digits = whole + fraction;
    if (whole.isEmpty()) {
        qsizetype zeros = 0;
        while (zeros < digits.size() && digits[zeros] == '0')
            ++zeros;
        digits.remove(0, zeros);
        beforePoint = -int(zeros);
    }
    // The first byte holds 52 + the point's place: smaller numbers are 0, larger ones the largest there is.
    if (digits.isEmpty() || beforePoint < -52) {
        digits.clear();
        negative = false; // zero has no sign
        beforePoint = 0;
    } else if (beforePoint > 255 - 52) {
        digits = QByteArray(kNumericDigits, '9');
        beforePoint = 255 - 52;
    }
    // Digits beyond the twentieth cannot be held; whole numbers that long do not occur in a dBASE column.
    digits.truncate(kNumericDigits);
    while (digits.endsWith('0') && digits.size() > qMax(0, beforePoint))
        digits.chop(1);
    QByteArray key(kNumericKeyLength, '\0');
    key[0] = char(52 + beforePoint);
    key[1] = char((digits.size() << 2) | 0x01 | (negative ? 0x80 : 0));
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const int d = digits[i] - '0';
        key[2 + i / 2] = char(uchar(key[2 + i / 2]) | (i % 2 ? d : d << 4));
    }
    return key;
}

std::optional<double> MdxTag::numericKeyValue(const QByteArray& key) {
    if (key.size() != kNumericKeyLength) return std::nullopt;
    const auto* p = reinterpret_cast<const uchar*>(key.constData());
    const int beforePoint = int(p[0]) - 52;
    const int count = (p[1] >> 2) & 0x1F;
    if ((p[1] & 0x03) != 0x01 || count > kNumericDigits) return std::nullopt;
    double value = 0;
    for (int i = 0; i < kNumericDigits; ++i) {
        const int d = (i % 2) ? (p[2 + i / 2] & 0x0F) : (p[2 + i / 2] >> 4);
        if (i >= count) {
            if (d != 0) return std::nullopt; // unused nibbles are zero
            continue;
        }
        if (d > 9) return std::nullopt;
        value += d * std::pow(10.0, beforePoint - 1 - i);
    }
    return (p[1] & 0x80) ? -value : value;
}

// ---------------------------------------------------------------- tags

MdxTag::MdxTag(MdxIndex* file, const MdxTagSpec& spec, const QList<DbfField>& fields)
    : m_file(file), m_name(spec.name.toUpper()), m_expressionText(spec.expression.trimmed()),
      m_descending(spec.descending), m_unique(spec.unique) {
    if (m_name.isEmpty() || m_name.size() > 10) throw DbfError("a tag name has 1 to 10 characters");
    int offset = 1;
    for (const DbfField& f : fields) {
        if (f.name.compare(m_expressionText, Qt::CaseInsensitive) == 0) {
            m_fieldKey = true;
            if (f.type == 'N' || f.type == 'F') {
                m_numeric = true;
                m_fieldOffset = offset;
                m_fieldLength = f.length;
            }
        }
        offset += f.length;
    }
    if (m_numeric) {
        m_keyLength = kNumericKeyLength;
    } else {
        m_expression = std::make_unique<DbfKeyExpression>(m_expressionText, fields);
        m_keyLength = m_expression->keyLength();
    }
}

MdxTag::~MdxTag() = default;

QByteArray MdxTag::keyFor(const QByteArray& record) const {
    if (m_numeric) return numericKey(record.mid(m_fieldOffset, m_fieldLength));
    return m_expression->evaluate(record);
}

QByteArray MdxTag::seekKey(const QByteArray& value) const {
    if (m_numeric) return numericKey(value);
    return value.left(m_keyLength).leftJustified(m_keyLength, ' ');
}

MdxTag::Item MdxTag::item(const QByteArray& key, quint32 record) const {
    Item it{key.leftJustified(m_keyLength, m_numeric ? '\0' : ' ', true), 0, record};
    if (m_numeric) it.number = numericKeyValue(it.key).value_or(0);
    return it;
}

bool MdxTag::before(const Item& a, const Item& b) const {
    const int byKey = m_numeric ? (a.number < b.number ? -1 : (b.number < a.number ? 1 : 0))
                                : (a.key < b.key ? -1 : (b.key < a.key ? 1 : 0));
    if (byKey != 0) return m_descending ? byKey > 0 : byKey < 0;
    return a.record < b.record;
}

void MdxTag::insert(const QByteArray& key, quint32 record) {
    if (m_file->m_inMemory) throw DbfError("production index not open on a file");
    const Item it = item(key, record);
    if (m_unique && !find(it.key).isEmpty()) return;
    m_items.insert(std::upper_bound(m_items.begin(), m_items.end(), it,
                                    [this](const Item& a, const Item& b) { return before(a, b); }),
                   it);
    m_file->save();
}

bool MdxTag::remove(const QByteArray& key, quint32 record) {
    if (m_file->m_inMemory) throw DbfError("production index not open on a file");
    const Item it = item(key, record);
    const auto at = std::lower_bound(m_items.begin(), m_items.end(), it,
                                     [this](const Item& a, const Item& b) { return before(a, b); });
    if (at == m_items.end() || at->record != record || before(it, *at)) return false;
    m_items.erase(at);
    m_file->save();
    return true;
}

QList<MdxEntry> MdxTag::entries() const {
    QList<MdxEntry> out;
    out.reserve(qsizetype(m_items.size()));
    for (const Item& it : m_items)
        out.append({it.key, it.record});
    return out;
}

QList<quint32> MdxTag::records() const {
    QList<quint32> out;
    out.reserve(qsizetype(m_items.size()));
    for (const Item& it : m_items)
        out.append(it.record);
    return out;
}

QList<quint32> MdxTag::find(const QByteArray& key) const {
    QList<quint32> out;
    Item low = item(key, 0);
    for (auto at = std::lower_bound(m_items.begin(), m_items.end(), low,
                                    [this](const Item&a, const Item&b) { return before(a, b); });
         at != m_items.end(); ++at) {
        Item probe = *at;
        probe.record = 0;
        if (before(low, probe)) break; // a key past the one sought
        out.append(at->record);
    }
    return out;
}

std::optional<MdxEntry> MdxTag::seek(const QByteArray& key) const {
    const Item low = item(key, 0);
    const auto at = std::lower_bound(m_items.begin(), m_items.end(), low,
                                     [this](const Item& a, const Item& b) { return before(a, b); });
    if (at == m_items.end()) return std::nullopt;
    return MdxEntry{at->key, at->record};
}

// ---------------------------------------------------------------- the file

MdxIndex::MdxIndex() = default;
MdxIndex::~MdxIndex() = default;

QString MdxIndex::pathFor(const QString& tablePath) {
    const QFileInfo info(tablePath);
    const QString wanted = info.completeBaseName() + ".mdx";
    const QStringList names = info.dir().entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        if (name.compare(wanted, Qt::CaseInsensitive) == 0) return info.dir().filePath(name);
    return info.dir().filePath(wanted);
}

void MdxIndex::close() {
    m_tags.clear();
    m_path.clear();
    m_inMemory = false;
    m_tableName.clear();
    m_created.clear();
}

QList<QByteArray> MdxIndex::tagNames() const {
    QList<QByteArray> out;
    for (const auto& t : m_tags)
        out.append(t->name());
    return out;
}

MdxTag* MdxIndex::tag(const QByteArray& name) const {
    for (const auto& t : m_tags)
        if (t->name().compare(name, Qt::CaseInsensitive) == 0) return t.get();
    return nullptr;
}

void MdxIndex::create(const QString& path, const DbfTable& table, const QList<MdxTagSpec>& tags) {
    close();
    if (tags.isEmpty() || tags.size() > kMaxTags) throw DbfError("a production index has 1 to 47 tags");
    std::set<QByteArray> names;
    try {
        for (const MdxTagSpec& spec : tags) {
            if (!names.insert(spec.name.toUpper()).second) throw DbfError("two tags of the same name");
            std::unique_ptr<MdxTag> t(new MdxTag(this, spec, table.fields()));
            for (int rec : table.liveRecords()) {
                const MdxTag::Item it = t->item(t->keyFor(table.rawRecord(rec)), quint32(rec));
                if (t->m_unique && !t->find(it.key).isEmpty()) continue;
                t->m_items.push_back(it);
                // Records come in number order, so a stable sort of the whole keeps equal keys in it.
            }
            std::stable_sort(t->m_items.begin(), t->m_items.end(),
                             [&t](const MdxTag::Item& a, const MdxTag::Item& b) { return t->before(a, b); });
            m_tags.push_back(std::move(t));
        }
        m_tableName = QFileInfo(table.path()).completeBaseName().toLatin1().left(16);
        m_created = yymmdd(QDate::currentDate());
        m_path = path;
        save();
    } catch (...) {
        close();
        throw;
    }
}

void MdxIndex::open(const QString& path, const DbfTable& table) {
    close();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw DbfError("cannot open " + path.toStdString());
    load(f.readAll(), table);
    m_path = path;
}

void MdxIndex::openBytes(const QByteArray& bytes, const DbfTable& table) {
    close();
    load(bytes, table);
    m_inMemory = true;
}

void MdxIndex::load(const QByteArray& bytes, const DbfTable& table) {
    try {
        const auto* h = reinterpret_cast<const uchar*>(bytes.constData());
        if (bytes.size() < kFirstTagPage * kPage + kBlock) damaged("too short");
        if (qFromLittleEndian<quint16>(h + 20) != kBlock / kPage ||
            qFromLittleEndian<quint16>(h + 22) != kBlock)
            damaged("block size");
        if (h[26] != kTagEntrySize) damaged("tag entry size");
        const int tagCount = qFromLittleEndian<quint16>(h + 28);
        if (tagCount < 1 || tagCount > kMaxTags) damaged("tag count");
        const qint64 pages = bytes.size() / kPage;
        m_tableName = QByteArray(reinterpret_cast<const char*>(h + 4), 16).split('\0')[0];
        m_created = bytes.mid(1, 3);
        const quint32 records = quint32(table.recordCount());
        std::vector<bool> used(size_t(pages), false);
        auto claim = [&](quint32 page) {
            if (page < kFirstTagPage || qint64(page) + 2 > pages || used[page] || used[page + 1])
                damaged("block link");
            used[page] = used[page + 1] = true;
            return h + qint64(page) * kPage;
        };
        for (int i = 0; i < tagCount; ++i) {
            const uchar* e = h + kTagTableAt + i * kTagEntrySize;
            const uchar* th = claim(qFromLittleEndian<quint32>(e));
            MdxTagSpec spec;
            spec.name = QByteArray(reinterpret_cast<const char*>(e + 4), 11).split('\0')[0].trimmed();
            spec.expression =
                QByteArray(reinterpret_cast<const char*>(th + kExpressionAt), kBlock - kExpressionAt)
                    .split('\0')[0];
            spec.descending = (th[8] & kFormatDescending) != 0;
            spec.unique = (th[8] & kFormatUnique) != 0 || th[23] != 0;
            std::unique_ptr<MdxTag> t(new MdxTag(this, spec, table.fields()));
            if (tag(t->name())) damaged("two tags of the same name");
            const int keyLength = qFromLittleEndian<quint16>(th + 12);
            const int entrySize = qFromLittleEndian<quint16>(th + 18);
            if (char(th[9]) != t->keyType() || char(e[20]) != t->keyType()) damaged("key type");
            if (keyLength != t->keyLength()) damaged("key length differs from the expression's");
            if (entrySize < keyLength + 4 || entrySize > kBlock - 12) damaged("key entry size");
            const int perBlock = keysPerBlock(entrySize);
            // The tree from the root: every block once, links inside the file, records inside the table.
            std::function<void(quint32, int)> read = [&](quint32 number, int depth) {
                if (depth > kMaxDepth) damaged("too deep");
                const uchar* p = claim(number);
                const quint32 count = qFromLittleEndian<quint32>(p);
                if (count > quint32(perBlock)) damaged("key count");
                const quint32 last = qFromLittleEndian<quint32>(p + 8 + qint64(count) * entrySize);
                for (quint32 k = 0; k < count; ++k) {
                    const uchar* entry = p + 8 + qint64(k) * entrySize;
                    const quint32 number = qFromLittleEndian<quint32>(entry);
                    if (last != 0) {
                        read(number, depth + 1);
                        continue;
                    }
                    if (number < 1 || number > records) damaged("record number");
                    const QByteArray key(reinterpret_cast<const char*>(entry + 4), keyLength);
                    if (t->m_numeric && !MdxTag::numericKeyValue(key)) damaged("not a numeric key");
                    t->m_items.push_back(t->item(key, number));
                }
                if (last != 0) read(last, depth + 1);
            };
            read(qFromLittleEndian<quint32>(th), 0);
            for (size_t k = 1; k < t->m_items.size(); ++k)
                if (t->before(t->m_items[k], t->m_items[k - 1])) damaged("keys out of order");
            m_tags.push_back(std::move(t));
        }
    } catch (...) {
        close();
        throw;
    }
}

QByteArray MdxIndex::bytes() const {
    const QDate today = QDate::currentDate();
    QByteArray out(kFirstTagPage * kPage, '\0');
    QList<QByteArray> tagTable;
    for (size_t i = 0; i < m_tags.size(); ++i) {
        const MdxTag& t = *m_tags[i];
        const quint32 headerPage = quint32(out.size() / kPage);
        out.append(QByteArray(kBlock, '\0'));
        const int entrySize = entrySizeFor(t.m_keyLength);
        const int perBlock = keysPerBlock(entrySize);
        struct Node {
            quint32 page;
            QByteArray lastKey; // the last key below it
        };
        // Leaves first, the items spread evenly over as few blocks as hold them; then each level of branches
        // over the one below until one block, the root, is left.
        auto appendBlock = [&out]() {
            const quint32 page = quint32(out.size() / kPage);
            out.append(QByteArray(kBlock, '\0'));
            return page;
        };
        std::vector<Node> level;
        const size_t n = t.m_items.size();
        const size_t leaves = std::max<size_t>(1, (n + size_t(perBlock) - 1) / size_t(perBlock));
        for (size_t b = 0, from = 0; b < leaves; ++b) {
            const size_t to = n * (b + 1) / leaves;
            const quint32 page = appendBlock();
            auto* p = reinterpret_cast<uchar*>(out.data()) + qint64(page) * kPage;
            qToLittleEndian<quint32>(quint32(to - from), p);
            for (size_t k = from; k < to; ++k) {
                uchar* e = p + 8 + qint64(k - from) * entrySize;
                qToLittleEndian<quint32>(t.m_items[k].record, e);
                memcpy(e + 4, t.m_items[k].key.constData(), size_t(t.m_keyLength));
            }
            level.push_back({page, to > from ? t.m_items[to - 1].key : QByteArray()});
            from = to;
        }
        while (level.size() > 1) {
            std::vector<Node> up;
            const size_t children = level.size();
            const size_t blocks = (children + size_t(perBlock)) / size_t(perBlock + 1);
            for (size_t b = 0, from = 0; b < blocks; ++b) {
                const size_t to = children * (b + 1) / blocks;
                const quint32 page = appendBlock();
                auto* p = reinterpret_cast<uchar*>(out.data()) + qint64(page) * kPage;
                qToLittleEndian<quint32>(quint32(to - from - 1), p);
                for (size_t k = from; k + 1 < to; ++k) {
                    uchar* e = p + 8 + qint64(k - from) * entrySize;
                    qToLittleEndian<quint32>(level[k].page, e);
                    memcpy(e + 4, level[k].lastKey.constData(),
                           size_t(std::min<qsizetype>(level[k].lastKey.size(), t.m_keyLength)));
                }
                qToLittleEndian<quint32>(level[to - 1].page, p + 8 + qint64(to - from - 1) * entrySize);
                up.push_back({page, level[to - 1].lastKey});
                from = to;
            }
            level = std::move(up);
        }
        auto* th = reinterpret_cast<uchar*>(out.data()) + qint64(headerPage) * kPage;
        const quint8 format = (t.m_fieldKey ? kFormatField : 0) | (t.m_descending ? kFormatDescending : 0) |
                              (t.m_unique ? kFormatUnique : 0);
        qToLittleEndian<quint32>(level.front().page, th);
        th[8] = format;
        th[9] = uchar(t.keyType());
        qToLittleEndian<quint16>(quint16(t.m_keyLength), th + 12);
        qToLittleEndian<quint16>(quint16(perBlock), th + 14);
        qToLittleEndian<quint16>(1, th + 16); // dBASE IV keys
        qToLittleEndian<quint16>(quint16(entrySize), th + 18);
        th[23] = t.m_unique ? 1 : 0;
        const QByteArray expr = t.m_expressionText.left(kBlock - kExpressionAt - 1);
        memcpy(th + kExpressionAt, expr.constData(), size_t(expr.size()));

        QByteArray entry(kTagEntrySize, '\0');
        auto* e = reinterpret_cast<uchar*>(entry.data());
        qToLittleEndian<quint32>(headerPage, e);
        memcpy(e + 4, t.m_name.constData(), size_t(t.m_name.size()));
        e[15] = format;
        e[19] = 0x02;
        e[20] = uchar(t.keyType());
        tagTable.append(entry);
    }
    // The tag table is also a binary tree of the names (entries 16 and 17: the 1-based entries of the
    // smaller and the larger names, 18: the parent), built in the order of the tags.
    for (int i = 1; i < tagTable.size(); ++i) {
        const QByteArray& name = m_tags[size_t(i)]->m_name;
        int at = 0;
        for (;;) {
            const int side = name < m_tags[size_t(at)]->m_name ? 16 : 17;
            const int next = uchar(tagTable[at][side]);
            if (next == 0) {
                tagTable[at][side] = char(i + 1);
                tagTable[i][18] = char(at + 1);
                break;
            }
            at = next - 1;
        }
    }
    auto* h = reinterpret_cast<uchar*>(out.data());
    h[0] = 2;
    const QByteArray created = m_created.size() == 3 ? m_created : yymmdd(today);
    memcpy(h + 1, created.constData(), 3);
    memcpy(h + 4, m_tableName.constData(), size_t(std::min<qsizetype>(m_tableName.size(), 16)));
    qToLittleEndian<quint16>(kBlock / kPage, h + 20);
    qToLittleEndian<quint16>(kBlock, h + 22);
    h[24] = 1; // production index
    h[25] = kMaxTags + 1;
    h[26] = kTagEntrySize;
    qToLittleEndian<quint16>(quint16(m_tags.size()), h + 28);
    const quint32 pages = quint32(out.size() / kPage);
    qToLittleEndian<quint32>(pages, h + 32);
    qToLittleEndian<quint32>(pages, h + 36); // the first free page: the end, nothing is on a free list
    const QByteArray updated = yymmdd(today);
    memcpy(h + 44, updated.constData(), 3);
    for (int i = 0; i < tagTable.size(); ++i)
        memcpy(h + kTagTableAt + i * kTagEntrySize, tagTable[i].constData(), kTagEntrySize);
    // Each tag header also gives the size of the file in pages.
    for (int i = 0; i < tagTable.size(); ++i)
        qToLittleEndian<quint32>(
            pages, h + qint64(qFromLittleEndian<quint32>(h + kTagTableAt + i * kTagEntrySize)) * kPage + 4);
    return out;
}

void MdxIndex::save() {
    if (m_inMemory || m_path.isEmpty()) return;
    QSaveFile f(m_path);
    const QByteArray all = bytes();
    if (!f.open(QIODevice::WriteOnly) || f.write(all) != all.size() || !f.commit())
        throw DbfError("cannot write " + m_path.toStdString());
}

} // namespace korvex::formats
