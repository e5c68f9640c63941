/*
 * Drives a ServerFixture holding five accounts through presence, contact and block lists,
 * bulletins, private messages, typing notices and search, checking what each logged-on TestClient
 * receives. Where replies come as an unknown number of commands, the tests wait a fixed time, then
 * take every command of a name from the inbox. Where something must not arrive, they use receives
 * and expect false.
 */
#include "support/ServerFixture.h"

#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using korvex::net::makeCommand;
using korvex::testing::Field;
using korvex::testing::ServerFixture;
using korvex::testing::TestClient;

namespace {

// Field 1 of each command, sorted, so the comparison does not depend on arrival order.
QByteArrayList names(const QList<korvex::net::ParsedCommand>& cmds) {
    QByteArrayList out;
    for (const auto& c : cmds) out << c.field(1);
    std::sort(out.begin(), out.end());
    return out;
}

// alice lists bob and carol; bob lists alice; mod (type 2) lists admin.
struct Community : ServerFixture {
    // Contacts are one-way: alice lists carol, but carol lists nobody. Accounts without a type
    // argument are normal users, mod is type 2 and admin type 3.
    Community() {
        addUser("alice");
        addUser("bob");
        addUser("carol");
        addUser("mod", 2);
        addUser("admin", 3);
        addContact("alice", "bob");
        addContact("alice", "carol");
        addContact("bob", "alice");
        addContact("mod", "admin");
    }
};

TEST(ServerPresence, ContactListAndLogonAlerts) {
    Community f;
    auto bob = f.loggedOn("bob");
    auto alice = f.loggedOn("alice");
    auto alert = bob->waitFor("CLOnLine", Field(1, "alice"));
    ASSERT_TRUE(alert);
    // Field 10 is 1 for a logon alert and 0 in the list sent for GetCList.
    EXPECT_EQ(alert->field(10), "1");

    alice->send("GetCList", {"alice"});
    auto online = alice->waitFor("CLOnLine", Field(1, "bob"));
    ASSERT_TRUE(online);
    EXPECT_EQ(online->field(10), "0"); // no alert in the initial list
    EXPECT_TRUE(alice->waitFor("CLOffLine", Field(1, "carol")));

    auto carol = f.loggedOn("carol");
    EXPECT_TRUE(alice->waitFor("CLOnLine",
                               [](const auto& c) { return c.field(1) == "carol" && c.field(10) == "1"; }));
    // bob receives neither CLOnLine nor OnLine for carol: she is not in his list, and he is not
    // staff.
    EXPECT_FALSE(bob->receives("CLOnLine")); // carol is not bob's contact, bob is a normal user
    EXPECT_FALSE(bob->receives("OnLine"));

    carol->disconnect();
    EXPECT_TRUE(alice->waitFor("CLOffLine", Field(1, "carol")));
}

TEST(ServerPresence, StaffSeeEveryoneButContactsOnlyAsContacts) {
    Community f;
    auto alice = f.loggedOn("alice");
    auto admin = f.loggedOn("admin");
    auto mod = f.loggedOn("mod");
    mod->send("GetAllOnLine", {"mod"});
    mod->send("GetCList", {"mod"});
    QTest::qWait(300);
    // Only alice: admin is online but appears only as mod's contact, and mod is not listed for
    // himself. The 300 ms wait lets every reply arrive before the inbox is taken.
    EXPECT_EQ(names(mod->takeAll("OnLine")), QByteArrayList({"alice"}));
    EXPECT_EQ(names(mod->takeAll("CLOnLine")), QByteArrayList({"admin"}));

    auto bob = f.loggedOn("bob");
    EXPECT_TRUE(mod->waitFor("OnLine", Field(1, "bob")));
    EXPECT_TRUE(admin->waitFor("OnLine", Field(1, "bob")));
    admin->disconnect();
    EXPECT_TRUE(mod->waitFor("CLOffLine", Field(1, "admin")));
    // A contact's logoff is reported once, as CLOffLine, never also as OffLine.
    EXPECT_FALSE(mod->receives("OffLine", Field(1, "admin"), 100));
    bob->disconnect();
    EXPECT_TRUE(mod->waitFor("OffLine", Field(1, "bob")));

    // Normal users do not get the whole list.
    alice->send("GetAllOnLine", {"alice"});
    EXPECT_FALSE(alice->receives("OnLine"));
}

TEST(ServerPresence, AddAndDeleteContacts) {
    Community f;
    auto carol = f.loggedOn("carol");
    auto bob = f.loggedOn("bob");
    // The name is matched ignoring case, and the answer carries the stored spelling with field 10
    // at 0.
    bob->send("AddCList", {"bob", "CAROL"});
    auto added = bob->waitFor("CLOnLine");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->field(1), "carol");
    EXPECT_EQ(added->field(10), "0");
    bob->send("AddCList", {"bob", "admin"});
    EXPECT_TRUE(bob->waitFor("CLOffLine", Field(1, "admin")));
    // Self, duplicates and unknown names.
    bob->send("AddCList", {"bob", "bob"});
    bob->send("AddCList", {"bob", "carol"});
    EXPECT_FALSE(bob->receives("CLOnLine"));
    bob->send("AddCList", {"bob", "ghost"});
    EXPECT_TRUE(bob->waitFor("TechMsg"));
    // Someone else's list cannot be changed.
    bob->send("AddCList", {"alice", "carol"});
    EXPECT_FALSE(bob->receives("CLOnLine"));

