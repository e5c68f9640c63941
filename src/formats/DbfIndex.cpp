#include "formats/DbfIndex.h"

#include <QtEndian>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <variant>

namespace korvex::formats {

// ---------------------------------------------------------------- key expressions

struct DbfKeyExpression::Node {
    enum Kind { Field, Number, Dtos, Str, Add, Subtract } kind = Number;
    bool text = false; // the value is text (else a number)
    int length = 0;    // of a text value
    // Field: its offset and type; Number: the value; Str: length and decimals; operators: both operands.
    int offset = 0;
    char fieldType = 'C';
    double number = 0;
    int decimals = 0;
    std::unique_ptr<Node> left, right;
};

namespace {
using Node = DbfKeyExpression::Node;

class Parser {
public:
    Parser(const QByteArray& text, const QList<DbfField>& fields) : m_text(text), m_fields(fields) {
        m_offsets.reserve(fields.size());
        int offset = 1;
        for (const DbfField& f : fields) {
            m_offsets.append(offset);
            offset += f.length;
        }
    }

    std::unique_ptr<Node> parseAll() {
        auto node = expression();
        skipBlanks();
        if (m_pos != m_text.size()) fail("unexpected text");
        return node;
    }

private:
    [[noreturn]] void fail(const char* why) const {
        throw DbfError(std::string("key expression \"") + m_text.toStdString() + "\": " + why);
    }
    void skipBlanks() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
            ++m_pos;
    }
    bool take(char c) {
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail("missing punctuation");
    }
    QByteArray identifier() {
        skipBlanks();
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && (std::isalnum(uchar(m_text[m_pos])) || m_text[m_pos] == '_'))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }
    int integerLiteral() {
        auto node = term();
        if (node->kind != Node::Number || node->number != std::floor(node->number) ||
            std::fabs(node->number) > 1e6)
            fail("a whole number is needed here");
        return int(node->number);
    }

    std::unique_ptr<Node> expression() {
        if (++m_depth > 64) fail("nested too deeply");
        auto node = term();
        for (;;) {
            Node::Kind kind;
            if (take('+'))
                kind = Node::Add;
            else if (take('-'))
                kind = Node::Subtract;
            else
                break;
            auto right = term();
            if (node->text != right->text) fail("text and number mixed");
            if (kind == Node::Subtract && node->text) fail("text cannot be subtracted");
            auto op = std::make_unique<Node>();
            op->kind = kind;
            op->text = node->text;
            op->length = node->length + right->length;
            if (op->length > 512) fail("key too long");
            op->left = std::move(node);
            op->right = std::move(right);
            node = std::move(op);
        }
        --m_depth;
        return node;
    }

    std::unique_ptr<Node> term() {
        skipBlanks();
        if (m_pos >= m_text.size()) fail("ends too early");
        const char c = m_text[m_pos];
        if (c == '(') {
            ++m_pos;
            auto node = expression();
            expect(')');
            return node;
        }
        if (c >= '0' && c <= '9') {
            const qsizetype start = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                ++m_pos;
            if (m_pos - start > 15) fail("number too long");
            auto node = std::make_unique<Node>();
            node->number = m_text.mid(start, m_pos - start).toDouble();
            return node;
        }
        const QByteArray name = identifier();
        if (name.isEmpty()) fail("unexpected character");
        if (take('(')) {
            const QByteArray fn = name.toUpper();
            auto node = std::make_unique<Node>();
            if (fn == "DTOS") {
                node->kind = Node::Dtos;
                node->left = expression();
                if (node->left->kind != Node::Field ||
                    (node->left->fieldType != 'D' && node->left->fieldType != 'T'))
                    fail("DTOS takes a date field");
                node->text = true;
                node->length = 8;
            } else if (fn == "STR") {
                node->kind = Node::Str;
                node->left = expression();
                if (node->left->text) fail("STR takes a number");
                node->length = 10;
                node->decimals = 0;
                if (take(',')) {
                    node->length = integerLiteral();
                    if (take(',')) node->decimals = integerLiteral();
                }
                if (node->length < 1 || node->length > 20 || node->decimals < 0 ||
                    node->decimals >= node->length)
                    fail("bad STR length");
                node->text = true;
            } else {
                fail("unknown function");
            }
            expect(')');
            return node;
        }
        int index = -1;
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0) index = i;
        if (index < 0) fail("unknown field");
        const DbfField& f = m_fields[index];
        auto node = std::make_unique<Node>();
        node->kind = Node::Field;
        node->offset = m_offsets[index];
        node->fieldType = f.type;
        node->length = f.length;
        if (f.type == 'C')
            node->text = true;
        else if (f.type != 'N' && f.type != 'F' && f.type != 'D' && f.type != 'T')
            fail("field type not usable in a key");
        return node;
    }

    const QByteArray& m_text;
    const QList<DbfField>& m_fields;
    QList<int> m_offsets;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

