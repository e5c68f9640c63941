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
    m_entrySize = entrySizeFor(m_keyLength);
    m_perBlock = keysPerBlock(m_entrySize);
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
    const auto at = std::upper_bound(m_items.begin(), m_items.end(), it,
                                     [this](const Item& a, const Item& b) { return before(a, b); });
    const size_t pos = size_t(at - m_items.begin());
    size_t start = 0;
    const size_t leaf = leafAt(pos, &start);
    m_items.insert(at, it);
    std::vector<size_t> changed{leaf};
    if (++m_leaves[leaf].count > size_t(m_perBlock)) {
        // A full leaf is split in two. A key added at either end of it starts the new leaf alone, so keys
        // that come in order (new messages: the largest number yet) leave full leaves behind; else each
        // leaf keeps half.
        const size_t count = m_leaves[leaf].count;
        const size_t first = pos == start ? 1 : (pos == start + count - 1 ? count - 1 : count / 2);
        m_leaves[leaf].count = first;
        m_leaves.insert(m_leaves.begin() + qsizetype(leaf) + 1, Leaf{m_file->allocateBlock(), count - first});
        changed.push_back(leaf + 1);
    }
    writeChanges(changed);
}

bool MdxTag::remove(const QByteArray& key, quint32 record) {
    if (m_file->m_inMemory) throw DbfError("production index not open on a file");
    const Item it = item(key, record);
    const auto at = std::lower_bound(m_items.begin(), m_items.end(), it,
                                     [this](const Item& a, const Item& b) { return before(a, b); });
    if (at == m_items.end() || at->record != record || before(it, *at)) return false;
    const size_t pos = size_t(at - m_items.begin());
    size_t start = 0;
    const size_t leaf = leafAt(pos + 1, &start); // the leaf whose items run past pos
    m_items.erase(at);
    std::vector<size_t> changed;
    if (--m_leaves[leaf].count == 0 && m_leaves.size() > 1) {
        m_file->freeBlock(m_leaves[leaf].page);
        m_leaves.erase(m_leaves.begin() + qsizetype(leaf));
    } else {
        changed.push_back(leaf);
    }
    writeChanges(changed);
    return true;
}

size_t MdxTag::leafAt(size_t pos, size_t* start) const {
    size_t from = 0;
    for (size_t i = 0; i + 1 < m_leaves.size(); ++i) {
        if (pos <= from + m_leaves[i].count) {
            *start = from;
            return i;
        }
        from += m_leaves[i].count;
    }
    *start = from;
    return m_leaves.size() - 1;
}

QByteArray MdxTag::leafBlock(size_t leaf, size_t start) const {
    QByteArray b(kBlock, '\0');
    auto* p = reinterpret_cast<uchar*>(b.data());
    qToLittleEndian<quint32>(quint32(m_leaves[leaf].count), p);
    for (size_t k = 0; k < m_leaves[leaf].count; ++k) {
        uchar* e = p + 8 + qint64(k) * m_entrySize;
        qToLittleEndian<quint32>(m_items[start + k].record, e);
        memcpy(e + 4, m_items[start + k].key.constData(), size_t(m_keyLength));
    }
    return b;
}

QByteArray MdxTag::headerBlock() const {
    QByteArray b(kBlock, '\0');
    auto* th = reinterpret_cast<uchar*>(b.data());
    qToLittleEndian<quint32>(m_root, th);
    qToLittleEndian<quint32>(m_file->m_pages, th + 4); // the file's size in pages
    th[8] = (m_fieldKey ? kFormatField : 0) | (m_descending ? kFormatDescending : 0) |
            (m_unique ? kFormatUnique : 0);
    th[9] = uchar(keyType());
    qToLittleEndian<quint16>(quint16(m_keyLength), th + 12);
    qToLittleEndian<quint16>(quint16(m_perBlock), th + 14);
    qToLittleEndian<quint16>(1, th + 16); // dBASE IV keys
    qToLittleEndian<quint16>(quint16(m_entrySize), th + 18);
    th[23] = m_unique ? 1 : 0;
    const QByteArray expr = m_expressionText.left(kBlock - kExpressionAt - 1);
    memcpy(th + kExpressionAt, expr.constData(), size_t(expr.size()));
    return b;
}

