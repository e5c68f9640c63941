#include "formats/DbfMdx.h"

#include "formats/Dbf.h"
#include "support/PythonScript.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <gtest/gtest.h>

using namespace korvex::formats;

namespace {
const QList<DbfField> fields = {{"Sender", 'C', 32, 0}, {"N", 'N', 11, 0}, {"Amount", 'N', 8, 2}};

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A table with a production index of two tags: "N" (numeric, descending) and "SENDER" (character).
struct IndexedTable {
    IndexedTable() {
        DbfTable::create(tablePath, fields, true);
        table.open(tablePath);
        mdx.create(mdxPath, table, {{"N", "N", true, false}, {"SENDER", "SENDER", false, false}});
        table.attachIndex(mdx.tag("N"));
        table.attachIndex(mdx.tag("SENDER"));
    }
    void add(const QByteArray& sender, qint64 n) {
        table.append();
        table.setFieldValue("Sender", sender);
        table.setIntValue("N", n);
        table.post();
    }
    // The live records by N, largest first, equal numbers by record.
    QList<quint32> expectedByNumber() {
        QList<std::pair<qint64, quint32>> all;
        for (int rec : table.liveRecords()) {
            table.go(rec);
            all.append({table.intValue("N").value_or(0), quint32(rec)});
        }
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        QList<quint32> out;
        for (const auto& [n, rec] : all)
            out.append(rec);
        return out;
    }
    // What the XBase dump prints for the "N" tag: record, key value, the table's N.
    QByteArray expectedDump() {
        QByteArray out = "tag N type=N keylen=12 format=18 unique=0 expr=N\n";
        for (quint32 rec : expectedByNumber()) {
            table.go(int(rec));
            const QByteArray n = QByteArray::number(table.intValue("N").value_or(0));
            out += QByteArray::number(rec) + ' ' + n + ' ' + n + '\n';
        }
        return out;
    }

    QTemporaryDir dir;
    QString tablePath = dir.filePath("mail.dbf");
    QString mdxPath = dir.filePath("mail.mdx");
    DbfTable table;
    MdxIndex mdx;
};

void expectInStep(IndexedTable& f, const char* when) {
    const QList<quint32> want = f.expectedByNumber();
    EXPECT_EQ(f.mdx.tag("N")->records(), want) << when;
    // The file reads back the same, and so does an independent reader.
    MdxIndex again;
    again.open(f.mdxPath, f.table);
    EXPECT_EQ(again.tag("N")->records(), want) << when;
    EXPECT_EQ(again.tag("SENDER")->entries().size(), want.size()) << when;
    const auto perl =
        korvex::test::runPerl(QStringLiteral(KORVEX_FORMATS_SCRIPTS "/xbase_index_dump.pl"),
                              {QStringLiteral("mdx"), f.tablePath, f.mdxPath, QStringLiteral("N")});
    ASSERT_TRUE(perl.started);
    if (perl.missingModule()) GTEST_SKIP() << "libdbd-xbase-perl is not installed";
    ASSERT_EQ(perl.exitCode, 0) << when << ": " << perl.out.toStdString() << perl.err.toStdString();
    EXPECT_EQ(perl.out, f.expectedDump()) << when;
}
} // namespace

// dBASE IV's 12-byte numeric keys: digits before the point + 52, the digit count * 4 + 1 with the sign bit,
// then the digits two to a byte; and back.
TEST(MdxNumericKey, EncodesAndDecodes) {
    const struct {
        const char* text;
        const char* hex; // the first bytes; the rest are zero
        double value;
    } cases[] = {
        {"0", "3401", 0},
        {"         5", "350550", 5},
        {"10", "360910", 10}, // "1" "0": the trailing zero of a whole number stays a digit
        {"19", "360919", 19},
        {"-7", "358570", -7},
        {"2147483647", "3e29214748364700", 2147483647.0},
        {"-2147483648", "3ea9214748364800", -2147483648.0},
        {"12.50", "360d125", 12.5},
        {"0.05", "330550", 0.05},
        {"-0", "3401", 0},
        {"", "3401", 0},
        {"abc", "3401", 0},
        {"0.0000000000000000000000000000000000000000000000000000001", "3401", 0}, // below the smallest key
        {"1e5", "3401", 0},
    };
    for (const auto& c : cases) {
        const QByteArray key = MdxTag::numericKey(c.text);
        ASSERT_EQ(key.size(), 12) << c.text;
        QByteArray want = QByteArray::fromHex(QByteArray(c.hex).leftJustified(24, '0'));
        EXPECT_EQ(key.toHex(), want.toHex()) << c.text;
        EXPECT_EQ(MdxTag::numericKeyValue(key), c.value) << c.text;
    }
    // More digits before the point than the first byte can say: the largest key.
    EXPECT_EQ(MdxTag::numericKey("1" + QByteArray(300, '0')).toHex(), "ff5199999999999999999999");
    // Bytes that are not a numeric key.
    for (const char* hex : {"3405a0", "3402", "34fd1234", "3401000000000000000001"}) {
        const QByteArray key = QByteArray::fromHex(QByteArray(hex).leftJustified(24, '0'));
        EXPECT_EQ(MdxTag::numericKeyValue(key), std::nullopt) << hex;
    }
}