using Value = std::variant<QByteArray, double>;

QByteArray dtos(const Node& field, const QByteArray& record) {
    const QByteArray cell = record.mid(field.offset, 8);
    if (field.fieldType == 'D') return cell.leftJustified(8, ' ');
    if (cell.size() == 8 && !cell.trimmed().isEmpty()) {
        const quint32 day = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(cell.constData()));
        const QDate date = day ? QDate::fromJulianDay(day) : QDate();
        if (date.isValid() && date.year() >= 1 && date.year() <= 9999)
            return date.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    }
    return QByteArray(8, ' '); // no date: what dBASE's DTOS gives for a blank date
}

QByteArray strOf(double value, int length, int decimals) {
    QByteArray text = QByteArray::number(value, 'f', decimals);
    if (text == "-0") text = "0";
    if (text.size() > length) return QByteArray(length, '*');
    return text.rightJustified(length, ' ');
}

Value evaluateNode(const Node& n, const QByteArray& record) {
    switch (n.kind) {
    case Node::Number:
        return n.number;
    case Node::Field: {
        const QByteArray cell = record.mid(n.offset, n.length).leftJustified(n.length, ' ');
        if (n.text) return cell;
        if (n.fieldType == 'D' || n.fieldType == 'T') return 0.0; // only usable through DTOS
        bool ok = false;
        const double d = cell.trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? d : 0.0;
    }
    case Node::Dtos:
        return dtos(*n.left, record);
    case Node::Str:
        return strOf(std::get<double>(evaluateNode(*n.left, record)), n.length, n.decimals);
    case Node::Add:
    case Node::Subtract: {
        Value l = evaluateNode(*n.left, record);
        const Value r = evaluateNode(*n.right, record);
        if (n.text) return std::get<QByteArray>(l) + std::get<QByteArray>(r);
        const double a = std::get<double>(l), b = std::get<double>(r);
        return n.kind == Node::Add ? a + b : a - b;
    }
    }
    return 0.0;
}
} // namespace

DbfKeyExpression::DbfKeyExpression(const QByteArray& text, const QList<DbfField>& fields)
    : m_text(text.trimmed()) {
    m_root = Parser(m_text, fields).parseAll();
    if (!m_root->text) throw DbfError("key expression \"" + m_text.toStdString() + "\" is not text");
    m_length = m_root->length;
    if (m_length < 1 || m_length > 100)
        throw DbfError("key expression \"" + m_text.toStdString() + "\": bad length");
}

DbfKeyExpression::~DbfKeyExpression() = default;

QByteArray DbfKeyExpression::evaluate(const QByteArray& record) const {
    QByteArray key = std::get<QByteArray>(evaluateNode(*m_root, record));
    key.resize(m_length, ' ');
    return key;
}

// ---------------------------------------------------------------- NDX files

namespace {
constexpr int kPage = 512;
constexpr int kExpressionAt = 24;
constexpr int kMaxDepth = 32;

struct Split {
    quint32 left = 0;
    QByteArray separator;
};
} // namespace

struct NdxIndex::Page {
    struct Entry {
        QByteArray key;
        quint32 child = 0;
        quint32 record = 0;
    };
    bool leaf = true;
    std::vector<Entry> entries;
    quint32 last = 0; // a branch page's rightmost child
};

NdxIndex::NdxIndex() = default;
NdxIndex::~NdxIndex() = default;

void NdxIndex::close() {
    m_file.close();
    m_expression.reset();
    m_pages.clear();
    m_count = 0;
    m_path.clear();
}

