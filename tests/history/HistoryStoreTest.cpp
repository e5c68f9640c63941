/*
 * Exercises the per-account chat history store through its public calls, inside a temporary home
 * that the session fixture provides. The fixture's advance, waitFor and dialogs helpers stand in
 * for time, polling and the user's answers. Each test opens an account through open(), records
 * private or room lines, then reads them back by paging, by id neighbourhood, by conversation list
 * or by full-text search. Some checks bypass the store and use a second read-only sqlite
 * connection (countOnDisk) or raw file reads to see what actually reached the disk. openAccount
 * must come before any recording or reading, and closeAccount followed by open() models the next
 * run.
 */
#include "../session/SessionFixture.h"
#include "history/History.h"
#include "history/HtmlText.h"
#include "history/Schema.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

using namespace korvex;
using namespace korvex::history;

namespace {

// Keeps only the stored html bytes of each line, in the order given, so a page can be compared
// against a literal list.
QList<QByteArray> htmlOf(const QList<Line>& lines) {
    QList<QByteArray> list;
    for (const Line& l : lines)
        list << l.html;
    return list;
}

// A second connection, as another program (or the next run after a crash) would see the file.
qint64 countOnDisk(const QString& path, const char* sql = "SELECT count(*) FROM lines") {
    sqlite3* db = nullptr;
    qint64 n = -1;
    // Opening read-only means the check can neither create the file nor take a write lock; if the
    // open fails, n stays -1, which no expected count equals.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        // Finalizing a null statement does nothing in sqlite, so this line runs on every path.
        sqlite3_finalize(s);
    }
    // Runs even after a failed open, because sqlite3_open_v2 can return a handle that still needs
    // closing; closing a null handle is harmless.
    sqlite3_close(db);
    return n;
}

} // namespace

class HistoryTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // Creates the Data directory that fileOf places the per-account History files under.
        QDir().mkpath(home.filePath("Data"));
    }
    History& history() { return History::of(*ctx); }
    // Opens the account for the nick on the one History tied to the context; called again with
    // another nick, it moves to that account's file. EXPECT records a failed open without stopping
    // the test.
    History& open(const QByteArray& nick = "alice") {
        EXPECT_TRUE(history().openAccount(nick));
        return history();
    }
};

TEST_F(HistoryTest, LinesComeBackInOrderPagedFromTheNewestAndPerConversation) {
    History& h = open();
    for (int i = 1; i <= 7; ++i) {
        h.recordPrivate("bobby", i % 2 ? "bobby" : "alice", "line " + QByteArray::number(i), i % 2 == 0);
        h.recordPrivate("carol", "carol", "other " + QByteArray::number(i), false);
    }
    // The newest three, oldest first; then the three before them; the peer's name in any case.
    const QList<Line> last = h.linesBefore(Kind::Private, "bobby", 0, 3);
    EXPECT_EQ(htmlOf(last), (QList<QByteArray>{"line 5", "line 6", "line 7"}));
    const QList<Line> earlier = h.linesBefore(Kind::Private, "BOBBY", last.first().id, 3);
    EXPECT_EQ(htmlOf(earlier), (QList<QByteArray>{"line 2", "line 3", "line 4"}));
    EXPECT_EQ(h.linesBefore(Kind::Private, "bobby", earlier.first().id, 3).size(), 1);
    EXPECT_TRUE(last[1].outgoing);
    EXPECT_EQ(last[1].sender, "alice");
    EXPECT_EQ(last[1].delivery, Delivery::Sending);
    EXPECT_EQ(last[0].delivery, Delivery::Received);
    // Rooms are a kind of their own: a room called like a peer is another conversation.
    EXPECT_TRUE(h.linesBefore(Kind::Room, "bobby", 0, 10).isEmpty());
    // Both peers got a line in every round, and the other peer's line came second, so that
    // conversation holds the newest line and sorts first.
    const QList<Conversation> list = h.conversations();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].name, "carol"); // the newest line first
    EXPECT_EQ(list[1].name, "bobby");
}

