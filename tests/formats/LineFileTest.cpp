#include "formats/LineFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvex::formats;

TEST(LineFile, SplitsOnEveryLineEndWithoutATrailingEmptyLine) {
    struct Case {
        QByteArray text;
        QList<QByteArray> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\nb\rc", {"a", "b", "c"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitLines(c.text), c.lines) << c.text.toStdString();
}

TEST(LineFile, WritesCrLfAndReadsBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath("opt.dat");
    EXPECT_FALSE(readLines(path).has_value());
    ASSERT_TRUE(writeLines(path, {"", "1"}));
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), "\r\n1\r\n");
    EXPECT_EQ(*readLines(path), (QList<QByteArray>{"", "1"}));
}

TEST(LineFile, SafeNumberTakesOneToNineDigitsOnly) {
    const std::pair<QByteArray, int> cases[] = {{"0", 0},          {"5000", 5000}, {"123456789", 123456789},
                                                {"1234567890", 0}, {"", 0},        {"-1", 0},
                                                {" 8", 0},         {"8a", 0}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(safeNumber(text), value) << text.toStdString();
}

TEST(LineFile, SameContentLeavesTheFileAloneAndNewContentReplacesIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("font.dat");
    ASSERT_TRUE(writeLines(path, {"english", "1"}));
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    auto setOld = [&] {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    };
    auto modified = [&] { return QFileInfo(path).lastModified().toUTC(); };
    setOld();
    ASSERT_TRUE(writeLines(path, {"english", "1"}));
    EXPECT_EQ(modified().toSecsSinceEpoch(), old.toSecsSinceEpoch()); // not written again
    // A longer, a shorter and a same-length different content are all written.
    for (const QList<QByteArray>& lines : {QList<QByteArray>{"english", "1", "Tahoma"},
                                           QList<QByteArray>{"english"}, QList<QByteArray>{"spanish", "1"}}) {
        setOld();
        ASSERT_TRUE(writeLines(path, lines));
        EXPECT_NE(modified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
        EXPECT_EQ(*readLines(path), lines);
    }
}