QByteArray NdxIndex::expression() const {
    return m_expression ? m_expression->text() : QByteArray();
}

QByteArray NdxIndex::keyFor(const QByteArray& record) const {
    QByteArray key = m_expression->evaluate(record);
    return m_options.caseInsensitive ? key.toUpper() : key;
}

QByteArray NdxIndex::seekValue(const QByteArray& value) const {
    const QByteArray v = value.left(m_keyLength);
    return m_options.caseInsensitive ? v.toUpper() : v;
}

quint32 NdxIndex::newPage(bool leaf) {
    if (m_pages.size() >= 0xFFFFFFF0u / kPage) throw DbfError("index file full");
    Page p;
    p.leaf = leaf;
    m_pages.push_back(std::move(p));
    return quint32(m_pages.size() - 1);
}

void NdxIndex::create(const QString& path, const DbfTable& table, const QByteArray& expression,
                      DbfIndexOptions options, bool unique) {
    close();
    auto expr = std::make_unique<DbfKeyExpression>(expression, table.fields());
    m_expression = std::move(expr);
    m_options = options;
    m_unique = unique;
    m_keyLength = m_expression->keyLength();
    m_entrySize = (m_keyLength + 8 + 3) / 4 * 4;
    // Room for one more left page than keys on a branch page.
    m_keysPerPage = (kPage - 8) / m_entrySize;
    m_pages.clear();
    m_pages.emplace_back(); // the header
    m_root = newPage(true);
    m_count = 0;
    // Keys in order go to the rightmost leaf each time: no searching, pages split once each.
    std::vector<NdxEntry> all;
    for (int rec : table.liveRecords())
        all.push_back({keyFor(table.rawRecord(rec)), quint32(rec)});
    std::stable_sort(all.begin(), all.end(),
                     [](const NdxEntry& a, const NdxEntry& b) { return a.key < b.key; });
    for (const NdxEntry& e : all) {
        insert(e.key, e.record); // the file is not open yet: this only builds the pages in memory
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        const std::string why = "cannot create " + path.toStdString();
        close();
        throw DbfError(why);
    }
    m_path = path;
    QList<quint32> every;
    for (quint32 n = 1; n < m_pages.size(); ++n)
        every.append(n);
    writePages(every);
}

void NdxIndex::open(const QString& path, const DbfTable& table, DbfIndexOptions options) {
    close();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw DbfError("cannot open " + path.toStdString());
    load(f.readAll(), table, options);
    f.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadWrite)) {
        close();
        throw DbfError("cannot write " + path.toStdString());
    }
    m_path = path;
}

void NdxIndex::openBytes(const QByteArray& bytes, const DbfTable& table, DbfIndexOptions options) {
    close();
    load(bytes, table, options);
}