TEST_F(HistoryTest, QueuedLinesReachTheFileWithinTheSecondWithoutBeingRead) {
    History& h = open();
    h.recordPrivate("bobby", "bobby", "hello", false);
    h.recordPrivate("bobby", "alice", "hi", true);
    // Nothing asked for the lines: the writer waits for its batch or the one-second flush.
    advance(History::kFlushMs);
    // Advancing by kFlushMs lets the queued writer flush. waitFor then polls through a separate
    // connection, which proves the rows are committed to the file and not merely visible to the
    // writer.
    EXPECT_TRUE(waitFor([&] { return countOnDisk(h.path()) == 2; }));
}

TEST_F(HistoryTest, NextLogonSeesTheLinesOfThePreviousOneAndIdsGoOn) {
    History& h = open();
    const qint64 first = h.recordPrivate("bobby", "bobby", "before", false);
    h.closeAccount();
    open("ALICE"); // the same account, whatever the case the name was typed in
    const qint64 second = h.recordPrivate("bobby", "bobby", "after", false);
    // Ids keep growing across the reopen, so paging by id still puts the old line before the new
    // one.
    EXPECT_GT(second, first);
    EXPECT_EQ(htmlOf(h.linesBefore(Kind::Private, "bobby", 0, 10)), (QList<QByteArray>{"before", "after"}));
    // Another account has a file of its own.
    open("bobby");
    EXPECT_TRUE(h.linesBefore(Kind::Private, "bobby", 0, 10).isEmpty());
}

TEST_F(HistoryTest, DeliveryStateFollowsTheServersAnswersInOrder) {
    History& h = open();
    const qint64 a = h.recordPrivate("bobby", "alice", "one", true);
    const qint64 b = h.recordPrivate("bobby", "alice", "two", true);
    // Each server answer moves the oldest of that peer's lines still in the earlier state. The two
    // Taken answers reach a and then b, whatever the case of the name. The single Delivered answer
    // reaches a, leaving b at Taken.
    h.messageTaken("Bobby");
    h.messageTaken("bobby");
    h.messageDelivered("bobby");
    h.messageDelivered("carol"); // no message waits for carol: nothing changes
    // Only two lines exist in the store, so a span of 5 around a returns both, a first.
    const QList<Line> lines = h.linesAround(a, 5);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].delivery, Delivery::Delivered);
    EXPECT_EQ(lines[1].id, b);
    EXPECT_EQ(lines[1].delivery, Delivery::Taken);
}