void MdxTag::writeChanges(const std::vector<size_t>& leaves) {
    std::vector<size_t> starts(m_leaves.size());
    for (size_t i = 1; i < m_leaves.size(); ++i)
        starts[i] = starts[i - 1] + m_leaves[i - 1].count;
    struct Node {
        quint32 page;
        QByteArray lastKey; // the last key below it
    };
    std::vector<Node> level;
    for (size_t i = 0; i < m_leaves.size(); ++i)
        level.push_back({m_leaves[i].page,
                         m_leaves[i].count ? m_items[starts[i] + m_leaves[i].count - 1].key : QByteArray()});
    // Each level of branches over the one below, the children spread evenly, until one block, the root.
    std::vector<quint32> pool = m_branchBlocks;
    std::reverse(pool.begin(), pool.end());
    m_branchBlocks.clear();
    QList<std::pair<quint32, QByteArray>> branches;
    while (level.size() > 1) {
        std::vector<Node> up;
        const size_t children = level.size();
        const size_t blocks = (children + size_t(m_perBlock)) / size_t(m_perBlock + 1);
        for (size_t b = 0, from = 0; b < blocks; ++b) {
            const size_t to = children * (b + 1) / blocks;
            quint32 page = 0;
            if (!pool.empty()) {
                page = pool.back();
                pool.pop_back();
            } else {
                page = m_file->allocateBlock();
            }
            m_branchBlocks.push_back(page);
            QByteArray block(kBlock, '\0');
            auto* p = reinterpret_cast<uchar*>(block.data());
            qToLittleEndian<quint32>(quint32(to - from - 1), p);
            for (size_t k = from; k + 1 < to; ++k) {
                uchar* e = p + 8 + qint64(k - from) * m_entrySize;
                qToLittleEndian<quint32>(level[k].page, e);
                memcpy(e + 4, level[k].lastKey.constData(),
                       size_t(std::min<qsizetype>(level[k].lastKey.size(), m_keyLength)));
            }
            qToLittleEndian<quint32>(level[to - 1].page, p + 8 + qint64(to - from - 1) * m_entrySize);
            branches.append({page, block});
            up.push_back({page, level[to - 1].lastKey});
            from = to;
        }
        level = std::move(up);
    }
    for (quint32 page : pool)
        m_file->freeBlock(page);
    m_root = level.front().page;
    for (size_t leaf : leaves)
        m_file->writeBlock(m_leaves[leaf].page, leafBlock(leaf, starts[leaf]));
    for (const auto& [page, block] : branches)
        m_file->writeBlock(page, block);
    m_file->writeBlock(m_headerPage, headerBlock());
    if (m_file->m_grown) {
        // The file header and every tag header give the file's size.
        m_file->writeBlock(0, m_file->headerBlocks());
        for (const auto& t : m_file->m_tags)
            if (t.get() != this && t->m_headerPage != 0)
                m_file->writeBlock(t->m_headerPage, t->headerBlock());
        m_file->m_grown = false;
    }
    if (!m_file->m_image && m_file->m_file.isOpen() && !m_file->m_file.flush())
        throw DbfError("cannot write " + m_file->m_path.toStdString());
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
    m_file.close();
    m_tags.clear();
    m_path.clear();
    m_inMemory = false;
    m_tableName.clear();
    m_created.clear();
    m_pages = 0;
    m_grown = false;
    m_freeBlocks.clear();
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

quint32 MdxIndex::allocateBlock() {
    if (!m_freeBlocks.empty()) {
        const quint32 page = m_freeBlocks.back();
        m_freeBlocks.pop_back();
        return page;
    }
    if (m_pages > 0x7FFFFFF0u / kPage) throw DbfError("production index full");
    const quint32 page = m_pages;
    m_pages += kBlock / kPage;
    m_grown = true;
    return page;
}

void MdxIndex::writeBlock(quint32 page, const QByteArray& block) {
    const qint64 at = qint64(page) * kPage;
    if (m_image) {
        if (m_image->size() < at + block.size()) m_image->resize(at + block.size(), '\0');
        m_image->replace(at, block.size(), block);
        return;
    }
    if (!m_file.isOpen()) return;
    if (!m_file.seek(at) || m_file.write(block) != block.size())
        throw DbfError("cannot write " + m_path.toStdString());
}

QByteArray MdxIndex::headerBlocks() const {
    const QDate today = QDate::currentDate();
    QByteArray out(kFirstTagPage * kPage, '\0');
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
    qToLittleEndian<quint32>(m_pages, h + 32);
    qToLittleEndian<quint32>(m_pages, h + 36); // new blocks go at the end; free ones are found on opening
    const QByteArray updated = yymmdd(today);
    memcpy(h + 44, updated.constData(), 3);
    for (size_t i = 0; i < m_tags.size(); ++i) {
        const MdxTag& t = *m_tags[i];
        uchar* e = h + kTagTableAt + i * kTagEntrySize;
        qToLittleEndian<quint32>(t.m_headerPage, e);
        memcpy(e + 4, t.m_name.constData(), size_t(t.m_name.size()));
        e[15] = (t.m_fieldKey ? kFormatField : 0) | (t.m_descending ? kFormatDescending : 0) |
                (t.m_unique ? kFormatUnique : 0);
        e[19] = 0x02;
        e[20] = uchar(t.keyType());
    }
    // The tag table is also a binary tree of the names (entries 16 and 17: the 1-based entries of the
    // smaller and the larger names, 18: the parent), built in the order of the tags.
    for (size_t i = 1; i < m_tags.size(); ++i) {
        size_t at = 0;
        for (;;) {
            uchar* parent = h + kTagTableAt + at * kTagEntrySize;
            const int side = m_tags[i]->m_name < m_tags[at]->m_name ? 16 : 17;
            if (parent[side] == 0) {
                parent[side] = uchar(i + 1);
                h[kTagTableAt + i * kTagEntrySize + 18] = uchar(at + 1);
                break;
            }
            at = parent[side] - 1;
        }
    }
    return out;
}

void MdxIndex::create(const QString& path, const DbfTable& table, const QList<MdxTagSpec>& tags) {
    close();
    if (tags.isEmpty() || tags.size() > kMaxTags) throw DbfError("a production index has 1 to 47 tags");
    std::set<QByteArray> names;
    QByteArray image;
    try {
        m_pages = kFirstTagPage;
        for (const MdxTagSpec& spec : tags) {
            if (!names.insert(spec.name.toUpper()).second) throw DbfError("two tags of the same name");
            std::unique_ptr<MdxTag> t(new MdxTag(this, spec, table.fields()));
            for (int rec : table.liveRecords())
                t->m_items.push_back(t->item(t->keyFor(table.rawRecord(rec)), quint32(rec)));
            // Records come in number order, so a stable sort keeps equal keys in it; a unique tag keeps the
            // first record of a key.
            std::stable_sort(t->m_items.begin(), t->m_items.end(),
                             [&t](const MdxTag::Item& a, const MdxTag::Item& b) { return t->before(a, b); });
            if (t->m_unique)
                t->m_items.erase(std::unique(t->m_items.begin(), t->m_items.end(),
                                             [&t](const MdxTag::Item& a, const MdxTag::Item& b) {
                                                 return t->m_numeric ? a.number == b.number : a.key == b.key;
                                             }),
                                 t->m_items.end());
            m_tags.push_back(std::move(t));
        }
        m_tableName = QFileInfo(table.path()).completeBaseName().toLatin1().left(16);
        m_created = yymmdd(QDate::currentDate());
        // Lay the file out in memory: each tag's header, its leaves (the keys spread evenly over as few
        // blocks as hold them), then its branches.
        m_image = &image;
        for (const auto& t : m_tags) {
            t->m_headerPage = allocateBlock();
            const size_t n = t->m_items.size();
            const size_t leaves =
                std::max<size_t>(1, (n + size_t(t->m_perBlock) - 1) / size_t(t->m_perBlock));
            for (size_t b = 0, from = 0; b < leaves; ++b) {
                const size_t to = n * (b + 1) / leaves;
                t->m_leaves.push_back({allocateBlock(), to - from});
                from = to;
            }
            std::vector<size_t> all(leaves);
            for (size_t i = 0; i < leaves; ++i)
                all[i] = i;
            t->writeChanges(all);
        }
        writeBlock(0, headerBlocks());
        for (const auto& t : m_tags)
            writeBlock(t->m_headerPage, t->headerBlock());
        m_grown = false;
        m_image = nullptr;
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size() || !f.commit())
            throw DbfError("cannot create " + path.toStdString());
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadWrite)) throw DbfError("cannot write " + path.toStdString());
        m_path = path;
    } catch (...) {
        m_image = nullptr;
        close();
        throw;
    }
}