    carol->disconnect();
    EXPECT_TRUE(bob->waitFor("CLOffLine", Field(1, "carol")));

    bob->send("DelCList", {"bob", "Carol"});
    EXPECT_TRUE(bob->waitFor("RDelCList", Field(1, "carol")));
    bob->send("GetCList", {"bob"});
    QTest::qWait(300);
    // alice is listed offline because she never logged on here. carol is gone from the list, so
    // nothing comes as CLOnLine.
    EXPECT_EQ(names(bob->takeAll("CLOffLine")), QByteArrayList({"admin", "alice"}));
    EXPECT_EQ(names(bob->takeAll("CLOnLine")), QByteArrayList());
}

TEST(ServerPresence, BulletinAndBlockList) {
    Community f;
    f.server().store().addBulletin("first line");
    f.server().store().addBulletin("second line");
    auto alice = f.loggedOn("alice");
    alice->send("GetBInfo", {"alice"});
    QTest::qWait(300);
    // One RGetBInfo per bulletin line, in the order the lines were added.
    auto lines = alice->takeAll("RGetBInfo");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].field(1), "first line");
    EXPECT_EQ(lines[1].field(1), "second line");

    alice->send("GetBList", {"alice"});
    auto empty = alice->waitFor("RGetBList");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->field(1), "");

    // Empty lines do not end the list; known names come back in their canonical spelling.
    alice->send("SetBList", {"BOB\r\n\r\nstranger\r\nbob\r\n"});
    alice->send("GetBList", {"alice"});
    auto list = alice->waitFor("RGetBList");
    ASSERT_TRUE(list);
    // The blank line is skipped, BOB is stored as bob, and the later bob is dropped as a
    // duplicate. The unknown name is kept as typed, and each entry ends in CRLF.
    EXPECT_EQ(list->field(1), "bob\r\nstranger\r\n");
}

TEST(ServerMessages, PrivateMessageExchangeAndReceipt) {
    Community f;
    auto alice = f.loggedOn("alice");
    auto bob = f.loggedOn("bob");
    alice->send("PrivMsg", {"BOB", "alice", "<b>hi</b>", "msg1234"});
    auto accepted = alice->waitFor("RPrivMsg");
    ASSERT_TRUE(accepted);
    // The answer holds the recipient's stored spelling, the sender and the message id; the
    // recipient gets sender, text and id.
    EXPECT_EQ(accepted->field(1), "bob");
    EXPECT_EQ(accepted->field(2), "alice");
    EXPECT_EQ(accepted->field(3), "msg1234");
    auto msg = bob->waitFor("PrivMsg");
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->field(1), "alice");
    EXPECT_EQ(msg->field(2), "<b>hi</b>");
    EXPECT_EQ(msg->field(3), "msg1234");

    bob->send("RRPrivMsg", {"alice", "msg1234"});
    auto receipt = alice->waitFor("RRPrivMsg");
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->field(1), "bob");
    EXPECT_EQ(receipt->field(2), "msg1234");
    // A receipt is relayed once, and only for a message that was delivered.
    bob->send("RRPrivMsg", {"alice", "msg1234"});
    bob->send("RRPrivMsg", {"alice", "msg9999"});
    EXPECT_FALSE(alice->receives("RRPrivMsg"));

    // The sender field cannot name somebody else.
    auto carol = f.loggedOn("carol");
    // carol names alice as the sender: bob gets nothing, and carol gets no acknowledgement.
    carol->send("PrivMsg", {"bob", "alice", "forged", "msg1"});
    EXPECT_FALSE(bob->receives("PrivMsg"));
    EXPECT_FALSE(carol->receives("RPrivMsg", {}, 50));
}

