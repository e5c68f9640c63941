#include "formats/DbfIndex.h"

#include "formats/Dbf.h"
#include "support/PythonScript.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

using namespace korvex::formats;

namespace {
const QList<DbfField> mailFields = {
    {"Sender", 'C', 32, 0}, {"N", 'N', 11, 0}, {"MDate", 'T', 8, 0}, {"Day", 'D', 8, 0}};

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

TEST(DbfKeyExpression, EvaluatesTheKeysOfRecords) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.dbf");
    DbfTable::create(path, mailFields);
    DbfTable t;
    t.open(path);
    t.append();
    t.setFieldValue("Sender", "bob");
    t.setIntValue("N", 5);
    t.setDateTimeValue("MDate", QDateTime(QDate(2026, 3, 7), QTime(23, 59, 59, 999)));
    t.setDateValue("Day", QDate(1999, 1, 2));
    t.post();
    t.append(); // blanks: N reads 0, the dates have none
    t.post();
    const struct {
        int record;
        const char* expression;
        QByteArray key;
    } cases[] = {
        {1, "SENDER+STR(2147483647-N,10,0)", QByteArray("bob").leftJustified(32, ' ') + "2147483642"},
        {1, "DTOS(MDATE)+STR(N,10,0)", "20260307         5"},
        {1, "  sender + str( n , 4 ) ", QByteArray("bob").leftJustified(32, ' ') + "   5"},
        {1, "DTOS(DAY)+DTOS(MDATE)", "1999010220260307"},
        {1, "STR(N*1", {}}, // refused below
        {1, "STR(N-123456,3,0)", "***"},
        {1, "STR(N+1,6,2)", "  6.00"},
        {1, "STR((N+1)-(2-1),2)", " 5"},
        {2, "DTOS(MDATE)+STR(N,10,0)", QByteArray(8, ' ') + "         0"},
    };
    for (const auto& c : cases) {
        if (c.key.isEmpty()) continue;
        DbfKeyExpression e(c.expression, t.fields());
        EXPECT_EQ(e.keyLength(), c.key.size()) << c.expression;
        EXPECT_EQ(e.evaluate(t.rawRecord(c.record)), c.key) << c.expression;
    }
    const char* refused[] = {"",
                             "NOPE",
                             "SENDER+N",
                             "SENDER-SENDER",
                             "DTOS(SENDER)",
                             "DTOS(N)",
                             "STR(SENDER,4,0)",
                             "STR(N,0,0)",
                             "STR(N,4,4)",
                             "N",
                             "SENDER+",
                             "UPPER(SENDER)",
                             "STR(N*1",
                             "(SENDER",
                             "SENDER)",
                             "STR(N,X,0)",
                             "DTOS(MDATE)+1",
                             "99999999999999999"};
    for (const char* text : refused)
        EXPECT_THROW(DbfKeyExpression(text, t.fields()), DbfError) << text;
    EXPECT_THROW(DbfKeyExpression(QByteArray(10000, '(') + "SENDER", t.fields()), DbfError);
}

namespace {
// A table with an index on "SENDER+STR(2147483647-N,10,0)" (case-insensitive) kept up to date, and the
// entries the index must hold worked out from the table's own values.
struct IndexedTable {
    QTemporaryDir dir;
    QString tablePath = dir.filePath("inbox.dbf");
    QString indexPath = dir.filePath("SENDER2.NDX");
    DbfTable table;
    NdxIndex index;
    std::map<int, std::pair<QByteArray, int>> live; // record -> sender, N

