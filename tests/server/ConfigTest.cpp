/*
 * Checks that loadConfig fills a ServerConfig from every INI section, refuses malformed or
 * out-of-range values with a message in the error string, and that the nickname, e-mail and date
 * helpers accept and refuse the inputs listed. Each case writes its own file into a fresh
 * temporary directory.
 */
#include "server/Config.h"
#include "server/Values.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvex::server;

namespace {

// EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. The QFile closes
// when it leaves scope at the return, so the text is on disk before the caller loads the path.
QString writeIni(QTemporaryDir& dir, const QByteArray& text) {
    const QString path = dir.filePath("server.ini");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

TEST(ServerConfig, ReadsEverySectionAndKeepsTheRequiredCodecsFirst) {
    QTemporaryDir dir;
    const QString path = writeIni(dir, "[client]\nVersion=3.26\nDownloadAddress=http://example.org/get,now\n"
                                       "[codecs]\nMP3_56_24000S=3000\nGSM1=1500\n"
                                       "[server]\nPort=7100\nSoundPort=7101\nVideoPort=7102\nMailDomain=example.org\n"
                                       "[smtp]\nUrl=smtp://relay:25\n[limits]\nMaxSearchResults=10\n");
    ServerConfig c;
    QString error;
    ASSERT_TRUE(loadConfig(path, c, &error)) << error.toStdString();
    EXPECT_EQ(c.downloadAddress, "http://example.org/get,now");
    // GSM2 is absent from the file yet still listed, and the file's GSM1 value replaces the one in
    // its slot: the required codecs come first, then the file's own.
    EXPECT_EQ(c.codecListText(), "GSM1,1500\r\nGSM2,2500\r\nMP3_56_24000S,3000");
    EXPECT_EQ(c.port, 7100);
    EXPECT_EQ(c.videoPort, 7102);
    EXPECT_EQ(c.mailDomain, "example.org");
    EXPECT_EQ(c.smtpUrl, "smtp://relay:25");
    EXPECT_EQ(c.maxSearchResults, 10);
}

TEST(ServerConfig, RefusesValuesOutOfRange) {
    const QByteArray bad[] = {"[server]\nPort=70000\n",
                              "[server]\nIdleTimeoutSeconds=10\n",
                              "[codecs]\nGSM-1=100\n",
                              "[limits]\nMaxFrameBytes=lots\n",
                              "[security]\nPasswordHashCost=none\n",
                              "[security]\nPasswordHashThreads=-1\n"};
    for (const auto& text : bad) {
        QTemporaryDir dir;
        ServerConfig c;
        QString error;
        // A fresh directory and config per text, so one bad value cannot hide behind an earlier
        // failure.
        EXPECT_FALSE(loadConfig(writeIni(dir, text), c, &error)) << text.constData();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ServerValues, NicknamesAndEmailAddresses) {
    EXPECT_TRUE(isValidNickname("abcd"));
    EXPECT_TRUE(isValidNickname("A.b-c_9"));
    // Four characters pass and three fail; the 27-character name is too long, and the space, the
    // slash, the non-ASCII first byte and the empty string are each refused.
    for (const char* bad : {"abc", "abcdefghijklmnopqrstuvwxyz1", "ab cd", "ab/cd", "\xE9tude", ""})
        EXPECT_FALSE(isValidNickname(bad)) << bad;
    EXPECT_TRUE(isValidEmailAddress("a@b.org"));
    for (const char* bad : {"a@b@c", "@b.org", "a@", "a b@c.org", "a@b.org\r\nBcc: x@y", "<a@b.org>", "a@b.org,c@d.org"})
        EXPECT_FALSE(isValidEmailAddress(bad)) << bad;
    // The eight digits are reordered from year-month-day to day-month-year; month 13 gives an
    // invalid date.
    EXPECT_EQ(toDdmmyyyy(parseYyyymmdd("20260131")), "31012026");
    EXPECT_FALSE(parseYyyymmdd("20261399").isValid());
}

} // namespace