TEST(ServerMessages, UndeliverableMessagesAreRefusedWithAReason) {
    Community f;
    auto alice = f.loggedOn("alice");
    auto bob = f.loggedOn("bob");
    auto carol = f.loggedOn("carol");
    // bob blocks carol; alice accepts only contacts (carol is one, mod is not).
    bob->send("SetBList", {"carol\r\n"});
    auto a = *f.server().store().findAccount("alice");
    // Per the comment above, setting the seventh field to 1 makes alice accept messages only from
    // her contacts.
    alice->send("SetInfo", {"alice", "alice", "", "", "0", "secret1", "1", "N"});
    ASSERT_TRUE(alice->waitFor("RSetInfo"));
    auto mod = f.loggedOn("mod");
    QTest::qWait(100);

    struct Case {
        TestClient* from;
        QByteArray fromNick, to;
        TestClient* recipient;
        bool delivered;
    } cases[] = {
        {carol.get(), "carol", "bob", bob.get(), false},    // blocked
        {mod.get(), "mod", "alice", alice.get(), false},    // not a contact of alice
        {bob.get(), "bob", "alice", alice.get(), true},     // contact of alice
        {carol.get(), "carol", "admin", nullptr, false},    // offline
        {carol.get(), "carol", "nobody", nullptr, false},   // unknown
        {bob.get(), "bob", "carol", carol.get(), true},     // blocking is one-way
    };
    // A refused message gets a TechMsg and no RPrivMsg, and the intended recipient, if online,
    // gets no PrivMsg.
    for (const auto& tc : cases) {
        tc.from->send("PrivMsg", {tc.to, tc.fromNick, "text", "msg1"});
        if (tc.delivered) {
            EXPECT_TRUE(tc.from->waitFor("RPrivMsg")) << tc.fromNick.constData() << "->" << tc.to.constData();
            EXPECT_TRUE(tc.recipient->waitFor("PrivMsg", Field(1, tc.fromNick)));
        } else {
            EXPECT_TRUE(tc.from->waitFor("TechMsg")) << tc.fromNick.constData() << "->" << tc.to.constData();
            EXPECT_FALSE(tc.from->receives("RPrivMsg", {}, 50));
            if (tc.recipient) {
                EXPECT_FALSE(tc.recipient->receives("PrivMsg", {}, 50));
            }
        }
    }
    (void)a;
}

TEST(ServerMessages, TypingNoticesFollowTheSameRules) {
    Community f;
    auto alice = f.loggedOn("alice");
    auto bob = f.loggedOn("bob");
    auto carol = f.loggedOn("carol");
    bob->send("SetBList", {"carol\r\n"});
    alice->send("Typing", {"alice", "", "Bob"});
    auto t = bob->waitFor("Typing");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->field(1), "alice");
    EXPECT_EQ(t->field(2), "");
    EXPECT_EQ(t->field(3), "bob");
    // The recipient comes back in stored spelling, and the notice carries field 4 set to 1.
    EXPECT_EQ(t->field(4), "1");
    carol->send("Typing", {"carol", "", "bob"});
    alice->send("Typing", {"carol", "", "bob"}); // forged sender
    EXPECT_FALSE(bob->receives("Typing"));
}

TEST(ServerSearch, FindMatchesAndAnswersNo) {
    Community f;
    auto& store = f.server().store();
    auto setProfile = [&](const char* nick, const char* sex, int age, const char* country) {
        // Profiles are changed in the store before alice logs on, so the search sees these values.
        auto a = *store.findAccount(nick);
        a.sex = sex;
        a.age = age;
        a.country = country;
        store.updateProfile(a);
    };
    setProfile("alice", "F", 29, "44");
    setProfile("bob", "M", 34, "44");
    setProfile("carol", "F", 41, "1");
    auto alice = f.loggedOn("alice");

    struct Case {
        QList<QByteArray> query; // nickname, sex, age from, age to, country
        QByteArrayList expected;
    } cases[] = {
        {{"", "", "", "", ""}, {"admin", "alice", "bob", "carol", "mod"}},
        {{"O", " ", "", "", ""}, {"bob", "carol", "mod"}},
        {{"", "F", "", "", ""}, {"alice", "carol"}},
        {{"", "", "30", "41", ""}, {"bob", "carol"}},
        {{"", "", "", "", "44"}, {"alice", "bob"}},
        {{"%", "", "", "", ""}, {}},
        {{"zzz", "", "", "", ""}, {}},
    };
    // The expected lists reveal the rules. A nickname matches by substring ignoring case ("O"
    // finds bob, carol and mod). A sex of one space matches all. Ages 30 to 41 include both ends
    // (bob 34, carol 41, but not alice 29). A % is no wildcard. Results arrive sorted by nickname.
    for (const auto& tc : cases) {
        // The client sends this one command enciphered but not compressed.
        alice->sendUncompressed(makeCommand(
            "Find", {"", "", "", tc.query[0], tc.query[1], tc.query[2], tc.query[3], tc.query[4]}));
        auto first = alice->waitFor("RFind");
        ASSERT_TRUE(first) << tc.query[0].constData();
        QTest::qWait(100);
        auto rows = alice->takeAll("RFind");
        // waitFor has already taken the first row from the inbox, so it is put back in front; for
        // no match the single row is NO.
        rows.prepend(*first);
        if (tc.expected.isEmpty()) {
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows[0].field(1), "NO");
            continue;
        }
        QByteArrayList got;
        for (const auto& r : rows) {
            EXPECT_EQ(r.field(1), "OK");
            got << r.field(2);
        }
        EXPECT_EQ(got, tc.expected) << tc.query.join('|').constData();
        // Fields 4 to 6 of a row are sex, age and online state: alice is logged on, bob is not.
        if (tc.query[4] == "44") {
            EXPECT_EQ(rows[0].field(4), "F");
            EXPECT_EQ(rows[0].field(5), "29");
            EXPECT_EQ(rows[0].field(6), "OnLine");
            EXPECT_EQ(rows[1].field(6), "OffLine");
        }
    }
}

} // namespace
