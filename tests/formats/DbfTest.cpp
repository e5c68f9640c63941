#include "formats/Dbf.h"

#include "support/PythonScript.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvex::formats;

namespace {
const QList<DbfField> userFields = {{"Name", 'C', 30, 0}, {"Pass", 'C', 30, 0}, {"Country", 'C', 10, 0},
                                    {"Sex", 'C', 10, 0},  {"Age", 'C', 10, 0},  {"email", 'C', 40, 0}};

void add(DbfTable& t, const QByteArray& name, const QByteArray& pass, const QByteArray& email) {
    t.append();
    t.setFieldValue("Name", name);
    t.setFieldValue("Pass", pass);
    t.setFieldValue("email", email);
    t.post();
}
} // namespace

TEST(Dbf, CreateAppendLocateReplaceAndReopen) {
    QTemporaryDir dir;
    const QString path = dir.filePath("user.dbf");
    DbfTable::create(path, userFields);
    DbfTable t;
    t.open(path);
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_TRUE(t.eof());
    add(t, "Alice", "secret1", "alice@korvex.chat");
    add(t, "bob", "", "bob@korvex.chat");

    EXPECT_FALSE(t.locate("Name", "alice", Qt::CaseSensitive));
    ASSERT_TRUE(t.locate("NAME", " alice ", Qt::CaseInsensitive));
    EXPECT_EQ(t.fieldValue("Name"), "Alice");
    t.setFieldValue("Pass", "newpass1");
    t.post();
    t.close();

    DbfTable again;
    again.open(path);
    ASSERT_EQ(again.recordCount(), 2);
    EXPECT_EQ(again.fieldValue("Pass"), "newpass1");
    again.next();
    EXPECT_EQ(again.fieldValue("Name"), "bob");
    EXPECT_EQ(again.fieldValue("Pass"), "");
    EXPECT_EQ(again.fieldValue("email"), "bob@korvex.chat");
    // 32-byte header, six descriptors, terminator, two 131-byte records, end mark.
    EXPECT_EQ(QFile(path).size(), 32 + 6 * 32 + 1 + 2 * 131 + 1);
}

TEST(Dbf, ValuesAreCutToTheFieldLength) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.dbf");
    DbfTable::create(path, {{"Name", 'C', 5, 0}});
    DbfTable t;
    t.open(path);
    t.append();
    t.setFieldValue("Name", "abcdefgh");
    t.post();
    EXPECT_EQ(t.fieldValue("Name"), "abcde");
    EXPECT_THROW(t.setFieldValue("Nope", "x"), DbfError);
}

TEST(Dbf, RejectsFilesThatAreNotTables) {
    DbfTable t;
    const QByteArray cases[] = {"", QByteArray(40, 'x'), QByteArray(1, '\x03') + QByteArray(40, '\0')};
    for (const QByteArray& bytes : cases)
        EXPECT_THROW(t.openBytes(bytes), DbfError);
    QTemporaryDir dir;
    EXPECT_THROW(t.open(dir.filePath("missing.dbf")), DbfError);
}

TEST(Dbf, RecordCountBeyondTheDataKeepsTheWholeRecords) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.dbf");
    DbfTable::create(path, {{"Name", 'C', 4, 0}});
    DbfTable t;
    t.open(path);
    t.append();
    t.setFieldValue("Name", "ab");
    t.post();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QByteArray bytes = f.readAll();
    bytes[4] = 9; // claims nine records
    t.openBytes(bytes);
    EXPECT_EQ(t.recordCount(), 1);
}

TEST(Dbf, IndependentReaderSeesTheSameTable) {
    QTemporaryDir dir;
    const QString path = dir.filePath("user.dbf");
    DbfTable::create(path, userFields);
    DbfTable t;
    t.open(path);
    add(t, "Alice", "secret1", "alice@korvex.chat");
    add(t, "bob", "", "bob@korvex.chat");
    t.close();

    QProcess py;
    py.start(KORVEX_PYTHON3, {"-c", R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1252')
print('|'.join(f.name + ':' + f.type + str(f.length) for f in t.fields))
for r in t:
    print('%s,%s,%s' % (r['NAME'], r['PASS'], r['EMAIL']))
)",
                              path});
    ASSERT_TRUE(py.waitForFinished(20000));
    if (py.exitCode() != 0 && py.readAllStandardError().contains("No module named"))
        GTEST_SKIP() << "python3-dbfread is not installed";
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    EXPECT_EQ(py.readAllStandardOutput(), "NAME:C30|PASS:C30|COUNTRY:C10|SEX:C10|AGE:C10|EMAIL:C40\n"
                                          "Alice,secret1,alice@korvex.chat\n"
                                          "bob,,bob@korvex.chat\n");
}

namespace {
const QList<DbfField> typedFields = {{"N", 'N', 11, 0},  {"Sender", 'C', 8, 0}, {"When", 'T', 8, 0},
                                     {"Day", 'D', 8, 0}, {"Heard", 'L', 1, 0},  {"Notes", 'M', 10, 0}};

korvex::test::PythonResult dumpTable(const QString& path) {
    return korvex::test::runPython(QStringLiteral(KORVEX_FORMATS_SCRIPTS "/dbf_dump.py"), {path});
}
} // namespace

