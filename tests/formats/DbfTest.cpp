#include "formats/Dbf.h"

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