void NdxIndex::load(const QByteArray& bytes, const DbfTable& table, DbfIndexOptions options) {
    auto bad = [this](const char* why) {
        close();
        throw DbfError(std::string("damaged index: ") + why);
    };
    if (bytes.size() < 2 * kPage) bad("too short");
    const auto* h = reinterpret_cast<const uchar*>(bytes.constData());
    const quint32 root = qFromLittleEndian<quint32>(h);
    const quint32 pages = qFromLittleEndian<quint32>(h + 4);
    const int keyLength = qFromLittleEndian<quint16>(h + 12);
    const int keysPerPage = qFromLittleEndian<quint16>(h + 14);
    const int keyType = qFromLittleEndian<quint16>(h + 16);
    const int entrySize = qFromLittleEndian<quint16>(h + 18);
    if (pages < 2 || quint64(pages) * kPage > quint64(bytes.size()) || root < 1 || root >= pages)
        bad("page count or root");
    if (keyType != 0) bad("not a character index");
    if (keyLength < 1 || keyLength > 100 || entrySize < keyLength + 8 || keysPerPage < 2 ||
        4 + qint64(keysPerPage) * entrySize > kPage)
        bad("key sizes");
    const QByteArray exprText =
        QByteArray(bytes.constData() + kExpressionAt, kPage - kExpressionAt).split('\0')[0];
    try {
        m_expression = std::make_unique<DbfKeyExpression>(exprText, table.fields());
    } catch (const DbfError&) {
        close();
        throw;
    }
    if (m_expression->keyLength() != keyLength) bad("key length differs from the expression's");
    m_options = options;
    m_unique = h[23] != 0;
    m_keyLength = keyLength;
    m_entrySize = entrySize;
    m_keysPerPage = std::min(keysPerPage, (kPage - 8) / entrySize);
    m_root = root;
    m_pages.assign(pages, Page());
    m_count = 0;
    std::vector<bool> seen(pages, false);
    const quint32 records = quint32(table.recordCount());
    // Reads the tree from the root: every page once, links inside the file, record numbers inside the table.
    std::function<void(quint32, int)> read = [&](quint32 number, int depth) {
        if (depth > kMaxDepth) bad("too deep");
        if (number < 1 || number >= pages || seen[number]) bad("page link");
        seen[number] = true;
        const auto* p = h + qint64(number) * kPage;
        const quint32 count = qFromLittleEndian<quint32>(p);
        Page& page = m_pages[number];
        page.leaf = qFromLittleEndian<quint32>(p + 4) == 0;
        if (count > quint32(keysPerPage) || 4 + qint64(count) * entrySize + (page.leaf ? 0 : 4) > kPage)
            bad("key count");
        page.entries.resize(count);
        for (quint32 i = 0; i < count; ++i) {
            const uchar* e = p + 4 + qint64(i) * entrySize;
            auto& entry = page.entries[i];
            entry.child = qFromLittleEndian<quint32>(e);
            entry.record = qFromLittleEndian<quint32>(e + 4);
            entry.key = QByteArray(reinterpret_cast<const char*>(e + 8), keyLength);
            if (page.leaf && (entry.child != 0 || entry.record < 1 || entry.record > records))
                bad("leaf entry");
            if (!page.leaf && entry.child == 0) bad("branch entry");
        }
        if (page.leaf) {
            m_count += int(count);
            return;
        }
        page.last = qFromLittleEndian<quint32>(p + 4 + qint64(count) * entrySize);
        if (page.last == 0) bad("branch entry");
        for (auto& entry : page.entries)
            read(entry.child, depth + 1);
        read(page.last, depth + 1);
    };
    read(root, 0);
    // The keys must be in order, and each branch key between the keys of the pages on either side of it
    // (keys below it <= it <= keys after it), or seeks, inserts and removes would miss entries.
    struct Range {
        bool any = false;
        QByteArray low, high;
    };
    std::function<Range(quint32)> check = [&](quint32 number) -> Range {
        const Page& page = m_pages[number];
        Range r;
        if (page.leaf) {
            for (size_t i = 1; i < page.entries.size(); ++i)
                if (page.entries[i].key < page.entries[i - 1].key) bad("keys out of order");
            if (!page.entries.empty()) r = {true, page.entries.front().key, page.entries.back().key};
            return r;
        }
        const QByteArray* floor = nullptr;
        auto take = [&](const Range& child, const QByteArray* ceiling) {
            if (!child.any) return;
            if ((floor && child.low < *floor) || (ceiling && *ceiling < child.high)) bad("keys out of order");
            if (r.any && child.low < r.high) bad("keys out of order");
            if (!r.any) r.low = child.low;
            r.high = child.high;
            r.any = true;
        };
        for (const auto& entry : page.entries) {
            if (floor && entry.key < *floor) bad("keys out of order");
            take(check(entry.child), &entry.key);
            floor = &entry.key;
        }
        take(check(page.last), nullptr);
        return r;
    };
    check(root);
}

QByteArray NdxIndex::headerPage() const {
    QByteArray h(kPage, '\0');
    auto* p = reinterpret_cast<uchar*>(h.data());
    qToLittleEndian<quint32>(m_root, p);
    qToLittleEndian<quint32>(quint32(m_pages.size()), p + 4);
    qToLittleEndian<quint16>(quint16(m_keyLength), p + 12);
    qToLittleEndian<quint16>(quint16(m_keysPerPage), p + 14);
    qToLittleEndian<quint16>(0, p + 16); // character keys
    qToLittleEndian<quint16>(quint16(m_entrySize), p + 18);
    p[23] = m_unique ? 1 : 0;
    const QByteArray text = m_expression->text().left(kPage - kExpressionAt - 1);
    h.replace(kExpressionAt, text.size(), text);
    return h;
}