// Enough keys for leaves and a branch level, equal numbers, numbers whose key bytes do not sort as the
// numbers do (19 and 20, negatives); then edits that move keys, edits that do not, and deletions; after each
// step the tag holds the live records in descending order of N, in memory, in the file and as XBase reads it.
TEST(MdxIndex, TagKeptInStepWithAppendsReplacesAndDeletes) {
    IndexedTable f;
    expectInStep(f, "empty");
    for (int i = 0; i < 150; ++i)
        f.add("s" + QByteArray::number(i % 9), (i * 37) % 101 - 20); // out of order, negatives, repeats
    f.add("x", 19);
    f.add("y", 20);
    expectInStep(f, "after appends");

    for (int rec : {3, 60, 61, 150}) { // new numbers
        f.table.go(rec);
        f.table.setIntValue("N", 1000 - rec);
        f.table.post();
    }
    f.table.go(10); // a change that leaves the key as it is
    f.table.setFieldValue("Sender", "renamed");
    f.table.post();
    expectInStep(f, "after replaces");
    EXPECT_EQ(f.mdx.tag("SENDER")->find("renamed"), QList<quint32>{10});

    for (int rec : {1, 2, 40, 149, 151}) {
        f.table.go(rec);
        f.table.deleteRecord();
    }
    expectInStep(f, "after deletes");
    EXPECT_TRUE(f.mdx.tag("N")->find(f.mdx.tag("N")->seekKey("20")).contains(152));
    EXPECT_FALSE(f.mdx.tag("N")->find(f.mdx.tag("N")->seekKey("19")).contains(151));
}

// Enough keys for two levels of branches; deleting a run of numbers empties whole leaves, whose blocks the
// keys added next take again, so the file does not grow; reopened, the tag keeps taking changes.
TEST(MdxIndex, EmptiedLeavesAreReused) {
    IndexedTable f;
    for (int i = 0; i < 3000; ++i)
        f.add("s", (i * 7919) % 3000); // every number once, out of order
    expectInStep(f, "after 3000 appends");
    const qint64 grown = QFileInfo(f.mdxPath).size();
    for (int rec : f.table.liveRecords()) {
        f.table.go(rec);
        if (f.table.intValue("N").value_or(0) >= 1000 && f.table.intValue("N").value_or(0) < 2000)
            f.table.deleteRecord();
    }
    expectInStep(f, "after deleting a run");
    for (int i = 0; i < 1000; ++i)
        f.add("t", 5000 + i);
    expectInStep(f, "after adding as many again");
    // The new keys need 36 leaves of 28 in "SENDER" and 16 of 63 in "N", a few branch blocks more; at least
    // 13 leaves of "N" lay wholly inside the deleted run and are taken again.
    EXPECT_LE(QFileInfo(f.mdxPath).size(), grown + (36 + 16 + 3 - 13) * 1024);

    // Opened again, the tree read from the file takes further changes, and blocks freed before are found.
    for (int rec : f.table.liveRecords()) {
        f.table.go(rec);
        if (f.table.intValue("N").value_or(0) >= 5000) f.table.deleteRecord();
    }
    const qint64 beforeReopen = QFileInfo(f.mdxPath).size();
    f.table.detachIndexes();
    f.mdx.open(f.mdxPath, f.table);
    f.table.attachIndex(f.mdx.tag("N"));
    f.table.attachIndex(f.mdx.tag("SENDER"));
    for (int rec : {1, 2, 3, 500}) {
        f.table.go(rec);
        f.table.deleteRecord();
    }
    for (int i = 0; i < 500; ++i)
        f.add("u", -1 - i);
    expectInStep(f, "after reopening");
    EXPECT_EQ(QFileInfo(f.mdxPath).size(), beforeReopen);
}

