/*
 * Tests Storage, the SQLite-backed store for accounts, the blacklist and searches. Each test opens
 * a Storage on a temporary file or an in-memory database. The tests check schema versioning
 * through SQLite's user_version and the refusal of newer files, and that nicknames are unique
 * ignoring case. They also check which blacklist columns take part in a match and when an entry
 * expires, and that wildcard characters in a search are taken as plain text.
 */
#include "server/Storage.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvex::server;

namespace {

// Builds a minimal account with only the nick and a fixed hash set; every other field keeps its
// default.
Account user(const char* nick) {
    Account a;
    a.nick = nick;
    a.passwordHash = "hash";
    return a;
}

TEST(ServerStorage, SchemaIsVersionedAndANewerFileIsRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath("db.sqlite");
    {
        // Each block closes its Storage at the end of its scope, before the file is reopened or
        // edited.
        Storage s;
        s.open(path);
        EXPECT_EQ(s.schemaVersion(), Storage::latestSchemaVersion());
        // A successful createAccount returns a positive value; the duplicate test below expects 0.
        EXPECT_GT(s.createAccount(user("alice")), 0);
    }
    {
        Storage s; // reopening applies nothing and keeps the data
        s.open(path);
        // Lookup ignores case, so ALICE finds the account created as alice.
        EXPECT_TRUE(s.findAccount("ALICE").has_value());
    }
    {
        // A separate named connection writes a user_version one above the latest, so the file
        // looks as if it came from a newer schema.
        auto db = QSqlDatabase::addDatabase("QSQLITE", "bump");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(
            QStringLiteral("PRAGMA user_version = %1").arg(Storage::latestSchemaVersion() + 1));
        db.close();
    }
    // The connection is removed only after its scope has ended and db is destroyed, because Qt
    // warns when a connection still in use is removed.
    QSqlDatabase::removeDatabase("bump");
    Storage s;
    EXPECT_THROW(s.open(path), StorageError);
}

TEST(ServerStorage, AccountsAreUniqueIgnoringCaseAndKeepTheirSpelling) {
    Storage s;
    // The name :memory: gives a private SQLite database that disappears with its connection, so
    // each test starts empty.
    s.open(":memory:");
    EXPECT_GT(s.createAccount(user("Alice")), 0);
    EXPECT_EQ(s.createAccount(user("aLiCe")), 0);
    auto a = s.findAccount("ALICE");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->nick, "Alice");
    // A new account's flags default to 0000.
    EXPECT_EQ(a->flags, "0000");
}

TEST(ServerStorage, BlackListEntriesMatchOnlyTheirFilledColumns) {
    Storage s;
    s.open(":memory:");
    // A fixed date is passed to isBlacklisted so expiry is judged against it rather than the
    // clock.
    const QDate today(2026, 6, 1);
    // This entry has a null QDate and, as the EVIL case shows, still matches by name.
    s.addBlackEntry({"evil", "", "", "", QDate()});
    s.addBlackEntry({"", "10.0.0.9", "", "", QDate(2026, 6, 1)});
    s.addBlackEntry({"", "", "", "PC1", QDate(2026, 5, 31)});
    struct Case {
        const char *name, *ip, *mac, *pc;
        bool banned;
    } cases[] = {
        {"EVIL", "", "", "", true},          // name, any case
        {"good", "", "", "", false},         // empty MAC/PC id must not match the name-only entry
        {"good", "10.0.0.9", "", "", true},  // expires today: still in force
        {"good", "", "", "PC1", false},      // expired yesterday
    };
    for (const auto& tc : cases)
        EXPECT_EQ(s.isBlacklisted(tc.name, tc.ip, tc.mac, tc.pc, today), tc.banned)
            << tc.name << tc.ip << tc.pc;
}

TEST(ServerStorage, SearchTreatsWildcardsAsText) {
    Storage s;
    s.open(":memory:");
    for (const char* n : {"under_score", "undergo", "percent%x"}) s.createAccount(user(n));
    auto names = [&](const QByteArray& part) {
        QByteArrayList out;
        SearchQuery q;
        q.nickPart = part;
        for (const auto& a : s.search(q)) out << a.nick;
        return out;
    };
    EXPECT_EQ(names("r_s"), QByteArrayList({"under_score"}));
    // Only the name that contains a literal % matches '%', so the character is not treated as a
    // wildcard.
    EXPECT_EQ(names("%"), QByteArrayList({"percent%x"}));
    // Matching ignores case and finds the part anywhere in the name.
    EXPECT_EQ(names("UNDER"), QByteArrayList({"under_score", "undergo"}));
}

} // namespace