void MdxIndex::open(const QString& path, const DbfTable& table) {
    close();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw DbfError("cannot open " + path.toStdString());
    load(f.readAll(), table);
    f.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadWrite)) {
        close();
        throw DbfError("cannot write " + path.toStdString());
    }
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
        if (pages > 0x7FFFFFF0 / kPage) damaged("too long");
        m_pages = quint32(pages);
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
            const quint32 headerPage = qFromLittleEndian<quint32>(e);
            const uchar* th = claim(headerPage);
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
            // Blocks are read with the file's entry size; changes write them with the same.
            t->m_entrySize = entrySize;
            t->m_perBlock = keysPerBlock(entrySize);
            t->m_headerPage = headerPage;
            // The tree from the root: every block once, links inside the file, records inside the table.
            std::function<void(quint32, int)> read = [&](quint32 number, int depth) {
                if (depth > kMaxDepth) damaged("too deep");
                const uchar* p = claim(number);
                const quint32 count = qFromLittleEndian<quint32>(p);
                if (count > quint32(t->m_perBlock)) damaged("key count");
                const quint32 last = qFromLittleEndian<quint32>(p + 8 + qint64(count) * entrySize);
                if (last == 0) {
                    t->m_leaves.push_back({number, count});
                } else {
                    t->m_branchBlocks.push_back(number);
                }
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
            t->m_root = qFromLittleEndian<quint32>(th);
            read(t->m_root, 0);
            for (size_t k = 1; k < t->m_items.size(); ++k)
                if (t->before(t->m_items[k], t->m_items[k - 1])) damaged("keys out of order");
            m_tags.push_back(std::move(t));
        }
        // Blocks no tree uses (leaves emptied before the file was closed) are taken by new blocks first.
        for (qint64 page = kFirstTagPage; page + 1 < pages; page += kBlock / kPage)
            if (!used[size_t(page)] && !used[size_t(page) + 1]) m_freeBlocks.push_back(quint32(page));
        std::reverse(m_freeBlocks.begin(), m_freeBlocks.end()); // the lowest first
    } catch (...) {
        close();
        throw;
    }
}

} // namespace korvex::formats
