/*
 * Exercises the server's account handling end to end: version query, registration rules, logon
 * answers and refusals, black list, session takeover and drops, profile edits, idle probing,
 * invitation mail, administrator tools and failed-logon throttling. Each test builds a
 * ServerFixture, seeds accounts and store rows directly, then drives client connections that send
 * commands and wait for named replies whose fields are checked by position, starting at 1.
 * Time-dependent tests install a ManualClock before the fixture exists and uninstall it only after
 * the fixture's scope closes. SmtpSink receives invitation mail over loopback so its commands and
 * body can be inspected.
 */
#include "support/ServerFixture.h"

#include "net/Clock.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using korvex::net::makeCommand;
using korvex::testing::Field;
using korvex::testing::ServerFixture;

namespace {

// GetVersion is answered on a fresh connection with no logon. Field 4 holds the codec list as
// CRLF-separated entries.
TEST(ServerAccounts, VersionIsAnsweredBeforeLogonWithTheCodecList) {
    ServerFixture f;
    auto c = f.connect();
    c->send(makeCommand("GetVersion"));
    auto v = c->waitFor("RGetVersion");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->field(1), "OK");
    EXPECT_EQ(v->field(2), "3.26");
    EXPECT_EQ(v->field(4), "GSM1,2500\r\nGSM2,2500");
}

// The cases pin the nick length bounds (3 refused, 26 accepted, 27 refused), refuse space and
// semicolon, compare with existing nicks ignoring case, and refuse a 4-character password while 7
// characters pass.
TEST(ServerAccounts, RegistrationChecksEveryRule) {
    ServerFixture f;
    f.addUser("Taken");
    struct Case {
        QByteArray nick, password;
        bool ok;
    } cases[] = {
        {"abc", "secret1", false},                        // too short
        {"abcdefghijklmnopqrstuvwxyz1", "secret1", false}, // 27 characters
        {"with space", "secret1", false},
        {"semi;colon", "secret1", false},
        {"TAKEN", "secret1", false},                      // taken, ignoring case
        {"newbie", "1234", false},                        // password too short
        {"abcdefghijklmnopqrstuvwxyz", "secret1", true},  // 26 characters
        {"New_user-1.x", "secret1", true},
    };
    auto c = f.connect();
    for (const auto& tc : cases) {
        // The sixth value is the MAC that the black-list test also uses. One connection serves
        // every case, so a refusal must leave it usable for the next.
        c->send("NewUser",
                {tc.nick, tc.password, "49", "Female", "30", "AA-BB", "x@example.org", "0123456789ABCDEF"});
        auto r = c->waitFor("RNewUser");
        ASSERT_TRUE(r) << tc.nick.constData();
        EXPECT_EQ(r->field(1) == "OK", tc.ok) << tc.nick.constData();
        if (tc.ok) {
            EXPECT_EQ(r->field(2), tc.nick);
            EXPECT_EQ(r->field(3), tc.password);
        }
    }
    // The new account works and keeps what was registered.
    auto u = f.connect();
    // The nick is matched ignoring case. Fields 4 and 11 return the country and e-mail given at
    // registration.
    u->send("Login", {"new_USER-1.x", "secret1", "", ""});
    auto r = u->waitFor("RLogin");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->field(1), "OK");
    EXPECT_EQ(r->field(2), "New_user-1.x"); // canonical spelling
    EXPECT_EQ(r->field(4), "49");
    EXPECT_EQ(r->field(11), "x@example.org");
}

