#include "voicemail/VoicemailStore.h"

#include "formats/Dbf.h"
#include "net/Clock.h"
#include "support/PythonScript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvex::voicemail;
using korvex::formats::DbfField;
using korvex::formats::DbfTable;

namespace {
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList filesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files);
    names.sort();
    return names;
}

korvex::test::PythonResult dump(const char* script, const QString& path) {
    return korvex::test::runPython(QStringLiteral(KORVEX_FORMATS_SCRIPTS "/") + script, {path});
}

// An index of the inbox as Perl XBase reads it: "mdx" and the tag, or "ndx" and the field to show.
korvex::test::PythonResult xbaseDump(const QString& folder, const char* kind, const QString& index,
                                     const char* name) {
    return korvex::test::runPerl(
        QStringLiteral(KORVEX_FORMATS_SCRIPTS "/xbase_index_dump.pl"),
        {QString::fromLatin1(kind), folder + "/inbox.dbf", folder + "/" + index, QString::fromLatin1(name)});
}

InboxEntry message(qint32 n, const QByteArray& sender, const QDateTime& when) {
    InboxEntry e;
    e.n = n;
    e.sender = sender;
    e.messageDate = when;
    e.subject = "about " + QByteArray::number(n);
    e.lengthSeconds = n % 1000 * 10; // numbers up to 2^31-1 are tested; a length need not follow them
    return e;
}

SentItem sent(const QByteArray& to, const QDateTime& when) {
    SentItem s;
    s.sentDate = when;
    s.recipients = to + ",carol";
    s.toUser = to;
    s.subject = "to " + to;
    return s;
}

// A program folder with the store opened for alice; the manual clock stands for "now".
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { korvex::net::Clock::install(&clock); }
    void TearDown() override {
        store.close();
        korvex::net::Clock::install(nullptr);
    }
    void openAs(const QByteArray& nick) {
        QString error;
        ASSERT_TRUE(store.open(app.path(), nick, &error)) << error.toStdString();
    }
    QString mail(const QString& rest = {}) const { return app.filePath("Data/mail/" + rest); }
    int addInbox(const InboxEntry& e) {
        QString error;
        const auto rec = store.addInbox(e, &error);
        EXPECT_TRUE(rec.has_value()) << error.toStdString();
        return rec.value_or(0);
    }
    int addSent(const SentItem& s) {
        QString error;
        const auto rec = store.addSent(s, &error);
        EXPECT_TRUE(rec.has_value()) << error.toStdString();
        return rec.value_or(0);
    }
    QList<qint32> numbers(const QList<int>& records) const {
        QList<qint32> out;
        for (int rec : records)
            out.append(store.inboxEntry(rec).n);
        return out;
    }

    QTemporaryDir app;
    korvex::net::ManualClock clock{QDateTime(QDate(2026, 12, 12), QTime(10, 20, 30, 50))};
    VoicemailStore store;
};
} // namespace