// Every typed column written, read back by this module after reopening, and by an independent reader; a
// record with no values reads as no values; a deleted record is skipped by both.
TEST(Dbf, TypedColumnsAndMemoReadBackHereAndByAnIndependentReader) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Typed.dbf");
    DbfTable::create(path, typedFields);
    EXPECT_TRUE(QFile::exists(dir.filePath("Typed.dbt")));
    const QDateTime when(QDate(2026, 3, 7), QTime(23, 59, 58, 987));
    const QByteArray longMemo = QByteArray("alice,bob,") + QByteArray(700, 'x'); // over one 512-byte block
    {
        DbfTable t;
        t.open(path);
        t.append();
        t.setIntValue("N", -2147483647);
        t.setFieldValue("Sender", "alice");
        t.setDateTimeValue("When", when);
        t.setDateValue("Day", QDate(1999, 12, 31));
        t.setBoolValue("Heard", true);
        t.setMemoValue("Notes", longMemo);
        t.post();
        t.append(); // no values at all
        t.post();
        t.append();
        t.setFieldValue("Sender", "gone");
        t.setMemoValue("Notes", "short");
        t.post();
        t.deleteRecord();
        t.append();
        t.setIntValue("N", 42);
        t.setMemoValue("Notes", "carol");
        t.setBoolValue("Heard", false);
        t.post();
        EXPECT_THROW(t.setIntValue("Sender", 1), DbfError);
        EXPECT_THROW(t.setDateTimeValue("Day", when), DbfError);
        t.go(1);
        EXPECT_THROW(t.setIntValue("N", 123456789012LL), DbfError); // 12 digits in an 11-wide column
    }
    DbfTable t;
    t.open(path);
    ASSERT_EQ(t.recordCount(), 4);
    ASSERT_TRUE(t.go(1));
    EXPECT_EQ(t.intValue("N"), -2147483647);
    EXPECT_EQ(t.dateTimeValue("When"), when);
    EXPECT_EQ(t.dateValue("When"), QDate(2026, 3, 7));
    EXPECT_EQ(t.dateValue("Day"), QDate(1999, 12, 31));
    EXPECT_EQ(t.boolValue("Heard"), true);
    EXPECT_EQ(t.memoValue("Notes"), longMemo);
    ASSERT_TRUE(t.go(2));
    EXPECT_EQ(t.intValue("N"), std::nullopt);
    EXPECT_FALSE(t.dateTimeValue("When").isValid());
    EXPECT_FALSE(t.dateValue("Day").isValid());
    EXPECT_EQ(t.boolValue("Heard"), std::nullopt);
    EXPECT_EQ(t.memoValue("Notes"), "");
    ASSERT_TRUE(t.go(3));
    EXPECT_TRUE(t.isDeleted());
    EXPECT_EQ(t.liveRecords(), (QList<int>{1, 2, 4}));
    ASSERT_TRUE(t.go(4));
    EXPECT_EQ(t.memoValue("Notes"), "carol");
    EXPECT_EQ(t.boolValue("Heard"), false);

    const auto py = dumpTable(path);
    if (py.missingModule()) GTEST_SKIP() << "python3-dbfread is not installed";
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString() << py.out.toStdString();
    EXPECT_EQ(py.out, "version=8b mdx=0\n"
                      "N:N:11.0 SENDER:C:8.0 WHEN:T:8.0 DAY:D:8.0 HEARD:L:1.0 NOTES:M:10.0\n"
                      "-2147483647|'alice'|2026-03-07T23:59:58.987000|1999-12-31|True|'" +
                          longMemo +
                          "'\n"
                          "None|''|None|None|None|None\n"
                          "42|''|None|None|False|'carol'\n");
}

// A memo cell pointing anywhere but at a memo block reads as empty, never past the memo file.
TEST(Dbf, MemoCellsThatPointNowhereReadEmpty) {
    QTemporaryDir dir;
    const QString path = dir.filePath("m.dbf");
    DbfTable::create(path, {{"Notes", 'M', 10, 0}});
    {
        DbfTable t;
        t.open(path);
        t.append();
        t.setMemoValue("Notes", "hello");
        t.post();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray table = f.readAll();
    QFile m(dir.filePath("m.dbt"));
    ASSERT_TRUE(m.open(QIODevice::ReadOnly));
    const QByteArray memo = m.readAll();
    const qsizetype cellAt = table.size() - 1 - 10; // the only cell, before the end mark
    QByteArray lying = memo;
    lying[512 + 7] = char(0x7F); // length far past the end
    const struct {
        QByteArray cell;
        QByteArray memo;
    } cases[] = {{"         9", memo}, {"         0", memo},  {"        -1", memo},
                 {"4294967297", memo}, {"         1", lying}, {"         1", memo.left(515)},
                 {"         1", {}}};
    for (const auto& c : cases) {
        QByteArray bytes = table;
        bytes.replace(cellAt, 10, c.cell);
        DbfTable t;
        t.openBytes(bytes, c.memo);
        EXPECT_EQ(t.memoValue("Notes"), "") << c.cell.toStdString();
    }
    DbfTable t;
    t.openBytes(table, memo);
    EXPECT_EQ(t.memoValue("Notes"), "hello");
}