TEST(ServerAccounts, LogonAnswerAndRefusals) {
    ServerFixture f;
    const qint64 id = f.addUser("alice", 2);
    auto& store = f.server().store();
    // auto deduces a value type, so this is a copy. Edits reach the store only through
    // updateProfile.
    auto a = *store.accountById(id);
    a.country = "44";
    a.colour = 255;
    a.fullName = "Alice Archer";
    store.updateProfile(a);
    // Field 6 renders this expiry as 01032099: two-digit day, two-digit month, four-digit year.
    store.setUserType(id, 2, QDate(2099, 3, 1));

    auto c = f.connect();
    c->send("Login", {"alice", "wrong", "", ""});
    auto refused = c->waitFor("RLogin");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->field(1), "OK");
    c->send("Login", {"nobody", "secret1", "", ""});
    // An unknown nick must get NO. A wrong password is only required to get something other than
    // OK.
    ASSERT_TRUE(c->waitFor("RLogin", Field(1, "NO")));
    // Commands that need a logon are refused before it.
    c->send("GetCList", {"alice"});
    EXPECT_FALSE(c->receives("CLOffLine"));

    // The nick in a different case still logs on, and field 2 spells it as stored.
    c->send("Login", {"ALICE", "secret1", "AA", "0123456789ABCDEF"});
    auto ok = c->waitFor("RLogin");
    ASSERT_TRUE(ok);
    // Fields 9 and 10: the sound and video ports the server really listens on.
    const QList<QByteArray> expected = {"OK",   "alice", "secret1", "44", "2", "01032099", "0000", "255",
                                        QByteArray::number(f.server().soundPort()), QByteArray::number(f.server().videoPort()),
                                        "alice@korvex.local", "Alice Archer"};
    // expected[i] is compared with field i + 1, so expected[0] checks field 1.
    for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(ok->field(i + 1), expected[i]) << "field " << i + 1;
    EXPECT_TRUE(ok->field(13).isEmpty());
    // ForcedPasswordChange shows this push happening; it must not happen when mustChangePassword
    // is unset.
    EXPECT_FALSE(c->receives("RGetInfo")); // no forced password change
}

TEST(ServerAccounts, ExpiredTypeFallsBackToNormal) {
    ServerFixture f;
    const qint64 id = f.addUser("paid", 1);
    // The type's expiry date has passed, so logon reports type 0 and an empty expiry field.
    f.server().store().setUserType(id, 1, QDate(2000, 1, 1));
    auto c = f.loggedOn("paid");
    // Login is sent again on an already logged-on connection and still gets a full RLogin.
    c->send("Login", {"paid", "secret1", "", ""});
    auto r = c->waitFor("RLogin");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->field(5), "0");
    EXPECT_EQ(r->field(6), "");
}

TEST(ServerAccounts, BlackListRefusesNameMacAndPcId) {
    ServerFixture f;
    for (const char* n : {"banned", "byMac", "byPcId", "expired"}) f.addUser(n);
    auto& store = f.server().store();
    // An entry with an empty date refuses. One whose date has passed, like expired's, does not.
    store.addBlackEntry({"banned", "", "", "", QDate()});
    // Each entry fills one column: nick first, MAC third, pc id fourth.
    store.addBlackEntry({"", "", "66-66", "", QDate()});
    store.addBlackEntry({"", "", "", "FFFF000011112222", QDate(2099, 1, 1)});
    store.addBlackEntry({"expired", "", "", "", QDate(2001, 1, 1)});
    struct Case {
        QByteArray nick, mac, pcId;
        bool ok;
    } cases[] = {{"banned", "", "", false},
                 {"byMac", "66-66", "", false},
                 {"byPcId", "", "FFFF000011112222", false},
                 {"expired", "", "", true},
                 {"byMac", "77-77", "", true}};
    // A fresh connection per case keeps one refusal from affecting the next. The second byMac case
    // shows the ban follows the MAC value, not the nick.
    for (const auto& tc : cases) {
        auto c = f.connect();
        c->send("Login", {tc.nick, "secret1", tc.mac, tc.pcId});
        auto r = c->waitFor("RLogin");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->field(1) == "OK", tc.ok) << tc.nick.constData() << " " << tc.mac.constData();
    }
    auto c = f.connect();
    // The black-listed MAC, sent as the sixth NewUser field, also blocks registration.
    c->send("NewUser", {"newname", "secret1", "", "", "", "66-66", "", ""});
    EXPECT_TRUE(c->waitFor("RNewUser", Field(1, "NO")));
}