    IndexedTable() {
        DbfTable::create(tablePath, mailFields);
        table.open(tablePath);
        index.create(indexPath, table, "SENDER+STR(2147483647-N,10,0)", {true, false});
        table.attachIndex(&index);
    }
    void add(const QByteArray& sender, int n) {
        table.append();
        table.setFieldValue("Sender", sender);
        table.setIntValue("N", n);
        table.post();
        live[table.recNo() + 1] = {sender, n};
    }
    void replace(int rec, const QByteArray& sender) {
        ASSERT_TRUE(table.go(rec));
        table.setFieldValue("Sender", sender);
        table.post();
        live[rec].first = sender;
    }
    void remove(int rec) {
        ASSERT_TRUE(table.go(rec));
        table.deleteRecord();
        live.erase(rec);
    }
    QList<NdxEntry> expected() const {
        QList<NdxEntry> out;
        for (const auto& [rec, v] : live)
            out.append({v.first.toUpper().leftJustified(32, ' ') +
                            QByteArray::number(2147483647 - v.second).rightJustified(10, ' '),
                        quint32(rec)});
        std::stable_sort(out.begin(), out.end(),
                         [](const NdxEntry& a, const NdxEntry& b) { return a.key < b.key; });
        return out;
    }
    // The file as the independent reader sees it: "<record> <key>" lines after the header lines.
    QByteArray expectedDump() const {
        QByteArray out;
        for (const NdxEntry& e : expected())
            out += QByteArray::number(e.record) + ' ' + e.key + '\n';
        return out;
    }
};

void expectSame(const QList<NdxEntry>& got, const QList<NdxEntry>& want, const char* when) {
    ASSERT_EQ(got.size(), want.size()) << when;
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].key, want[i].key) << when << " at " << i;
        EXPECT_EQ(got[i].record, want[i].record) << when << " at " << i;
    }
}

void expectFileReads(IndexedTable& f, const char* when) {
    const auto py =
        korvex::test::runPython(QStringLiteral(KORVEX_FORMATS_SCRIPTS "/ndx_dump.py"), {f.indexPath});
    ASSERT_TRUE(py.started);
    ASSERT_EQ(py.exitCode, 0) << when << ": " << py.out.toStdString() << py.err.toStdString();
    const QList<QByteArray> lines = py.out.split('\n');
    ASSERT_GE(lines.size(), 2);
    // Key length 42, entries of 4 + 4 + 42 bytes rounded up to 52, nine per page with the last link.
    EXPECT_TRUE(lines[0].endsWith("keylen=42 perpage=9 type=0 entry=52 unique=0")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "expr SENDER+STR(2147483647-N,10,0)");
    EXPECT_EQ(py.out.mid(lines[0].size() + lines[1].size() + 2), f.expectedDump()) << when;
    // And this module reads back what it wrote.
    NdxIndex again;
    again.open(f.indexPath, f.table, {true, false});
    expectSame(again.entries(), f.expected(), when);
}
} // namespace

// Enough keys for a tree of three levels, with splits of leaves and branches; then edits that move keys,
// edits that do not, and deletions; after each step the file holds exactly the live records' keys, in order.
TEST(NdxIndex, KeptInStepWithAppendsReplacesAndDeletes) {
    IndexedTable f;
    const QByteArray senders[] = {"alice", "Bob", "carol", "dave", "bobby", "BOB", "zed", "amy"};
    for (int i = 0; i < 300; ++i)
        f.add(senders[(i * 7) % 8], (i * 37) % 1000 + 1); // numbers out of order
    expectSame(f.index.entries(), f.expected(), "after appends");
    expectFileReads(f, "after appends");
    EXPECT_GT(readFile(f.indexPath).size(), 40 * 512);

    for (int rec = 1; rec <= 300; rec += 6)
        f.replace(rec,
                  rec % 12 == 1 ? QByteArray("mallory") : f.live[rec].first.toLower()); // some keep the key
    ASSERT_TRUE(f.table.go(2));
    f.table.setFieldValue("Day", "20260101"); // a column outside the key
    f.table.post();
    expectSame(f.index.entries(), f.expected(), "after replaces");

    for (int rec = 3; rec <= 300; rec += 5)
        f.remove(rec);
    f.remove(300);
    expectSame(f.index.entries(), f.expected(), "after deletes");
    expectFileReads(f, "after deletes");

    // Keys that come back after their records were deleted, and a new record.
    f.add("alice", 5000);
    expectFileReads(f, "after a new append");
}

TEST(NdxIndex, SeeksPrefixesInEitherDirection) {
    IndexedTable f;
    f.add("bob", 5);
    f.add("bobby", 1);
    f.add("Bob", 9);
    f.add("carol", 2);
    f.add("alice", 3);
    f.remove(4);
    // The sender padded to the column, so "bob" does not also find "bobby"; newest number first.
    EXPECT_EQ(f.index.seekPrefix(QByteArray("BOB").leftJustified(32, ' ')), (QList<quint32>{3, 1}));
    EXPECT_EQ(f.index.seekPrefix("bo"), (QList<quint32>{3, 1, 2}));
    EXPECT_EQ(f.index.seekPrefix("carol"), QList<quint32>{});
    ASSERT_TRUE(f.index.seek("b").has_value());
    EXPECT_EQ(f.index.seek("b")->record, 3u);
    EXPECT_FALSE(f.index.seek("zz").has_value());

    NdxIndex down;
    down.create(f.dir.filePath("DOWN.NDX"), f.table, "SENDER", {false, true});
    // Not folded: "Bob" sorts before "alice".
    EXPECT_EQ(down.records(), (QList<quint32>{2, 1, 5, 3})); // "bobby", "bob", "alice", "Bob"
    EXPECT_EQ(down.seekPrefix("bob"), (QList<quint32>{2, 1}));
    ASSERT_TRUE(down.seek("az").has_value());
    EXPECT_EQ(down.seek("az")->record, 5u); // the first key <= "az" going down
}