TEST_F(HistoryTest, SearchFindsWordsAndPrefixesInAnyScriptButNeverTheMarkup) {
    History& h = open();
    HistoryOptions withRooms;
    withRooms.rooms = true;
    // Room lines are kept only when rooms is on, so it is turned on here to have a room line to
    // search.
    h.setOptions(withRooms);
    h.recordPrivate("bobby", "bobby", "<font color=\"#FF0000\" face=\"Tahoma\">my address is 12 Elm Street</font>",
                    false);
    h.recordPrivate("bobby", "bobby", "<b>Привет</b>, как дела?", false); // windows-1252 cannot carry it: entities
    h.recordPrivate("bobby", "bobby", "&#1055;&#1088;&#1080;&#1074;&#1077;&#1090; &#954;&#945;&#955;&#951;&#956;"
                                      "&#941;&#961;&#945;",
                    false);
    // The é and è here are single high bytes in the wire's code page, which is why typing "cafe"
    // must find this line.
    h.recordRoom("General", "Lobby", "carol", "<a href=\"http://example.org/addressbook\">link</a> Caf\xE9 cr\xE8me");
    h.recordPrivate("bobby", "bobby", "1 &lt; 2 &amp;&amp; b &gt; a", false);
    struct Case {
        const char* typed;
        QList<QByteArray> found; // the first bytes of each line found, newest first
    };
    // Each case lists the first five bytes of every matching line, and five bytes are enough to
    // tell the five recorded lines apart.
    const Case cases[] = {
        {"address", {"<font"}},
        {"ADDR", {"<font"}},             // a prefix, any case
        {"elm street", {"<font"}},       // every word
        {"elm nowhere", {}},             // every word, not any
        {"font", {}},                    // a tag name
        {"tahoma", {}},                  // an attribute value
        {"FF0000", {}},
        {"example", {}},                 // a link's address is not its text
        {"link", {"<a hr"}},
        {"cafe", {"<a hr"}},             // accents do not matter
        {"привет", {"&#105"}},           // Cyrillic written as references
        {"καλημ", {"&#105"}},            // Greek, by its start
        {"&&", {}},                      // nothing that can match
        {"\"elm\" (stree*", {"<font"}},  // the index's own syntax is only words
        {"lt", {}},                      // a reference is its character, not its name
    };
    for (const Case& c : cases) {
        QList<QByteArray> found;
        for (const Line& l : h.search(QString::fromUtf8(c.typed)))
            found << l.html.left(5);
        // Streaming c.typed names the failing case in the test output.
        EXPECT_EQ(found, c.found) << c.typed;
    }
    // The text field is the html with its markup dropped, the same words the cases above could
    // find.
    EXPECT_EQ(h.search("address").value(0).text, QStringLiteral("my address is 12 Elm Street"));
}

TEST_F(HistoryTest, TextOfHtmlDropsMarkupAndKeepsPictures) {
    // Traced: br becomes a space, the script element goes together with its content, the run "
    // &nbsp; " and the img collapse to one space, and the alt text is not kept, which gives "a bc
    // d".
    EXPECT_EQ(plainTextOfHtml("a<br>b<script>alert('x')</script>c &nbsp; <img src=\"x.gif\" alt=\"hm\">d"),
              QStringLiteral("a bc d"));
    // A tag left open swallows everything up to the end of the input, and the trailing space is
    // trimmed.
    EXPECT_EQ(plainTextOfHtml("unfinished <font color=\"red"), QStringLiteral("unfinished"));
    // References to code point zero, to a lone surrogate or to an unknown name stay exactly as
    // written; only the valid &#x41; becomes a character.
    EXPECT_EQ(plainTextOfHtml("&#0; &#xD800; &bogus; &#x41;"), QStringLiteral("&#0; &#xD800; &bogus; A"));
    // Tag and attribute names match in any case, values may be single-quoted or bare, and an img
    // without src adds nothing.
    EXPECT_EQ(pictureSources("<IMG SRC='a.gif'> <img alt=x src=b.jpg> <img>"),
              (QStringList{"a.gif", "b.jpg"}));
    EXPECT_EQ(plainTextOfHtml("caf\xE9"), QStringLiteral("café")); // the wire's code page
}

TEST_F(HistoryTest, WhatTheUserTurnsOffIsNotKept) {
    History& h = open();
    // Rooms are off until turned on.
    EXPECT_EQ(h.recordRoom("General", "Lobby", "carol", "hi"), 0);
    HistoryOptions o = h.options();
    o.privateMessages = false;
    o.rooms = true;
    h.setOptions(o);
    EXPECT_EQ(h.recordPrivate("bobby", "bobby", "secret", false), 0);
    EXPECT_NE(h.recordRoom("General", "Lobby", "carol", "hi"), 0);
    // A line refused when it was recorded is absent from the search index as well.
    EXPECT_TRUE(h.search("secret").isEmpty());
    // The choice is the user's for the next run too.
    const HistoryOptions read = HistoryOptions::read(ctx->settings.iniPath());
    EXPECT_FALSE(read.privateMessages);
    EXPECT_TRUE(read.rooms);
}