TEST(ServerAccounts, SecondLogonClosesTheFirstWithoutPresenceNoise) {
    ServerFixture f;
    f.addUser("alice");
    f.addUser("bob");
    f.addContact("bob", "alice");
    auto bob = f.loggedOn("bob");
    auto first = f.loggedOn("alice");
    // Waiting for this first CLOnLine keeps it from tripping the negative checks after the
    // takeover.
    ASSERT_TRUE(bob->waitFor("CLOnLine", Field(1, "alice")));

    auto second = f.loggedOn("alice");
    EXPECT_TRUE(first->waitFor("AlreadyLogin"));
    EXPECT_TRUE(first->waitDisconnected());
    EXPECT_TRUE(second->connected());
    // The takeover is silent to contacts. The count of 2 is bob plus alice's new session.
    EXPECT_FALSE(bob->receives("CLOffLine"));
    EXPECT_FALSE(bob->receives("CLOnLine"));
    EXPECT_EQ(f.server().onlineCount(), 2);

    // The new session is the one that is served.
    second->send("GetInfo", {"bob"});
    // A GetInfo answer on second shows the server now serves alice through the new session.
    EXPECT_TRUE(second->waitFor("RGetInfo", Field(1, "bob")));
}

TEST(ServerAccounts, ReconnectionAfterADroppedConnection) {
    ServerFixture f;
    f.addUser("alice");
    f.addUser("bob");
    f.addContact("bob", "alice");
    auto bob = f.loggedOn("bob");
    {
        // The inner scope lets alice's client go out of scope right after the drop, so bob's
        // CLOffLine comes from the server handling the lost connection.
        auto alice = f.loggedOn("alice");
        ASSERT_TRUE(bob->waitFor("CLOnLine", Field(1, "alice")));
        alice->connection().setActive(false); // the line drops
    }
    EXPECT_TRUE(bob->waitFor("CLOffLine", Field(1, "alice")));
    auto again = f.loggedOn("alice");
    // Unlike a takeover, a drop gives contacts both the offline notice and a renewed online
    // notice.
    auto back = bob->waitFor("CLOnLine", Field(1, "alice"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->field(10), "1");
}

TEST(ServerAccounts, ProfileReadAndOwnChange) {
    ServerFixture f;
    f.addUser("alice");
    f.addUser("bob");
    auto alice = f.loggedOn("alice");
    // Fields: target nick, new nick, country, sex, age, password, then two values that come back
    // as fields 5 and 6 of RGetInfo. RSetInfo echoes the nick in field 1 and the new password in
    // field 5.
    alice->send("SetInfo", {"alice", "alice", "33", "Female", "28", "newpass1", "1", "N"});
    auto set = alice->waitFor("RSetInfo");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->field(1), "alice");
    EXPECT_EQ(set->field(5), "newpass1");

    auto bob = f.loggedOn("bob");
    // Sex comes back as its first letter, Female becoming F.
    bob->send("GetInfo", {"ALICE"});
    auto info = bob->waitFor("RGetInfo");
    ASSERT_TRUE(info);
    const QList<QByteArray> expected = {"alice", "33", "F", "28", "1", "N"};
    for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(info->field(i + 1), expected[i]) << "field " << i + 1;

    bob->send("GetInfo", {"ghost"});
    // An unknown nick gets TechMsg instead of RGetInfo.
    EXPECT_TRUE(bob->waitFor("TechMsg"));
    // Someone else's profile, a rename, and a too short password are refused.
    bob->send("SetInfo", {"alice", "alice", "1", "Male", "99", "hacked", "0"});
    EXPECT_TRUE(bob->waitFor("TechMsg"));
    alice->send("SetInfo", {"alice", "alicia", "33", "Female", "28", "newpass1", "1", "N"});
    EXPECT_TRUE(alice->waitFor("TechMsg"));
    alice->send("SetInfo", {"alice", "alice", "33", "Female", "28", "abc", "1", "N"});
    EXPECT_TRUE(alice->waitFor("TechMsg"));
    EXPECT_FALSE(alice->receives("RSetInfo"));

    auto relog = f.connect();
    // The password from the first, accepted SetInfo is the one that now logs on.
    EXPECT_TRUE(relog->login("alice", "newpass1"));
}