QByteArray NdxIndex::pageBytes(quint32 number) const {
    const Page& page = m_pages[number];
    QByteArray b(kPage, '\0');
    auto* p = reinterpret_cast<uchar*>(b.data());
    qToLittleEndian<quint32>(quint32(page.entries.size()), p);
    int at = 4;
    for (const auto& e : page.entries) {
        qToLittleEndian<quint32>(e.child, p + at);
        qToLittleEndian<quint32>(e.record, p + at + 4);
        memcpy(p + at + 8, e.key.constData(), size_t(std::min<qsizetype>(e.key.size(), m_keyLength)));
        at += m_entrySize;
    }
    if (!page.leaf) qToLittleEndian<quint32>(page.last, p + at);
    return b;
}

void NdxIndex::writePages(const QList<quint32>& numbers) {
    if (!m_file.isOpen()) return;
    bool ok = true;
    for (quint32 n : numbers)
        ok = ok && m_file.seek(qint64(n) * kPage) && m_file.write(pageBytes(n)) == kPage;
    ok = ok && m_file.seek(0) && m_file.write(headerPage()) == kPage && m_file.flush();
    if (!ok) throw DbfError("cannot write " + m_path.toStdString());
}

void NdxIndex::insert(const QByteArray& keyIn, quint32 record) {
    if (!m_expression) throw DbfError("index not open");
    if (!m_path.isEmpty() && !m_file.isOpen()) throw DbfError("index not open on a file");
    const QByteArray key = keyIn.leftJustified(m_keyLength, ' ', true);
    if (m_unique && !seekPrefix(key).isEmpty()) return;
    QList<quint32> changed;
    std::function<std::optional<Split>(quint32)> into = [&](quint32 number) -> std::optional<Split> {
        auto less = [](const Page::Entry& e, const QByteArray& k) { return e.key < k; };
        if (m_pages[number].leaf) {
            auto& es = m_pages[number].entries;
            // After the equal keys: equal keys stay in insertion order.
            auto at = std::upper_bound(es.begin(), es.end(), key,
                                       [](const QByteArray& k, const Page::Entry& e) { return k < e.key; });
            es.insert(at, Page::Entry{key, 0, record});
            changed.append(number);
        } else {
            auto& es = m_pages[number].entries;
            const auto at = std::lower_bound(es.begin(), es.end(), key, less);
            const size_t i = size_t(at - es.begin());
            const quint32 child = i < es.size() ? es[i].child : m_pages[number].last;
            const auto split = into(child);
            if (split) {
                auto& es2 = m_pages[number].entries; // into() may have grown m_pages
                es2.insert(es2.begin() + qsizetype(i), Page::Entry{split->separator, split->left, 0});
                changed.append(number);
            }
        }
        if (int(m_pages[number].entries.size()) <= m_keysPerPage) return std::nullopt;
        // Split: the first half moves to a new page on the left, the page keeps the second half, so the link
        // to it in its parent (and that link's key, the largest below it) stays right.
        const bool leaf = m_pages[number].leaf;
        const quint32 left = newPage(leaf);
        Page& page = m_pages[number];
        Page& lp = m_pages[left];
        const size_t half = page.entries.size() / 2;
        Split s;
        s.left = left;
        if (leaf) {
            lp.entries.assign(page.entries.begin(), page.entries.begin() + qsizetype(half));
            page.entries.erase(page.entries.begin(), page.entries.begin() + qsizetype(half));
            s.separator = lp.entries.back().key;
        } else {
            lp.entries.assign(page.entries.begin(), page.entries.begin() + qsizetype(half));
            lp.last = page.entries[half].child;
            s.separator = page.entries[half].key;
            page.entries.erase(page.entries.begin(), page.entries.begin() + qsizetype(half) + 1);
        }
        changed.append(left);
        changed.append(number);
        return s;
    };
    const auto split = into(m_root);
    if (split) {
        const quint32 root = newPage(false);
        m_pages[root].entries.push_back(Page::Entry{split->separator, split->left, 0});
        m_pages[root].last = m_root;
        m_root = root;
        changed.append(root);
    }
    ++m_count;
    writePages(changed);
}