// The folders, the two tables with the fields, types and sizes they must have, and the four index files with
// their expressions, as independent readers see them.
TEST_F(StoreTest, OpenMakesTheUserFilesInTheirLayout) {
    openAs("alice");
    EXPECT_EQ(QDir(store.userFolder()), QDir(mail("alice")));
    EXPECT_EQ(QDir(store.inboxFolder()), QDir(mail("alice/inbox")));
    EXPECT_EQ(QDir(store.sentFolder()), QDir(mail("alice/sent")));
    EXPECT_TRUE(QFileInfo(mail("alice/inbox")).isDir());
    EXPECT_TRUE(QFileInfo(mail("alice/sent")).isDir());
    EXPECT_EQ(filesIn(mail("alice")), (QStringList{"MDATE.NDX", "SENDER2.NDX", "SENTDATE.NDX", "SentBox.dbf",
                                                   "SentBox.dbt", "TOUSER.NDX", "inbox.dbf", "inbox.mdx"}));

    const auto inbox = dump("dbf_dump.py", mail("alice/inbox.dbf"));
    if (inbox.missingModule()) GTEST_SKIP() << "python3-dbfread is not installed";
    ASSERT_EQ(inbox.exitCode, 0) << inbox.err.toStdString();
    EXPECT_EQ(inbox.out,
              "version=03 mdx=1\n"
              "N:N:11.0 SENDER:C:32.0 MDATE:T:8.0 SUBJECT:C:120.0 MESSLEN:N:11.0 LOFISIZE:N:11.0 "
              "HIFISIZE:N:11.0 HIFILENAME:C:128.0 LOFILENAME:C:128.0 DLDATE:T:8.0 LISTENEDTO:L:1.0\n");
    const auto sentBox = dump("dbf_dump.py", mail("alice/SentBox.dbf"));
    ASSERT_EQ(sentBox.exitCode, 0) << sentBox.err.toStdString();
    EXPECT_EQ(sentBox.out,
              "version=8b mdx=0\n"
              "SENTDATE:T:8.0 RECIPIENTS:M:10.0 SUBJECT:C:120.0 MESSLEN:N:11.0 LOFISIZE:N:11.0 "
              "HIFISIZE:N:11.0 TOUSER:C:32.0 LOFILENAME:C:128.0 HIFILENAME:C:128.0 SENTDREV:C:16.0 "
              "SENTTIME:C:8.0\n");
    const struct {
        const char* file;
        const char* header;
    } indexes[] = {
        {"MDATE.NDX", "keylen=18 perpage=18 type=0 entry=28 unique=0\nexpr DTOS(MDATE)+STR(N,10,0)\n"},
        {"SENDER2.NDX", "keylen=42 perpage=9 type=0 entry=52 unique=0\nexpr SENDER+STR(2147483647-N,10,0)\n"},
        {"SENTDATE.NDX", "keylen=16 perpage=21 type=0 entry=24 unique=0\nexpr SENTDREV\n"},
        {"TOUSER.NDX", "keylen=48 perpage=9 type=0 entry=56 unique=0\nexpr TOUSER+SENTDREV\n"}};
    for (const auto& index : indexes) {
        const auto py = dump("ndx_dump.py", mail(QStringLiteral("alice/") + index.file));
        ASSERT_EQ(py.exitCode, 0) << index.file << py.out.toStdString() << py.err.toStdString();
        EXPECT_EQ(py.out.mid(py.out.indexOf("keylen=")), QByteArray(index.header)) << index.file;
    }
}

// Two messages of the same sender list newest number first through "SENDER2.NDX" (the sender ignoring case,
// and not a longer name that starts with it); the date order is newest first; everything reads back after the
// store is opened again and by the independent readers.
TEST_F(StoreTest, InboxOrdersAndRoundTrip) {
    openAs("alice");
    const QDateTime day(QDate(2026, 12, 1), QTime(8, 0));
    InboxEntry full = message(5, "bob", day.addSecs(60));
    full.lowSize = 1234;
    full.highSize = 56789;
    full.lowFile = "20261212/vmlo_5.wav";
    full.highFile = "20261212/vmhi_5.wav";
    full.downloaded = QDateTime(QDate(2026, 12, 12), QTime(9, 1, 2, 345));
    const int rec5 = addInbox(full);
    addInbox(message(7, "alice", day.addDays(3)));
    addInbox(message(9, "bob", day.addDays(-2)));
    addInbox(message(3, "bobby", day.addDays(1)));
    addInbox(message(6, "BOB", day.addDays(2)));

    EXPECT_EQ(numbers(store.inboxBySender("bob")), (QList<qint32>{9, 6, 5}));
    EXPECT_EQ(numbers(store.inboxBySender("Bobby")), QList<qint32>{3});
    EXPECT_TRUE(store.inboxBySender("carol").isEmpty());
    EXPECT_EQ(numbers(store.inboxRecords(InboxOrder::Sender)), (QList<qint32>{7, 9, 6, 5, 3}));
    EXPECT_EQ(numbers(store.inboxRecords(InboxOrder::Date)), (QList<qint32>{7, 6, 3, 5, 9}));
    EXPECT_EQ(numbers(store.inboxRecords(InboxOrder::Number)), (QList<qint32>{9, 7, 6, 5, 3}));
    EXPECT_EQ(store.findInbox(7).has_value(), true);
    EXPECT_EQ(store.findInbox(8), std::nullopt);
    QString error;
    ASSERT_TRUE(store.setListenedTo(rec5, &error)) << error.toStdString();

    store.close();
    openAs("alice");
    ASSERT_EQ(store.findInbox(5), rec5);
    const InboxEntry back = store.inboxEntry(rec5);
    EXPECT_EQ(back.sender, "bob");
    EXPECT_EQ(back.messageDate, full.messageDate);
    EXPECT_EQ(back.subject, "about 5");
    EXPECT_EQ(back.lengthSeconds, 50);
    EXPECT_EQ(back.lowSize, 1234);
    EXPECT_EQ(back.highSize, 56789);
    EXPECT_EQ(back.lowFile, full.lowFile);
    EXPECT_EQ(back.highFile, full.highFile);
    EXPECT_EQ(back.downloaded, full.downloaded);
    EXPECT_TRUE(back.listenedTo);
    EXPECT_EQ(numbers(store.inboxBySender("BOB")), (QList<qint32>{9, 6, 5}));

    const auto table = dump("dbf_dump.py", mail("alice/inbox.dbf"));
    if (table.missingModule()) GTEST_SKIP() << "python3-dbfread is not installed";
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    EXPECT_TRUE(
        table.out.contains("\n5|'bob'|2026-12-01T08:01:00|'about 5'|50|1234|56789|'20261212/vmhi_5.wav'|"
                           "'20261212/vmlo_5.wav'|2026-12-12T09:01:02.345000|True\n"))
        << table.out.toStdString();
    const auto senders = dump("ndx_dump.py", mail("alice/SENDER2.NDX"));
    ASSERT_EQ(senders.exitCode, 0) << senders.out.toStdString();
    const QList<QByteArray> lines = senders.out.split('\n');
    ASSERT_GE(lines.size(), 7);
    EXPECT_TRUE(lines[4].endsWith("2147483641")) << lines[4].toStdString();                      // BOB, N 6
    EXPECT_TRUE(lines[3].startsWith(QByteArray::number(3) + " BOB ")) << lines[3].toStdString(); // N 9
}