TEST_F(HistoryTest, LinesOlderThanTheKeptDaysGoAtTheNextStart) {
    History& h = open();
    h.recordPrivate("bobby", "bobby", "old", false);
    h.recordPrivate("carol", "carol", "old too", false);
    h.closeAccount();
    // The fixture clock moves three days between the old lines and the new one.
    advance(3LL * 24 * 3600 * 1000);
    open();
    h.recordPrivate("bobby", "bobby", "new", false);
    HistoryOptions o = h.options();
    o.keepDays = 2;
    h.setOptions(o);
    h.closeAccount();
    // At the reopen below, the old lines are three days and one second old and the new line is one
    // second old, so with keepDays at 2 only the new line survives.
    advance(1000);
    open();
    EXPECT_EQ(htmlOf(h.linesBefore(Kind::Private, "bobby", 0, 10)), (QList<QByteArray>{"new"}));
    ASSERT_EQ(h.conversations().size(), 1); // carol has no line left
    EXPECT_EQ(h.conversations()[0].name, "bobby");
}

TEST_F(HistoryTest, DeletingAsksFirstAndLeavesNoCopyOfTheTextInTheFile) {
    History& h = open();
    h.recordPrivate("bobby", "bobby", "zebracode4711 is the door code", false);
    h.recordPrivate("carol", "carol", "quagga9 in the room", false);
    // The queued answer false declines the confirmation, so deleteConversation returns false and
    // the line stays searchable.
    dialogs.answers = {false};
    EXPECT_FALSE(h.deleteConversation(Kind::Private, "bobby"));
    EXPECT_EQ(h.search("zebracode4711").size(), 1);
    dialogs.answers = {true};
    // The conversation name matches regardless of case.
    EXPECT_TRUE(h.deleteConversation(Kind::Private, "BOBBY"));
    EXPECT_TRUE(h.search("zebracode4711").isEmpty());
    EXPECT_EQ(h.search("quagga9").size(), 1);
    EXPECT_EQ(h.conversations().size(), 1);
    // The raw bytes of the database must no longer hold the deleted text anywhere, not just the
    // index.
    QFile file(h.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("zebracode4711"));
    QFile wal(h.path() + "-wal");
    // A -wal file may not exist, so it is read only when it opens.
    if (wal.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(wal.readAll().contains("zebracode4711"));
    }
    dialogs.answers = {true};
    EXPECT_TRUE(h.deleteAll());
    EXPECT_TRUE(h.conversations().isEmpty());
    EXPECT_TRUE(h.search("quagga9").isEmpty());
    // Three confirmations were shown: the declined one, the accepted one and the one for
    // deleteAll.
    ASSERT_EQ(dialogs.shown.size(), 3);
    EXPECT_EQ(dialogs.shown[0].kind, session::DialogKind::Confirmation);
}