TEST(ServerAccounts, ForcedPasswordChange) {
    ServerFixture f;
    const qint64 id = f.addUser("alice");
    auto a = *f.server().store().accountById(id);
    a.mustChangePassword = true;
    f.server().store().updateProfile(a);

    auto c = f.loggedOn("alice");
    auto pushed = c->waitFor("RGetInfo");
    ASSERT_TRUE(pushed);
    // With mustChangePassword set, logon pushes the user's own RGetInfo with Y in field 6.
    EXPECT_EQ(pushed->field(6), "Y");
    // The same password again does not count as a change.
    c->send("SetInfo", {"alice", "alice", "", "", "0", "secret1", "0", "Y"});
    // The refusal is an RGetInfo still carrying Y, not an RSetInfo.
    EXPECT_TRUE(c->waitFor("RGetInfo", Field(6, "Y")));
    EXPECT_FALSE(c->receives("RSetInfo"));
    c->send("SetInfo", {"alice", "alice", "", "", "0", "fresh123", "0", "Y"});
    EXPECT_TRUE(c->waitFor("RSetInfo"));
    c->send("GetInfo", {"alice"});
    EXPECT_TRUE(c->waitFor("RGetInfo", Field(6, "N")));
}

TEST(ServerAccounts, AdministratorEditKeepsThePasswordAndIsConfirmedByTechMsg) {
    ServerFixture f;
    // The third argument sets the password. Type 3 also lets admin use CloseUser in
    // ServerToolsTechMsgAndCloseUser.
    f.addUser("admin", 3, "adminpw");
    f.addUser("bob");
    auto admin = f.loggedOn("admin", "adminpw");
    // The admin's client pre-fills the password box with the admin's own password.
    admin->send("SetInfo", {"bob", "bob", "7", "Male", "40", "adminpw", "0"});
    // An administrator's edit of another profile is confirmed by TechMsg instead of RSetInfo.
    EXPECT_TRUE(admin->waitFor("TechMsg"));
    EXPECT_FALSE(admin->receives("RSetInfo"));
    auto bob = f.connect();
    // The password sent equals the administrator's own, so bob keeps secret1 while his age becomes
    // 40.
    EXPECT_TRUE(bob->login("bob", "secret1"));
    bob->send("GetInfo", {"bob"});
    EXPECT_TRUE(bob->waitFor("RGetInfo", Field(4, "40")));
    // An explicit new password is applied.
    admin->send("SetInfo", {"bob", "bob", "7", "Male", "40", "reset99", "0"});
    EXPECT_TRUE(admin->waitFor("TechMsg"));
    auto again = f.connect();
    EXPECT_TRUE(again->login("bob", "reset99"));
}