// Seeking in a descending numeric tag gives the first number at or below the value; find gives every record
// of a number; the character tag seeks upwards.
TEST(MdxIndex, SeekAndFind) {
    IndexedTable f;
    for (qint64 n : {5, 9, 7, 9, 3})
        f.add("b" + QByteArray::number(n), n);
    MdxTag* byNumber = f.mdx.tag("n");
    ASSERT_NE(byNumber, nullptr);
    EXPECT_EQ(byNumber->records(), (QList<quint32>{2, 4, 3, 1, 5}));
    EXPECT_EQ(byNumber->find(byNumber->seekKey("9")), (QList<quint32>{2, 4}));
    const struct {
        const char* value;
        std::optional<quint32> record;
    } seeks[] = {{"8", 3}, {"9", 2}, {"100", 2}, {"4", 5}, {"2", std::nullopt}, {"6.5", 1}};
    for (const auto& s : seeks) {
        const auto got = byNumber->seek(byNumber->seekKey(s.value));
        EXPECT_EQ(got ? std::optional<quint32>(got->record) : std::nullopt, s.record) << s.value;
    }
    const auto bySender = f.mdx.tag("SENDER")->seek("b6");
    ASSERT_TRUE(bySender.has_value());
    EXPECT_EQ(bySender->record, 3u); // "b7"
    EXPECT_EQ(f.mdx.tagNames(), (QList<QByteArray>{"N", "SENDER"}));
    EXPECT_EQ(f.mdx.tag("nope"), nullptr);
}

// A damaged file is refused, never read past its end or into a loop; the table flag says the index is there.
TEST(MdxIndex, DamagedFilesAreRefused) {
    IndexedTable f;
    for (int i = 0; i < 100; ++i) // two leaves under a root
        f.add("s", i);
    const QByteArray good = readFile(f.mdxPath);
    {
        DbfTable t;
        t.open(f.tablePath);
        EXPECT_TRUE(t.hasProductionIndex());
    }
    const auto u32 = [](const QByteArray& b, int at) {
        return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
    };
    const int tagHeader = int(u32(good, 544)) * 512;
    const int root = int(u32(good, tagHeader)) * 512;
    const int firstChild = int(u32(good, root + 8)) * 512;
    const auto put = [](QByteArray b, int at, quint32 v) {
        qToLittleEndian<quint32>(v, reinterpret_cast<uchar*>(b.data()) + at);
        return b;
    };
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"cut", good.left(good.size() - 512)},
        {"block size", put(good, 20, 4)},
        {"no tags", put(good, 28, 0)},
        {"root in the file header", put(good, tagHeader, 2)},
        {"root beyond the end", put(good, tagHeader, 5000)},
        {"branch pointing at itself", put(good, root + 8, u32(good, tagHeader))},
        {"record beyond the table", put(good, firstChild + 8, 101)},
        {"keys out of order", good.left(firstChild + 12) + good.mid(firstChild + 28, 12) +
                                  good.mid(firstChild + 12, 12) + good.mid(firstChild + 40)},
        {"key count", put(good, firstChild, 64)},
        {"not a numeric key", good.left(firstChild + 13) + '\x02' + good.mid(firstChild + 14)},
        {"unknown field", good.left(tagHeader + 24) + "Q" + good.mid(tagHeader + 25)},
    };
    for (const auto& c : cases) {
        MdxIndex m;
        EXPECT_THROW(m.openBytes(c.bytes, f.table), DbfError) << c.what;
        EXPECT_FALSE(m.isOpen()) << c.what;
    }
    MdxIndex m;
    m.openBytes(good, f.table);
    EXPECT_EQ(m.tag("N")->size(), 100);
    EXPECT_THROW(m.tag("N")->insert(MdxTag::numericKey("1"), 1), DbfError); // no file to write
}