bool NdxIndex::remove(const QByteArray& keyIn, quint32 record) {
    if (!m_expression) throw DbfError("index not open");
    const QByteArray key = keyIn.leftJustified(m_keyLength, ' ', true);
    quint32 changedPage = 0;
    std::function<bool(quint32, int)> from = [&](quint32 number, int depth) -> bool {
        if (depth > kMaxDepth) return false;
        auto& es = m_pages[number].entries;
        auto at = std::lower_bound(es.begin(), es.end(), key,
                                   [](const Page::Entry& e, const QByteArray& k) { return e.key < k; });
        if (m_pages[number].leaf) {
            for (; at != es.end() && at->key == key; ++at)
                if (at->record == record) {
                    es.erase(at);
                    changedPage = number;
                    return true;
                }
            return false;
        }
        // Equal keys can run over several children; the first child whose largest key is above the key is
        // the last that can hold it. Emptied leaves stay in the tree (a rebuild drops them).
        for (size_t i = size_t(at - es.begin()); i < m_pages[number].entries.size(); ++i) {
            if (from(m_pages[number].entries[i].child, depth + 1)) return true;
            if (m_pages[number].entries[i].key != key) return false;
        }
        return from(m_pages[number].last, depth + 1);
    };
    if (!from(m_root, 0)) return false;
    --m_count;
    writePages({changedPage});
    return true;
}

namespace {
// Visits the entries in ascending order from the first whose key (over value's length) is >= value, until
// visit returns false.
bool visitFrom(const std::vector<NdxIndex::Page>& pages, quint32 number, const QByteArray& value,
               const std::function<bool(const NdxIndex::Page::Entry&)>& visit, int depth) {
    if (depth > kMaxDepth) return false;
    const auto& page = pages[number];
    const qsizetype n = value.size();
    const auto at = std::lower_bound(page.entries.begin(), page.entries.end(), value,
                                     [n](const auto& e, const QByteArray& v) { return e.key.left(n) < v; });
    if (page.leaf) {
        for (auto it = at; it != page.entries.end(); ++it)
            if (!visit(*it)) return false;
        return true;
    }
    for (auto it = at; it != page.entries.end(); ++it)
        if (!visitFrom(pages, it->child, value, visit, depth + 1)) return false;
    return visitFrom(pages, page.last, value, visit, depth + 1);
}
} // namespace

QList<NdxEntry> NdxIndex::entries() const {
    QList<NdxEntry> all;
    if (!m_expression) return all;
    all.reserve(m_count);
    visitFrom(
        m_pages, m_root, {},
        [&](const Page::Entry& e) {
            all.append({e.key, e.record});
            return true;
        },
        0);
    if (m_options.descending) std::reverse(all.begin(), all.end());
    return all;
}

QList<quint32> NdxIndex::records() const {
    QList<quint32> out;
    for (const NdxEntry& e : entries())
        out.append(e.record);
    return out;
}

QList<quint32> NdxIndex::seekPrefix(const QByteArray& prefixIn) const {
    QList<quint32> out;
    if (!m_expression) return out;
    const QByteArray prefix = seekValue(prefixIn);
    visitFrom(
        m_pages, m_root, prefix,
        [&](const Page::Entry& e) {
            if (!e.key.startsWith(prefix)) return false;
            out.append(e.record);
            return true;
        },
        0);
    if (m_options.descending) std::reverse(out.begin(), out.end());
    return out;
}

std::optional<NdxEntry> NdxIndex::seek(const QByteArray& valueIn) const {
    if (!m_expression) return std::nullopt;
    const QByteArray value = seekValue(valueIn);
    std::optional<NdxEntry> found;
    if (!m_options.descending) {
        visitFrom(
            m_pages, m_root, value,
            [&](const Page::Entry& e) {
                found = NdxEntry{e.key, e.record};
                return false;
            },
            0);
        return found;
    }
    for (const NdxEntry& e : entries())
        if (e.key.left(value.size()) <= value) return e;
    return std::nullopt;
}

} // namespace korvex::formats