TEST(ServerAccounts, IdleConnectionsAreProbedThenClosed) {
    korvex::net::ManualClock clock;
    // Installed before the fixture so the server reads every activity time from this clock.
    korvex::net::Clock::install(&clock);
    {
        ServerFixture f;
        f.addUser("alice");
        auto quiet = f.loggedOn("alice");
        auto chatty = f.connect();
        // chatty never logs on. Its p still counts as activity and is not echoed.
        chatty->send("p", {""});
        EXPECT_FALSE(chatty->receives("p")); // a "p" is never answered with "p"

        clock.advance(50'000);
        chatty->send("p", {""});
        // The wait lets the server read chatty's p at the advanced time before checkIdle runs.
        // Without it chatty would look 50,000 ms idle too.
        QTest::qWait(100);
        f.server().checkIdle();
        EXPECT_TRUE(quiet->waitFor("p")); // half the timeout: probed
        EXPECT_FALSE(chatty->receives("p", {}, 50));

        clock.advance(45'000);
        // quiet has now been silent 95,000 ms and is closed, while chatty's last p was 45,000 ms
        // ago.
        f.server().checkIdle();
        EXPECT_TRUE(quiet->waitDisconnected());
        EXPECT_TRUE(chatty->connected());
        // Zero because chatty never logged on and quiet is gone.
        EXPECT_EQ(f.server().onlineCount(), 0);
    }
    // Uninstalled only after the fixture's scope, so the server is destroyed while the manual
    // clock is still installed.
    korvex::net::Clock::install(nullptr);
}

// A minimal SMTP receiver: enough of RFC 5321 for libcurl to hand over one message.
class SmtpSink : public QObject {
public:
    // Port 0 lets the system pick a free port, which the test reads back through
    // server.serverPort(). Each connection is greeted with 220, then parsed by a two-state loop.
    SmtpSink() {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            s->write("220 sink ESMTP\r\n");
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                // Bytes accumulate because a line or message can arrive split across readyRead
                // calls. The loop consumes every complete unit before returning.
                buffer += s->readAll();
                while (true) {
                    if (inData) {
                        // left(end + 2) keeps the body's final CRLF, and remove(0, end + 5) drops
                        // the five-byte terminator. Example: for "Hi\r\n.\r\n", end is 2, "Hi\r\n"
                        // is stored and the buffer empties.
                        const qsizetype end = buffer.indexOf("\r\n.\r\n");
                        if (end < 0) return;
                        messages << buffer.left(end + 2);
                        buffer.remove(0, end + 5);
                        inData = false;
                        s->write("250 OK\r\n");
                        continue;
                    }
                    const qsizetype eol = buffer.indexOf("\r\n");
                    if (eol < 0) return;
                    const QByteArray line = buffer.left(eol);
                    buffer.remove(0, eol + 2);
                    commands << line;
                    if (line.startsWith("DATA")) {
                        inData = true;
                        s->write("354 go ahead\r\n");
                    } else if (line.startsWith("QUIT")) {
                        s->write("221 bye\r\n");
                        // Returning here leaves any bytes after QUIT unparsed.
                        s->disconnectFromHost();
                        return;
                    } else {
                        // Answering every other line with 250 is enough for a client to reach
                        // DATA.
                        s->write("250 OK\r\n");
                    }
                }
            });
        });
    }
    QTcpServer server;
    // Shared by every connection. Holds bytes not yet consumed.
    QByteArray buffer;
    // True between DATA and the line holding only a dot.
    bool inData = false;
    // Lines are stored without CRLF and bodies without the terminator. Tests read both directly.
    QList<QByteArray> commands, messages;
};