TEST_F(HistoryTest, AFileOfTheFirstLayoutIsBroughtForward) {
    const QString path = History::fileOf(ctx->settings.appDir, "alice");
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // Builds the file by hand with the first layout, kSchemaVersion1, and inserts rows that carry
    // only html, as an old file would.
    ASSERT_EQ(sqlite3_exec(db, kSchemaVersion1, nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO lines(id, kind, conv, sender, at, outgoing, html) VALUES "
                           "(1, 0, 'bobby', 'bobby', 1000, 0, '<b>first</b> <img src=\"Smile1.gif\">'), "
                           "(2, 0, 'bobby', 'alice', 2000, 1, 'second word'), "
                           "(3, 1, 'Lobby', 'carol', 3000, 0, 'in the lobby')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    History& h = open();
    // Opening the account must have raised user_version to kSchemaVersion; this is read through a
    // second connection.
    EXPECT_EQ(countOnDisk(path, "PRAGMA user_version"), kSchemaVersion);
    const QList<Line> lines = h.linesBefore(Kind::Private, "bobby", 0, 10);
    ASSERT_EQ(lines.size(), 2);
    // Bringing the file forward derives text and pictures from the old html and indexes the text.
    // So "first" is found, while the img markup is neither text nor searchable.
    EXPECT_EQ(lines[0].text, QStringLiteral("first"));
    EXPECT_EQ(lines[0].pictures, QStringList{"Smile1.gif"});
    EXPECT_TRUE(lines[1].outgoing);
    EXPECT_EQ(h.search("first").size(), 1);
    EXPECT_TRUE(h.search("img").isEmpty());
    EXPECT_EQ(h.conversations().size(), 2);
    // New lines follow the old ones.
    EXPECT_EQ(h.recordPrivate("bobby", "bobby", "third", false), 4);
}

TEST_F(HistoryTest, ADamagedFileIsSetAsideWithAMessageAndANewOneStarted) {
    struct Case {
        const char* what;
        std::function<void(const QString& path)> damage;
    };
    const Case cases[] = {
        {"not a database", [](const QString& path) {
             QFile f(path);
             f.open(QIODevice::WriteOnly);
             f.write(QByteArray(8192, 'x'));
         }},
        {"header overwritten", [](const QString& path) {
             QFile f(path);
             f.open(QIODevice::ReadWrite);
             f.write(QByteArray(100, '\0'));
         }},
    };
    for (const Case& c : cases) {
        History& h = open();
        h.recordPrivate("bobby", "bobby", "kept", false);
        const QString path = h.path();
        h.closeAccount();
        c.damage(path);
        // The write-ahead and shared-memory files are removed, so the next open sees only the
        // damaged main file.
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
        QFile damagedFile(path);
        ASSERT_TRUE(damagedFile.open(QIODevice::ReadOnly));
        // The damaged bytes are kept so the test can prove that the set-aside copy is the same
        // file, renamed.
        const QByteArray damaged = damagedFile.readAll();
        damagedFile.close();
        dialogs.shown.clear();

        open();
        // processEvents lets a queued warning appear before the dialogs are counted.
        QCoreApplication::processEvents();
        ASSERT_EQ(dialogs.shown.size(), 1) << c.what;
        EXPECT_EQ(dialogs.shown[0].kind, session::DialogKind::Warning);
        EXPECT_TRUE(dialogs.shown[0].text.contains("set aside")) << c.what;
        // The set-aside file is the original name plus a .damaged- suffix. Exactly one must exist,
        // and the warning must name it.
        const QStringList aside =
            QFileInfo(path).dir().entryList({QFileInfo(path).fileName() + ".damaged-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << c.what;
        QFile kept(QFileInfo(path).dir().filePath(aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged) << c.what; // renamed, never changed
        EXPECT_TRUE(dialogs.shown[0].text.contains(aside[0]));
        // The new file works.
        EXPECT_NE(h.recordPrivate("bobby", "bobby", "fresh", false), 0);
        EXPECT_EQ(htmlOf(h.linesBefore(Kind::Private, "bobby", 0, 10)), QList<QByteArray>{"fresh"});
        h.closeAccount();
        // Both files are removed so that the next case starts empty and again finds exactly one
        // set-aside file.
        kept.remove();
        QFile::remove(path);
    }
}

TEST_F(HistoryTest, EveryNicknameGivesAFileNameOfItsOwn) {
    const QString dir = home.path() + "/";
    // A capitalized nick is lower-cased, so every spelling of one account shares a file.
    EXPECT_TRUE(History::fileOf(dir, "Alice").endsWith("/Data/History/alice.sqlite"));
    // Characters outside the kept set are percent-encoded. Traced: "../x y" becomes
    // %2E%2E%2Fx%20y, so dots and slashes cannot leave the History directory.
    EXPECT_TRUE(History::fileOf(dir, "../x y").endsWith("/Data/History/%2E%2E%2Fx%20y.sqlite"));
    // The dot is encoded, while the underscore is kept, so these two nicks get distinct files.
    EXPECT_NE(History::fileOf(dir, "a.b"), History::fileOf(dir, "a_b"));
}