TEST_F(StoreTest, EachUserHasTheirOwnFolderAndTables) {
    openAs("alice");
    addInbox(message(1, "bob", clock.now()));
    addSent(sent("bob", clock.now()));
    openAs("bob");
    EXPECT_EQ(QDir(store.userFolder()), QDir(mail("bob")));
    EXPECT_TRUE(store.inboxRecords(InboxOrder::Date).isEmpty());
    EXPECT_TRUE(store.sentRecords(SentOrder::Date).isEmpty());
    addInbox(message(2, "alice", clock.now()));
    openAs("alice");
    EXPECT_EQ(numbers(store.inboxRecords(InboxOrder::Date)), QList<qint32>{1});
    EXPECT_EQ(store.sentRecords(SentOrder::Date).size(), 1);
}

TEST(VoicemailLength, ShowsMinutesAndSeconds) {
    const struct {
        std::optional<qint32> seconds;
        const char* shown;
    } cases[] = {{125, "02:05"}, {0, "00:00"}, {59, "00:59"}, {3600, "60:00"}, {std::nullopt, ""}, {-1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(formatMessageLength(c.seconds), QString::fromLatin1(c.shown));
}

// SentTime keeps hours, minutes, seconds and the first two millisecond digits; SentDRev is 99999999 - date
// then 99999999 - time, so the later item of a day has the smaller key and comes first in "SENTDATE.NDX" —
// also when the earlier one's milliseconds had fewer digits (50 ms before 123 ms).
TEST_F(StoreTest, SentItemsGetTheirTimeAndDescendingKey) {
    openAs("alice");
    const int first = addSent(sent("bob", clock.now())); // 10:20:30.050
    clock.advance(73);                                   // 10:20:30.123
    const int second = addSent(sent("Carol", clock.now()));
    SentItem preset = sent("dave", clock.now().addSecs(-3600));
    preset.sentTime = "09203000";
    const int third = addSent(preset);
    clock.set(QDateTime(QDate(2026, 12, 13), QTime(0, 0, 0, 7)));
    const int nextDay = addSent(sent("bob", clock.now()));

    EXPECT_EQ(store.sentItem(first).sentTime, "10203005");
    EXPECT_EQ(store.sentItem(first).sentDRev, "7973878789796994");
    EXPECT_EQ(store.sentItem(second).sentTime, "10203012");
    EXPECT_EQ(store.sentItem(second).sentDRev, "7973878789796987");
    EXPECT_EQ(store.sentItem(third).sentTime, "09203000");
    EXPECT_EQ(store.sentItem(third).sentDRev, "7973878790796999");
    EXPECT_EQ(store.sentItem(nextDay).sentDRev, "7973878699999999");
    EXPECT_EQ(store.sentRecords(SentOrder::Date), (QList<int>{nextDay, second, first, third}));
    EXPECT_EQ(store.sentRecords(SentOrder::Recipient), (QList<int>{nextDay, first, second, third}));

    store.close();
    openAs("alice");
    const SentItem back = store.sentItem(second);
    EXPECT_EQ(back.recipients, "Carol,carol");
    EXPECT_EQ(back.toUser, "Carol");
    EXPECT_EQ(back.sentDate, QDateTime(QDate(2026, 12, 12), QTime(10, 20, 30, 123)));
    const auto table = dump("dbf_dump.py", mail("alice/SentBox.dbf"));
    if (table.missingModule()) GTEST_SKIP() << "python3-dbfread is not installed";
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    EXPECT_TRUE(table.out.contains("2026-12-12T10:20:30.123000|'Carol,carol'|'to Carol'|0|0|0|'Carol'|''|''|"
                                   "'7973878789796987'|'10203012'\n"))
        << table.out.toStdString();
}

namespace {
// Writes an older layout's sent items table (with a memo) holding one item for "olduser".
void writeOldSentBox(const QString& folder) {
    QDir().mkpath(folder);
    const QString path = folder + "/SentBox.dbf";
    DbfTable::create(path, {{"ToUser", 'C', 20, 0}, {"Recipients", 'M', 10, 0}});
    DbfTable t;
    t.open(path);
    t.append();
    t.setFieldValue("ToUser", "olduser");
    t.setMemoValue("Recipients", "olduser,other");
    t.post();
}

QByteArray oldToUser(const QString& path) {
    DbfTable t;
    t.open(path);
    return t.liveRecords().size() == 1 ? t.fieldValue("ToUser") + "/" + t.memoValue("Recipients") : "?";
}
} // namespace

// The older layout ("SENDER.NDX" and no "SENDER2.NDX") has its sent items moved aside, never deleted, and
// only once; the current layout's sent items survive a missing inbox index and index files spelled in
// another case.
TEST_F(StoreTest, OldLayoutIsMovedAsideAndCurrentSentItemsAreKept) {
    writeOldSentBox(mail("alice"));
    writeFile(mail("alice/SENDER.NDX"), QByteArray(1024, '\0'));
    openAs("alice");
    EXPECT_EQ(oldToUser(mail("alice/SentBox.old.dbf")), "olduser/olduser,other");
    EXPECT_TRUE(QFile::exists(mail("alice/SentBox.old.dbt")));
    EXPECT_TRUE(QFile::exists(mail("alice/SENDER.old.NDX")));
    EXPECT_FALSE(QFile::exists(mail("alice/SENDER.NDX")));
    EXPECT_TRUE(store.sentRecords(SentOrder::Date).isEmpty());
    const int kept = addSent(sent("bob", clock.now()));

    // Opening again moves nothing more.
    openAs("alice");
    EXPECT_EQ(store.sentRecords(SentOrder::Date), QList<int>{kept});

    // A lost inbox index is rebuilt; the sent items stay.
    addInbox(message(4, "bob", clock.now()));
    store.close();
    ASSERT_TRUE(QFile::remove(mail("alice/SENDER2.NDX")));
    openAs("alice");
    EXPECT_EQ(store.sentRecords(SentOrder::Date), QList<int>{kept});
    EXPECT_EQ(numbers(store.inboxBySender("bob")), QList<qint32>{4});

    // Index files spelled in lower case (copied from another system) are found and kept up to date.
    store.close();
    for (const char* name : {"SENDER2.NDX", "MDATE.NDX", "SENTDATE.NDX", "TOUSER.NDX"})
        ASSERT_TRUE(QFile::rename(mail(QStringLiteral("alice/") + name),
                                  mail(QStringLiteral("alice/") + QString::fromLatin1(name).toLower())));
    openAs("alice");
    addInbox(message(8, "bob", clock.now()));
    EXPECT_EQ(store.sentRecords(SentOrder::Date), QList<int>{kept});
    store.close();
    EXPECT_EQ(
        filesIn(mail("alice")),
        (QStringList{"SENDER.old.NDX", "SentBox.dbf", "SentBox.dbt", "SentBox.old.dbf", "SentBox.old.dbt",
                     "inbox.dbf", "inbox.mdx", "mdate.ndx", "sender2.ndx", "sentdate.ndx", "touser.ndx"}));
    openAs("alice");
    EXPECT_EQ(numbers(store.inboxBySender("bob")), (QList<qint32>{8, 4}));

    // A second old layout later does not overwrite the first one moved aside.
    store.close();
    QFile::remove(mail("alice/sender2.ndx"));
    writeFile(mail("alice/SENDER.NDX"), QByteArray(1024, '\0'));
    openAs("alice");
    EXPECT_EQ(oldToUser(mail("alice/SentBox.old.dbf")), "olduser/olduser,other");
    EXPECT_TRUE(QFile::exists(mail("alice/SentBox.old2.dbf")));
    EXPECT_TRUE(QFile::exists(mail("alice/SENDER.old2.NDX")));
}

// The "N" order and findInbox go through the production index's tag "N", which follows every append,
// replace and delete; Perl XBase reads the tag in the same order, with each entry's key the record's N, and
// reads the NDX files too. A table made before the production index existed gets it, and its header flag.
TEST_F(StoreTest, NumberOrderThroughTheProductionIndex) {
    {
        QDir().mkpath(mail("alice"));
        DbfTable::create(mail("alice/inbox.dbf"), {{"N", 'N', 11, 0},
                                                   {"Sender", 'C', 32, 0},
                                                   {"MDate", 'T', 8, 0},
                                                   {"Subject", 'C', 120, 0},
                                                   {"MessLen", 'N', 11, 0},
                                                   {"lofisize", 'N', 11, 0},
                                                   {"hifisize", 'N', 11, 0},
                                                   {"hifilename", 'C', 128, 0},
                                                   {"lofilename", 'C', 128, 0},
                                                   {"DLDate", 'T', 8, 0},
                                                   {"ListenedTo", 'L', 1, 0}});
    }
    openAs("alice");
    const QDateTime day(QDate(2026, 12, 1), QTime(8, 0));
    QList<int> records;
    for (qint32 n : {40, 7, 1000, 19, 20, 2147483647, 0, 99})
        records.append(addInbox(message(n, n % 2 ? "bob" : "carol", day.addSecs(n % 1000))));
    QString error;
    ASSERT_TRUE(store.setListenedTo(records[1], &error))
        << error.toStdString(); // a replace with the same key
    ASSERT_TRUE(store.removeInbox(records[2], false, &error)) << error.toStdString();
    ASSERT_TRUE(store.removeInbox(records[6], false, &error)) << error.toStdString();
    addInbox(message(500, "dave", day));

    const QList<qint32> want{2147483647, 500, 99, 40, 20, 19, 7};
    EXPECT_EQ(numbers(store.inboxRecords(InboxOrder::Number)), want);
    EXPECT_EQ(store.findInbox(19), records[3]);
    EXPECT_EQ(store.findInbox(1000), std::nullopt); // deleted
    EXPECT_EQ(store.findInbox(-19), std::nullopt);

    const auto table = dump("dbf_dump.py", mail("alice/inbox.dbf"));
    if (!table.missingModule()) {
        EXPECT_TRUE(table.out.startsWith("version=03 mdx=1\n")) << table.out.toStdString();
    }

    const auto perl = xbaseDump(mail("alice"), "mdx", QStringLiteral("inbox.mdx"), "N");
    ASSERT_TRUE(perl.started);
    if (perl.missingModule()) GTEST_SKIP() << "libdbd-xbase-perl is not installed";
    ASSERT_EQ(perl.exitCode, 0) << perl.out.toStdString() << perl.err.toStdString();
    QByteArray expected = "tag N type=N keylen=12 format=18 unique=0 expr=N\n";
    for (int rec : store.inboxRecords(InboxOrder::Number)) {
        const QByteArray n = QByteArray::number(store.inboxEntry(rec).n);
        expected += QByteArray::number(rec) + ' ' + n + ' ' + n + '\n';
    }
    EXPECT_EQ(perl.out, expected);

    // The NDX files read the same way: "SENDER2.NDX" in its order, "MDATE.NDX" stored oldest first.
    const auto senders = xbaseDump(mail("alice"), "ndx", QStringLiteral("SENDER2.NDX"), "N");
    ASSERT_EQ(senders.exitCode, 0) << senders.out.toStdString() << senders.err.toStdString();
    QList<qint32> bySender;
    for (const QByteArray& line : senders.out.split('\n').mid(1))
        if (!line.isEmpty()) bySender.append(line.split(' ').last().toInt());
    EXPECT_EQ(bySender, numbers(store.inboxRecords(InboxOrder::Sender)));
    EXPECT_TRUE(senders.out.startsWith("expr=SENDER+STR(2147483647-N,10,0)\n"));
    const auto dates = xbaseDump(mail("alice"), "ndx", QStringLiteral("MDATE.NDX"), "N");
    ASSERT_EQ(dates.exitCode, 0) << dates.out.toStdString() << dates.err.toStdString();
    QList<qint32> byDate;
    for (const QByteArray& line : dates.out.split('\n').mid(1))
        if (!line.isEmpty()) byDate.prepend(line.split(' ').last().toInt());
    EXPECT_EQ(byDate, numbers(store.inboxRecords(InboxOrder::Date)));
}

// A damaged, truncated or stale index is rebuilt from its table; a damaged table is an error (and stays as it
// is for the user to rescue), never a crash.
TEST_F(StoreTest, DamagedFilesAreRebuiltOrReported) {
    openAs("alice");
    for (int n = 1; n <= 30; ++n)
        addInbox(message(n, n % 2 ? "bob" : "carol", clock.now().addSecs(n)));
    store.close();
    const QByteArray stale = readFile(mail("alice/SENDER2.NDX"));
    const QByteArray staleMdx = readFile(mail("alice/inbox.mdx"));
    const QByteArray goodTable = readFile(mail("alice/inbox.dbf"));
    const struct {
        const char* what;
        QByteArray index;
    } indexes[] = {{"garbage", QByteArray(4096, '\x5A')},
                   {"truncated", stale.left(600)},
                   {"empty", {}},
                   {"stale", stale}}; // from before the last message
    for (const auto& c : indexes) {
        openAs("alice");
        if (c.index == stale) addInbox(message(31, "bob", clock.now()));
        store.close();
        writeFile(mail("alice/SENDER2.NDX"), c.index);
        openAs("alice");
        EXPECT_EQ(numbers(store.inboxBySender("bob")).size(), store.findInbox(31) ? 16 : 15) << c.what;
        const auto py = dump("ndx_dump.py", mail("alice/SENDER2.NDX"));
        EXPECT_EQ(py.exitCode, 0) << c.what << py.out.toStdString();
        store.close();
    }

    // The same for the production index and its tag "N".
    const struct {
        const char* what;
        QByteArray index;
        bool remove;
    } productionIndexes[] = {{"garbage", QByteArray(8192, '\x5A'), false},
                             {"truncated", staleMdx.left(3000), false},
                             {"empty", {}, false},
                             {"stale", staleMdx, false}, // from before the last message
                             {"missing", {}, true}};
    for (const auto& c : productionIndexes) {
        store.close();
        if (c.remove)
            ASSERT_TRUE(QFile::remove(mail("alice/inbox.mdx")));
        else
            writeFile(mail("alice/inbox.mdx"), c.index);
        openAs("alice");
        QList<qint32> descending;
        for (qint32 n = 31; n >= 1; --n)
            descending.append(n);
        EXPECT_EQ(numbers(store.inboxRecords(InboxOrder::Number)), descending) << c.what;
        EXPECT_EQ(store.findInbox(31), 31) << c.what;
        const auto perl = xbaseDump(mail("alice"), "mdx", QStringLiteral("inbox.mdx"), "N");
        if (perl.missingModule()) continue;
        EXPECT_EQ(perl.exitCode, 0) << c.what << perl.out.toStdString() << perl.err.toStdString();
        EXPECT_EQ(perl.out.count('\n'), 32) << c.what;
    }
    store.close();

    // The table edited by another program that left the index as it was: the index is rebuilt.
    {
        DbfTable t;
        t.open(mail("alice/inbox.dbf"));
        ASSERT_TRUE(t.go(2));
        ASSERT_EQ(t.fieldValue("Sender"), "carol");
        t.setFieldValue("Sender", "bob");
        t.post();
    }
    {
        DbfTable t;
        t.open(mail("alice/inbox.dbf"));
        ASSERT_TRUE(t.go(3));
        t.setIntValue("N", 1003);
        t.post();
    }
    openAs("alice");
    EXPECT_TRUE(numbers(store.inboxBySender("bob")).contains(2));
    EXPECT_FALSE(numbers(store.inboxBySender("carol")).contains(2));
    EXPECT_EQ(store.inboxRecords(InboxOrder::Number).first(), 3);
    EXPECT_EQ(store.findInbox(1003), 3);
    EXPECT_EQ(store.findInbox(3), std::nullopt);
    store.close();

    const struct {
        const char* what;
        QByteArray table;
    } tables[] = {
        {"truncated", goodTable.left(10)}, {"not a table", QByteArray(2000, '\x01')}, {"another layout", {}}};
    for (const auto& c : tables) {
        if (c.table.isEmpty()) {
            QFile::remove(mail("alice/inbox.dbf"));
            DbfTable::create(mail("alice/inbox.dbf"), {{"N", 'C', 5, 0}});
        } else {
            writeFile(mail("alice/inbox.dbf"), c.table);
        }
        const QByteArray before = readFile(mail("alice/inbox.dbf"));
        QString error;
        EXPECT_FALSE(store.open(app.path(), "alice", &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_FALSE(store.isOpen());
        EXPECT_EQ(readFile(mail("alice/inbox.dbf")), before) << c.what;
    }
}

// Deleting with the audio removes the two files named by the entry, inside the store's folders only.
TEST_F(StoreTest, RemovingDeletesTheAudioInsideTheFoldersOnly) {
    openAs("alice");
    const QString inbox = store.inboxFolder();
    InboxEntry own = message(5, "bob", clock.now());
    own.lowFile = "20261212/vmlo_5.wav";
    own.highFile = "20261212\\vmhi_5.wav"; // the separator older versions wrote
    writeFile(inbox + "/20261212/vmlo_5.wav", "lo");
    writeFile(inbox + "/20261212/vmhi_5.wav", "hi");
    const int ownRec = addInbox(own);

    const QString victim = app.filePath("victim.wav");
    writeFile(victim, "keep me");
    InboxEntry hostile = message(6, "mallory", clock.now());
    hostile.lowFile = "../../../../victim.wav";
    hostile.highFile = victim.toLatin1();
    const int hostileRec = addInbox(hostile);

    InboxEntry keptAudio = message(7, "bob", clock.now());
    keptAudio.lowFile = "20261212/vmlo_7.wav";
    writeFile(inbox + "/20261212/vmlo_7.wav", "lo");
    const int keptRec = addInbox(keptAudio);

    QString error;
    ASSERT_TRUE(store.removeInbox(ownRec, true, &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(inbox + "/20261212/vmlo_5.wav"));
    EXPECT_FALSE(QFile::exists(inbox + "/20261212/vmhi_5.wav"));
    ASSERT_TRUE(store.removeInbox(hostileRec, true, &error)) << error.toStdString();
    EXPECT_EQ(readFile(victim), "keep me");
    ASSERT_TRUE(store.removeInbox(keptRec, false, &error));
    EXPECT_TRUE(QFile::exists(inbox + "/20261212/vmlo_7.wav"));
    EXPECT_FALSE(store.removeInbox(keptRec, true, &error));
    EXPECT_TRUE(store.inboxRecords(InboxOrder::Date).isEmpty());
    EXPECT_TRUE(store.inboxBySender("bob").isEmpty());
    EXPECT_EQ(store.findInbox(5), std::nullopt);

    SentItem item = sent("bob", clock.now());
    item.lowFile = "20261212/10203005_lo.wav";
    item.highFile = "/etc/passwd";
    writeFile(store.sentFolder() + "/20261212/10203005_lo.wav", "lo");
    const int sentRec = addSent(item);
    ASSERT_TRUE(store.removeSent(sentRec, true, &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(store.sentFolder() + "/20261212/10203005_lo.wav"));
    EXPECT_TRUE(QFile::exists("/etc/passwd"));
    EXPECT_TRUE(store.sentRecords(SentOrder::Recipient).isEmpty());
}

TEST_F(StoreTest, RefusesNicksThatNameOtherFolders) {
    for (const QByteArray& nick :
         {QByteArray("a/b"), QByteArray(".."), QByteArray("a..b"), QByteArray("x\x01y"), QByteArray("a\\b"),
          QByteArray(), QByteArray("."), QByteArray("tab\there")}) {
        QString error;
        EXPECT_FALSE(store.open(app.path(), nick, &error)) << nick.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(app.filePath("Data")));
}