TEST(ServerAccounts, InvitationIsMailedThroughTheRelay) {
    SmtpSink sink;
    auto config = ServerFixture::defaultConfig();
    config.smtpUrl = "smtp://127.0.0.1:" + QByteArray::number(sink.server.serverPort());
    config.maxInvitesPerDay = 2;
    ServerFixture f(config);
    f.addUser("alice");
    auto alice = f.loggedOn("alice");
    // The name passes through escapeField. The mail must carry it as UTF-8 in a base64
    // encoded-word before the address.
    alice->send("InviteAFriend", {"alice", korvex::net::escapeField("Fr\x9Cnk"), "frank@example.org",
                                  "Alice Archer", "alice@example.org"});
    // Delivery is asynchronous, so the sink is polled for up to 10,000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.messages.isEmpty(); }, 10000));
    EXPECT_TRUE(sink.commands.contains("RCPT TO:<frank@example.org>"));
    const QByteArray& mail = sink.messages.first();
    EXPECT_TRUE(mail.contains("To: =?UTF-8?B?" + QString::fromUtf8("Fr\xC5\x93nk").toUtf8().toBase64() + "?= <frank@example.org>"))
        << mail.constData();
    // The sender address from the form becomes Reply-To.
    EXPECT_TRUE(mail.contains("Reply-To: <alice@example.org>"));

    // A header injection attempt and the daily limit are refused with a message.
    alice->send("InviteAFriend", {"alice", "x", "a@b.org\r\nBcc: all@example.org", "", ""});
    // An address containing CRLF gets TechMsg, and no mail is sent for it.
    EXPECT_TRUE(alice->waitFor("TechMsg"));
    alice->send("InviteAFriend", {"alice", "x", "second@example.org", "", ""});
    alice->send("InviteAFriend", {"alice", "x", "third@example.org", "", ""});
    // Only the third invite's TechMsg is awaited; the second invite's delivery is shown by the
    // sink's count.
    EXPECT_TRUE(alice->waitFor("TechMsg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.messages.size() == 2; }, 10000));
    EXPECT_FALSE(sink.commands.contains("RCPT TO:<third@example.org>"));

    // The full name and address given in the form are kept for the next logon.
    auto relog = f.connect();
    relog->send("Login", {"alice", "secret1", "", ""});
    auto r = relog->waitFor("RLogin");
    ASSERT_TRUE(r);
    // A later logon shows the form's e-mail and full name replaced the stored ones.
    EXPECT_EQ(r->field(11), "alice@example.org");
    EXPECT_EQ(r->field(12), "Alice Archer");
}

} // namespace

namespace {

TEST(ServerAccounts, ServerToolsTechMsgAndCloseUser) {
    ServerFixture f;
    f.addUser("admin", 3);
    f.addUser("bob");
    f.addUser("carol");
    f.addContact("carol", "bob");
    auto admin = f.loggedOn("admin");
    auto bob = f.loggedOn("bob");
    auto carol = f.loggedOn("carol");

    // The nick is matched ignoring case. An unknown nick makes sendTechMsg return false.
    EXPECT_TRUE(f.server().sendTechMsg("BOB", "maintenance at noon"));
    EXPECT_TRUE(bob->waitFor("TechMsg", Field(1, "maintenance at noon")));
    EXPECT_FALSE(f.server().sendTechMsg("ghost", "x"));

    // Only administrators may close other sessions.
    carol->send("CloseUser", {"bob", "go away"});
    // carol is not an administrator, so bob receives nothing.
    EXPECT_FALSE(bob->receives("CloseUser"));
    admin->send("CloseUser", {"bob", "closed for a reason"});
    EXPECT_TRUE(bob->waitFor("CloseUser", Field(1, "closed for a reason")));
    EXPECT_TRUE(bob->waitDisconnected());
    // carol has bob as a contact, so his closed session reaches her as CLOffLine.
    EXPECT_TRUE(carol->waitFor("CLOffLine", Field(1, "bob")));
    admin->send("CloseUser", {"bob", "again"});
    // Closing a user who is no longer online is answered with TechMsg.
    EXPECT_TRUE(admin->waitFor("TechMsg"));
}

} // namespace

namespace {

TEST(ServerAccounts, RepeatedFailedLogonsFromOneAddressAreThrottled) {
    korvex::net::ManualClock clock;
    korvex::net::Clock::install(&clock);
    {
        auto config = ServerFixture::defaultConfig();
        // Three failures within 600 seconds block further logons from the same address.
        config.maxFailedLogons = 3;
        config.failedLogonWindowSeconds = 600;
        ServerFixture f(config);
        f.addUser("alice");
        auto c = f.connect();
        for (int i = 0; i < 3; ++i) {
            c->send("Login", {"alice", "guess" + QByteArray::number(i), "", ""});
            // Each guess gets NO, and the connection stays open for the next attempt.
            ASSERT_TRUE(c->waitFor("RLogin", Field(1, "NO")));
        }
        // Even the right password is not checked now.
        EXPECT_FALSE(c->login("alice", "secret1"));
        // Compared with the 600-second window, 601,000 steps just past it, so the old failures
        // stop counting and the right password logs on.
        clock.advance(601'000);
        EXPECT_TRUE(c->login("alice", "secret1"));
    }
    korvex::net::Clock::install(nullptr);
}

} // namespace