// A rebuild over a table with deleted records indexes only the live ones.
TEST(NdxIndex, CreatedOverAnExistingTableSkipsDeletedRecords) {
    IndexedTable f;
    for (int i = 1; i <= 40; ++i)
        f.add("user" + QByteArray::number(i % 4), i);
    for (int rec = 2; rec <= 40; rec += 3)
        f.remove(rec);
    f.index.close();
    f.table.detachIndexes();
    QFile::remove(f.indexPath);
    f.index.create(f.indexPath, f.table, "SENDER+STR(2147483647-N,10,0)", {true, false});
    expectSame(f.index.entries(), f.expected(), "rebuilt");
    expectFileReads(f, "rebuilt");
}

// A damaged index file is refused with DbfError (the store then rebuilds it); never a crash or a hang.
TEST(NdxIndex, DamagedFilesAreRefused) {
    IndexedTable f;
    for (int i = 1; i <= 60; ++i)
        f.add("user" + QByteArray::number(i), i);
    const QByteArray good = readFile(f.indexPath);
    const quint32 root = quint32(uchar(good[0])) | quint32(uchar(good[1])) << 8;
    auto patched = [&](qsizetype at, QByteArray bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    auto le32 = [](quint32 v) {
        const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
        return QByteArray(b, 4);
    };
    const qsizetype rootAt = qsizetype(root) * 512;
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"header only", good.left(512)},
        {"cut inside a page", good.left(good.size() - 100)},
        {"root beyond the file", patched(0, le32(9999))},
        {"root is the header", patched(0, le32(0))},
        {"more pages than the file", patched(4, le32(quint32(good.size() / 512 + 1)))},
        {"numeric key type", patched(16, QByteArray("\x01\x00", 2))},
        {"key length not the expression's", patched(12, QByteArray("\x29\x00", 2))},
        {"entries too large for a page", patched(18, QByteArray("\xF0\x01", 2))},
        {"another expression", patched(24, QByteArray("SENDER", 7))},
        {"an expression of unknown fields", patched(24, QByteArray("NOPE+SENDER", 12))},
        {"too many keys on the root", patched(rootAt, le32(200))},
        {"root links to itself", patched(rootAt + 4, le32(root))},
        {"root links beyond the file", patched(rootAt + 4, le32(5000))},
    };
    for (const auto& c : cases) {
        writeFile(f.dir.filePath("BAD.NDX"), c.bytes);
        NdxIndex bad;
        EXPECT_THROW(bad.open(f.dir.filePath("BAD.NDX"), f.table, {true, false}), DbfError) << c.what;
        EXPECT_THROW(bad.openBytes(c.bytes, f.table, {true, false}), DbfError) << c.what;
    }
    // Leaf damage: a record number beyond the table, and two keys swapped.
    NdxIndex good2;
    good2.openBytes(good, f.table, {true, false});
    ASSERT_EQ(good2.size(), 60);
    qsizetype leaf = -1;
    for (qsizetype page = 1; page < good.size() / 512 && leaf < 0; ++page)
        if (good.mid(page * 512 + 4, 4) == QByteArray(4, '\0') && uchar(good[page * 512]) >= 2)
            leaf = page * 512;
    ASSERT_GE(leaf, 0);
    NdxIndex bad;
    EXPECT_THROW(bad.openBytes(patched(leaf + 8, le32(61)), f.table, {true, false}), DbfError);
    QByteArray swapped = good;
    const QByteArray first = good.mid(leaf + 12, 42), second = good.mid(leaf + 12 + 52, 42);
    swapped.replace(leaf + 12, 42, second);
    swapped.replace(leaf + 12 + 52, 42, first);
    EXPECT_THROW(bad.openBytes(swapped, f.table, {true, false}), DbfError);
}
