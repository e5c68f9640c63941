/*
 * Drives the server's administrator console through real client connections and checks the
 * replies, what other clients receive, and the stored state afterwards. AdminWorld extends the
 * shared room fixture in three ways: it installs a manual clock for its own lifetime, it logs
 * clients on from a network card and PC id of their own, and it reads accounts straight from the
 * store. Each test builds its own world, logs clients on through from(), sends console commands,
 * and then asserts on replies, the room list, the ban list, the bulletin and the audit trail.
 * Several tests advance the clock across a day boundary.
 */
#include "support/RoomWorld.h"

#include "net/Clock.h"
#include "server/AccountTypes.h"

#include <QTest>
#include <gtest/gtest.h>

using korvex::net::ParsedCommand;
using korvex::testing::Field;
using korvex::testing::RoomWorld;
using korvex::testing::TestClient;

namespace {

// The clock stays on one known day, so dates in the tests mean the same on every run.
struct AdminWorld : RoomWorld {
    // The clock starts at noon, so the lapse test's advance of twelve hours lands exactly on the
    // next midnight.
    korvex::net::ManualClock clock{QDateTime(QDate(2026, 6, 15), QTime(12, 0))};
    // The constructor installs the clock and the destructor installs nullptr, so the server reads
    // this clock only while the world that owns it exists.
    AdminWorld() { korvex::net::Clock::install(&clock); }
    ~AdminWorld() { korvex::net::Clock::install(nullptr); }

    // A logon from a machine of its own (the test clients otherwise all share one network card and PC id).
    std::unique_ptr<TestClient> from(const QByteArray& nick, const QByteArray& mac, const QByteArray& pcId,
                                     QByteArray* refusal = nullptr) {
        auto c = connect();
        // Every logon uses the same password; only the nick, network card and PC id vary.
        c->send("Login", {nick, "secret1", mac, pcId});
        const auto reply = c->waitFor("RLogin");
        // A missing RLogin fails the test here, but the client is still returned, so the caller
        // carries on.
        EXPECT_TRUE(reply);
        // Field 1 of RLogin is the outcome. With no reply the caller gets an empty value, and
        // logonRefused counts that as refused.
        if (refusal) *refusal = reply ? reply->field(1) : QByteArray();
        return c;
    }
    // A logon counts as accepted only when field 1 is exactly OK; a timeout or any other text
    // counts as refused. The client from from() is discarded straight away.
    bool logonRefused(const QByteArray& nick, const QByteArray& mac = "AA-AA", const QByteArray& pcId = "AAAA") {
        QByteArray result;
        from(nick, mac, pcId, &result);
        return result != "OK";
    }
    // The lookup is dereferenced without a check, so the nick must exist in the store. The Account
    // is returned by value, so tests call this again after each change to see fresh state.
    korvex::server::Account account(const QByteArray& nick) { return *server().store().findAccount(nick); }
};

// Three accounts below administrator each send every console command. Each command must draw a
// TechMsg and no reply, and bob, the rooms, the bans and the bulletin must stay as they were.
TEST(ServerAdmin, EveryConsoleCommandIsRefusedBelowAdministratorAndChangesNothing) {
    AdminWorld w;
    // bob is online first, so a kick, close or move aimed at him would reach a live session if a
    // refusal failed.
    auto bobClient = w.from("bob", "BB-BB", "BBBB");
    const QList<QByteArray> commands[] = {
        {"GetOnLineCount", "x"},
        {"GetAInfo", "bob"},
        {"DelUser", "bob"},
        {"KikUser", "bob"},
        {"CloseUser", "bob", "bye"},
        {"SetRDot", "bob", "1111"},
        {"SetUserType", "bob", "3", ""},
        {"SetUColor", "bob", "255"},
        {"MoveUser", "Lobby", "Private Lounge", "bob"},
        {"SysMsg", "hello", "0"},
        {"SysMsg", "hello", "1"},
        {"DelGroup", "Music"},
        {"SetRoomColor", "255", "Lobby", "Welcome"},
        {"SetRoomColor", "255", "Lobby", ""},
        {"SetRoomGlobal", "1", "Lobby", "Welcome"},
        {"SetGroupRoom", "1", "Lobby"},
        {"SetRoomPaint", "1", "Lobby", "Welcome"},
        {"SetCodec", "GSM2", "Lobby", "Welcome"},
        {"SetRoomBanner", "ADBANNER", "http://ads.example/x.gif", "TEST", "ADMIN"},
        {"GetBlack", ""},
        {"AddBlack", "bob", "", "", ""},
        {"EditBlack", "carol", ""},
        {"DelBlack", "carol"},
        {"GetInfoList", ""},
        {"AddInfoList", "Buy now"},
        {"DelInfoList", "Be kind"},
    };
    // A ban on carol exists before the loop, so EditBlack and DelBlack have an entry to act on.
    // The final count of one shows they left it alone.
    w.server().admin().blackList().add({"carol", {}, {}, {}, QDate(2030, 1, 1)});
    // The bulletin is copied before any attempt, so AddInfoList and DelInfoList can be compared
    // against it.
    const QList<QByteArray> bulletinBefore = w.server().store().bulletinPanel();
    // Each nick gets its own machine derived from its name; for example, mod logs on with CC-mod
    // and mod0000.
    for (const QByteArray nick : {"alice", "paid", "mod"}) {
        auto c = w.from(nick, "CC-" + nick, nick + "0000");
        for (const QList<QByteArray>& command : commands) {
            // command[0] is the command name and the rest are its fields, passed to makeCommand as
            // a raw array and count.
            const QList<QByteArray> fields = command.mid(1);
            const QByteArray text = korvex::net::makeCommand(command[0], fields.constData(), fields.size());
            c->send(text);
            // The test waits for each TechMsg before sending the next command, so refusals stay
            // paired with commands; the streamed nick and command name identify a failing pair.
            EXPECT_TRUE(c->waitFor("TechMsg")) << nick.constData() << " " << command[0].constData();
        }
        // Only the first check waits 50 ms. Anything sent in reply would already have arrived by
        // the time the zero-wait checks that follow run.
        EXPECT_FALSE(c->receives("RGetAInfo", {}, 50));
        EXPECT_FALSE(c->receives("RGetOnLineCount", {}, 0));
        EXPECT_FALSE(c->receives("RGetBlack", {}, 0));
        EXPECT_FALSE(c->receives("RGetInfoList", {}, 0));
    }
    // bob: still online, his account as it was; rooms, groups, bans and announcements as they were.
    EXPECT_TRUE(bobClient->connected());
    // bob got no close, move or notice from any of the refused attempts.
    EXPECT_FALSE(bobClient->receives("CloseUser", {}, 50));
    EXPECT_FALSE(bobClient->receives("MoveRoom", {}, 0));
    EXPECT_FALSE(bobClient->receives("TechMsg", {}, 0));
    const auto bob = w.account("bob");
    EXPECT_EQ(bob.type, 0);
    EXPECT_EQ(bob.flags, "0000");
    EXPECT_EQ(bob.colour, 0);
    const auto* welcome = w.server().rooms().roomNamed("Welcome");
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->colour, 0);
    EXPECT_FALSE(welcome->global);
    EXPECT_FALSE(welcome->paintOff);
    // Welcome starts with GSM1; a SetCodec that went through would have made it GSM2.
    EXPECT_EQ(welcome->codec, "GSM1");
    // A DelGroup on Music that went through would have removed Jazz Corner.
    EXPECT_TRUE(w.server().rooms().roomNamed("Jazz Corner"));
    EXPECT_EQ(w.server().admin().blackList().entries().size(), 1);
    EXPECT_EQ(w.server().store().bulletinPanel(), bulletinBefore);
    // Each attempt is in the audit trail as refused.
    const auto rows = w.server().admin().audit().rows();
    // There is one audit row per attempt: 3 nicks times 26 commands gives 78 rows. Refusals are
    // logged as well as actions.
    EXPECT_EQ(rows.size(), 3 * std::size(commands));
    for (const auto& row : rows) EXPECT_TRUE(row.outcome.startsWith("refused")) << row.command.constData();
}

TEST(ServerAdmin, ALapsedTypeCountsAsNormalFromTheDayAfterItsLastDay) {
    AdminWorld w;
    // Type 3 is given a last day equal to the clock's own day, so at noon it still applies.
    w.server().store().setUserType(w.account("admin").id, 3, QDate(2026, 6, 15));
    auto admin = w.from("admin", "AD-AD", "ADAD");
    admin->send("GetOnLineCount", {"admin"});
    // Field 1 of RGetOnLineCount is the count of online users; only admin is online here, so it is
    // 1.
    EXPECT_TRUE(admin->waitFor("RGetOnLineCount", Field(1, "1")));
    // Still logged on when the day ends: from midnight his console commands are refused.
    w.clock.advance(12 * 3600 * 1000);
    admin->send("GetOnLineCount", {"admin"});
    EXPECT_TRUE(admin->waitFor("TechMsg"));
    EXPECT_FALSE(admin->receives("RGetOnLineCount", {}, 50));
    // effectiveType weighs the stored type against its expiry and the clock, giving 0 once the
    // type has lapsed.
    EXPECT_EQ(korvex::server::effectiveType(w.account("admin")), 0);
}

TEST(ServerAdmin, AccountDetailsWithoutThePassword) {
    AdminWorld w;
    auto bob = w.from("bob", "BB-BB-BB", "B0B0B0B0B0B0B0B0");
    bob->send("JoinRoom", {"bob", "Lobby", "Welcome", ""});
    ASSERT_TRUE(bob->waitFor("RJoinRoom"));
    w.server().store().setUserType(w.account("bob").id, 2, QDate(2027, 3, 9));
    auto admin = w.from("admin", "AD-AD", "ADAD");
    // The lookup is given BOB in capitals; the reply returns the stored spelling, so the nick is
    // matched regardless of case.
    admin->send("GetAInfo", {"BOB"});
    const auto info = admin->waitFor("RGetAInfo");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->field(1), "bob");
    EXPECT_EQ(info->field(5), "2");
    // The expiry comes back as DDMMYYYY with no separators.
    EXPECT_EQ(info->field(6), "09032027");
    EXPECT_EQ(info->field(7), "0000");
    EXPECT_EQ(info->field(8), "OnLine");
    // Test clients all connect from the loopback address, which the ban tests also rely on.
    EXPECT_EQ(info->field(9), "127.0.0.1");
    EXPECT_EQ(info->field(11), "");
    EXPECT_EQ(info->field(12), "Welcome");
    EXPECT_EQ(info->field(13), "Lobby");
    EXPECT_EQ(info->field(14), "BB-BB-BB");
    EXPECT_EQ(info->field(15), "bob@korvex.local");
    EXPECT_EQ(info->field(16), "B0B0B0B0B0B0B0B0");
    admin->send("GetAInfo", {"nobody"});
    // An unknown nick still gets RGetAInfo, with NO in field 1 instead of a name.
    EXPECT_TRUE(admin->waitFor("RGetAInfo", Field(1, "NO")));
}

TEST(ServerAdmin, BansByEveryValueHoldUntilTheirLastDay) {
    AdminWorld w;
    auto admin = w.from("admin", "AD-AD", "ADAD");
    struct Case {
        const char* what;
        // The expiry is YYYYMMDD, or empty for a ban with no end.
        QList<QByteArray> addBlack; // name, expiry, IP, MAC
        QByteArray nick, mac, pcId;  // the logon tried afterwards
        bool refused;
    };
    // carol has never logged on, so her ban carries no machine of its own.
    const Case cases[] = {
        {"name, for ever", {"carol", "", "", ""}, "carol", "C1", "C1C1", true},
        {"name, last day today", {"carol", "20260615", "", ""}, "carol", "C1", "C1C1", true},
        {"name, ended yesterday", {"carol", "20260614", "", ""}, "carol", "C1", "C1C1", false},
        {"network card", {"nobody1", "", "", "MM-MM"}, "alice", "MM-MM", "A1A1", true},
        {"other network card", {"nobody1", "", "", "MM-MM"}, "alice", "MM-MX", "A1A1", false},
        {"address", {"nobody2", "20991231", "127.0.0.1", ""}, "alice", "A2", "A2A2", true},
    };
    // Each case adds one ban, tries a logon, then removes the ban and checks that the same logon
    // passes, so no case carries over into the next.
    for (const Case& c : cases) {
        admin->send("AddBlack", {c.addBlack[0], c.addBlack[1], c.addBlack[2], c.addBlack[3]});
        const auto added = admin->waitFor("RAddBlack");
        ASSERT_TRUE(added) << c.what;
        // In RAddBlack the address is field 3, after the date in field 2; GetBlack puts them the
        // other way round.
        EXPECT_EQ(added->field(3), c.addBlack[2]) << c.what; // address after the date
        // With the clock on its fixed day, a last day equal to today still refuses and the day
        // before does not. The address case matches because every test client connects from
        // 127.0.0.1.
        EXPECT_EQ(w.logonRefused(c.nick, c.mac, c.pcId), c.refused) << c.what;
        admin->send("DelBlack", {c.addBlack[0]});
        EXPECT_TRUE(admin->waitFor("RDelBlack", Field(1, c.addBlack[0]))) << c.what;
        EXPECT_FALSE(w.logonRefused(c.nick, c.mac, c.pcId)) << c.what;
    }
    // By the machine of the last logon: a ban on a registered user takes his PC id along, so another
    // nickname from that machine stays out too.
    w.from("bob", "B9", "B9B9B9B9B9B9B9B9");
    // bob logged on just before from PC id B9B9B9B9B9B9B9B9, so the ban on his name picks that PC
    // id up into field 5 of the reply.
    admin->send("AddBlack", {"bob", "20260701", "", ""});
    const auto bob = admin->waitFor("RAddBlack");
    ASSERT_TRUE(bob);
    // A YYYYMMDD input is echoed back as DDMMYYYY.
    EXPECT_EQ(bob->field(2), "01072026");
    EXPECT_EQ(bob->field(5), "B9B9B9B9B9B9B9B9");
    // alice has a different nick and network card and is refused only because her PC id matches
    // the one recorded on bob's ban.
    EXPECT_TRUE(w.logonRefused("alice", "A9", "B9B9B9B9B9B9B9B9"));
    // Registration from a banned machine is refused as well.
    auto reg = w.connect();
    // The eighth field of NewUser is the PC id; it matches the banned one, so registration gets
    // NO.
    reg->send("NewUser", {"newbie", "secret1", "", "", "30", "A9", "", "B9B9B9B9B9B9B9B9"});
    EXPECT_TRUE(reg->waitFor("RNewUser", Field(1, "NO")));
    // Made permanent, then ended by a date in the past.
    admin->send("EditBlack", {"bob", ""});
    // An empty date in EditBlack makes the ban permanent, echoed as an empty field 2.
    EXPECT_TRUE(admin->waitFor("REditBlack", Field(2, "")));
    // Sixty days takes the clock well past the ban's first last day, so bob still being refused
    // proves the edit removed the expiry. The PC id XX shows the match does not come from the PC
    // id.
    w.clock.advance(qint64(60) * 24 * 3600 * 1000);
    EXPECT_TRUE(w.logonRefused("bob", "B9", "XX"));
    // A last day before the clock's day ends the ban at once.
    admin->send("EditBlack", {"bob", "20260101"});
    EXPECT_TRUE(admin->waitFor("REditBlack", Field(2, "01012026")));
    EXPECT_FALSE(w.logonRefused("bob", "B9", "XX"));
    // The list as the console reads it: address before the date.
    admin->send("GetBlack", {""});
    const auto listed = admin->waitFor("RGetBlack", Field(1, "bob"));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->field(3), "01012026");
    // A date written with dashes is not accepted; the answer is TechMsg.
    admin->send("AddBlack", {"bob", "2026-01-01", "", ""});
    EXPECT_TRUE(admin->waitFor("TechMsg"));
}

TEST(ServerAdmin, ABanEndsTheSessionOfAnOnlineUserButNeverAnAdministrators) {
    AdminWorld w;
    // bob and admin log on with the same network card and PC id, so a ban on that machine reaches
    // both of them.
    auto bob = w.from("bob", "SAME", "SAMESAMESAMESAME");
    auto admin = w.from("admin", "SAME", "SAMESAMESAMESAME");
    // A ban on a network card alone ends the session of whoever logged on with it this time.
    auto carol = w.from("carol", "CC-9", "C9C9");
    // ghost never logged on; the ban matches only the network card that carol used for this
    // session.
    admin->send("AddBlack", {"ghost", "", "", "CC-9"});
    ASSERT_TRUE(admin->waitFor("RAddBlack"));
    EXPECT_TRUE(carol->waitFor("CloseUser"));
    // bob's card differs from the banned one, so his session stays.
    EXPECT_FALSE(bob->receives("CloseUser", {}, 50));
    // This ban names bob, the loopback address and the shared card.
    admin->send("AddBlack", {"bob", "", "127.0.0.1", "SAME"});
    ASSERT_TRUE(admin->waitFor("RAddBlack"));
    const auto closed = bob->waitFor("CloseUser");
    ASSERT_TRUE(closed);
    // The CloseUser carries a reason in field 1.
    EXPECT_FALSE(closed->field(1).isEmpty());
    EXPECT_TRUE(bob->waitDisconnected());
    // admin matches the banned card and address but keeps his session.
    EXPECT_TRUE(admin->connected());
    // The administrator logs on again from the banned machine; bob does not.
    EXPECT_FALSE(w.logonRefused("admin", "SAME", "SAMESAMESAMESAME"));
    EXPECT_TRUE(w.logonRefused("bob", "SAME", "SAMESAMESAMESAME"));
    // The audit row for bob records admin as the one who set the ban. value(0) yields an empty row
    // instead of failing when there is none.
    EXPECT_EQ(w.server().admin().audit().rows("bob").value(0).admin, "admin");
}

TEST(ServerAdmin, UserActions) {
    AdminWorld w;
    auto bob = w.from("bob", "BB", "BBBB");
    bob->send("JoinRoom", {"bob", "Lobby", "Welcome", ""});
    ASSERT_TRUE(bob->waitFor("RJoinRoom"));
    auto alice = w.from("alice", "AA", "AAAA");
    alice->send("JoinRoom", {"alice", "Lobby", "Welcome", ""});
    ASSERT_TRUE(alice->waitFor("RJoinRoom"));
    auto admin = w.from("admin", "AD", "ADAD");

    // Type with an expiry date, stored as the console sends it.
    admin->send("SetUserType", {"bob", "2", "20261231"});
    admin->send("GetAInfo", {"bob"});
    auto info = admin->waitFor("RGetAInfo");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->field(5), "2");
    EXPECT_EQ(info->field(6), "31122026");
    EXPECT_TRUE(korvex::server::isStaff(w.account("bob")));

    // Flags everywhere: bob and the members of his room learn them, and they stay with the account.
    admin->send("SetRDot", {"bob", "1010"});
    // bob receives his own flags in field 2, and alice, in his room, gets a SetRDot naming bob in
    // field 1.
    EXPECT_TRUE(bob->waitFor("SetRDot", Field(2, "1010")));
    EXPECT_TRUE(alice->waitFor("SetRDot", Field(1, "bob")));
    EXPECT_EQ(w.account("bob").flags, "1010");

    admin->send("SetUColor", {"bob", "255"});
    EXPECT_TRUE(alice->waitFor("SetUColor", Field(2, "255")));
    EXPECT_EQ(w.account("bob").colour, 255);
    // An empty nick is refused with TechMsg.
    admin->send("SetUColor", {"", "255"});
    EXPECT_TRUE(admin->waitFor("TechMsg"));

    // Pop-up to everyone, and the status line of every room.
    admin->send("SysMsg", {"Maintenance at noon", "0"});
    EXPECT_TRUE(bob->waitFor("TechMsg", Field(1, "Maintenance at noon")));
    EXPECT_TRUE(admin->waitFor("TechMsg", Field(1, "Maintenance at noon")));
    // Mode 1 sends SysMsg only to members of a room. admin has joined none, so nothing reaches
    // him.
    admin->send("SysMsg", {"Room notice", "1"});
    EXPECT_TRUE(alice->waitFor("SysMsg", Field(1, "Room notice")));
    EXPECT_FALSE(admin->receives("SysMsg", {}, 50)); // in no room

    // A kick from the whole service: out of every room, then the program ends with the reason.
    admin->send("KikUser", {"alice"});
    // The kicked client is sent CloseChat with ALL first, then CloseUser, and then the connection
    // closes.
    EXPECT_TRUE(alice->waitFor("CloseChat", Field(1, "ALL")));
    EXPECT_TRUE(alice->waitFor("CloseUser"));
    EXPECT_TRUE(alice->waitDisconnected());

    admin->send("CloseUser", {"bob", "Go to bed"});
    EXPECT_TRUE(bob->waitFor("CloseUser", Field(1, "Go to bed")));
    EXPECT_TRUE(bob->waitDisconnected());
    admin->send("GetOnLineCount", {"admin"});
    // After both sessions have ended, only admin is counted.
    EXPECT_TRUE(admin->waitFor("RGetOnLineCount", Field(1, "1")));
    // A CloseUser aimed at a nick that is no longer online draws TechMsg.
    admin->send("CloseUser", {"bob", "again"});
    EXPECT_TRUE(admin->waitFor("TechMsg"));
}

TEST(ServerAdmin, MoveIntoALockedRoomNeedsNoPasswordOnce) {
    AdminWorld w;
    auto bob = w.inRoom("bob", "Welcome");
    auto carol = w.inRoom("carol", "Welcome");
    auto admin = w.from("admin", "AD", "ADAD");
    // The MoveUser fields are group, room and nick. Private Lounge refuses a join without its
    // password, as carol shows below.
    admin->send("MoveUser", {"Lobby", "Private Lounge", "bob"});
    const auto move = bob->waitFor("MoveRoom");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->field(1), "Lobby");
    EXPECT_EQ(move->field(2), "Private Lounge");
    // bob joins with an empty password, and only the pending move lets that through.
    bob->send("JoinRoom", {"bob", "Lobby", "Private Lounge", "", "0"});
    EXPECT_TRUE(bob->waitFor("RJoinRoom", Field(1, "Private Lounge")));
    // carol, still in Welcome, is told that bob left it.
    EXPECT_TRUE(carol->waitFor("ChatOffLine", Field(1, "bob"))); // he left the room he was moved out of
    // The waiver was for that one entry.
    bob->send("ExitRoom", {"bob", "Private Lounge"});
    // After leaving, the same empty-password join is refused, so the move covered one entry.
    bob->send("JoinRoom", {"bob", "Lobby", "Private Lounge", "", "0"});
    EXPECT_TRUE(bob->waitFor("RJoinRNO"));
    // Without the move, carol needs the password.
    carol->send("JoinRoom", {"carol", "Lobby", "Private Lounge", "", "0"});
    EXPECT_TRUE(carol->waitFor("RJoinRNO"));
    // A move into a room that does not exist is refused.
    admin->send("MoveUser", {"Lobby", "No Such Room", "bob"});
    EXPECT_TRUE(admin->waitFor("TechMsg"));
}

TEST(ServerAdmin, DeletingAUserTakesEverythingHeOwns) {
    AdminWorld w;
    // Contacts go in both directions, so deleting bob must also clear the entry in alice's list,
    // not only his own.
    w.addContact("bob", "alice");
    w.addContact("alice", "bob");
    auto bob = w.from("bob", "BB", "BBBB");
    // bob blocks carol; his block list is read after the deletion through his saved id.
    bob->send("SetBList", {"carol\r\n"});
    bob->send("NewRoom", {"Lobby", "Bobs Den", "", "bob", "0", ""});
    ASSERT_TRUE(bob->waitFor("RNewRoom", Field(1, "OK")));
    bob->send("JoinRoom", {"bob", "Lobby", "Bobs Den", ""});
    ASSERT_TRUE(bob->waitFor("RJoinRoom"));
    auto carol = w.inRoom("carol", "Bobs Den");
    // Both ids are saved before the delete, because account() can no longer find bob afterwards.
    const qint64 bobId = w.account("bob").id;
    const qint64 aliceId = w.account("alice").id;

    auto admin = w.from("admin", "AD", "ADAD");
    admin->send("DelUser", {"bob"});
    EXPECT_TRUE(bob->waitFor("CloseUser"));
    EXPECT_TRUE(bob->waitDisconnected());
    // carol, a member of the room bob owned, is told that it closed.
    EXPECT_TRUE(carol->waitFor("CloseRoom", Field(1, "Bobs Den")));
    EXPECT_FALSE(w.server().store().findAccount("bob"));
    EXPECT_FALSE(w.server().rooms().roomNamed("Bobs Den"));
    EXPECT_TRUE(w.server().store().contactsOf(aliceId).isEmpty());
    EXPECT_TRUE(w.server().store().blockList(bobId).isEmpty());
    // The deleted nick can no longer log on.
    EXPECT_FALSE(w.connect()->login("bob"));
    // A second delete of the same nick draws TechMsg.
    admin->send("DelUser", {"bob"});
    EXPECT_TRUE(admin->waitFor("TechMsg"));
    // An administrator cannot delete his own account; it stays in the store.
    admin->send("DelUser", {"admin"});
    EXPECT_TRUE(admin->waitFor("TechMsg"));
    EXPECT_TRUE(w.server().store().findAccount("admin"));
}

TEST(ServerAdmin, GroupAndRoomSettingsAreStoredAndListed) {
    AdminWorld w;
    auto admin = w.from("admin", "AD", "ADAD");
    auto alice = w.inRoom("alice", "Jazz Corner");
    // With a room name, SetRoomColor colours that room; with an empty room name, as on the next
    // line, it sets the group's colour.
    admin->send("SetRoomColor", {"4210752", "Lobby", "Welcome"});
    admin->send("SetRoomColor", {"123", "Lobby", ""});
    admin->send("SetRoomPaint", {"1", "Lobby", "Welcome"});
    admin->send("SetRoomGlobal", {"1", "Lobby", "Welcome"});
    // SetGroupRoom 1 on Lobby stops users creating rooms there, as bob's NewRoom below shows.
    admin->send("SetGroupRoom", {"1", "Lobby"});
    admin->send("SetCodec", {"GSM2", "Lobby", "Welcome"});
    // Welcome is asked for under Music, not Lobby, so finding it there shows it was made global.
    admin->send("GetRooms", {"Music"}); // a global room is listed in every group
    const auto welcome = admin->waitFor("RGetRooms", Field(1, "Welcome"));
    ASSERT_TRUE(welcome);
    // Field 5 is the room colour, field 6 follows SetRoomPaint, and field 7 is the codec.
    EXPECT_EQ(welcome->field(5), "4210752");
    EXPECT_EQ(welcome->field(6), "1");
    EXPECT_EQ(welcome->field(7), "GSM2");
    admin->send("GetGroups", {"admin"});
    const auto lobby = admin->waitFor("RGetGroups", Field(1, "Lobby"));
    ASSERT_TRUE(lobby);
    // In RGetGroups, field 3 is the group colour and field 4 follows SetGroupRoom.
    EXPECT_EQ(lobby->field(3), "123");
    EXPECT_EQ(lobby->field(4), "1");
    // No user rooms in the group now.
    auto bob = w.from("bob", "BB", "BBBB");
    bob->send("NewRoom", {"Lobby", "Bobs Den", "", "bob", "0", ""});
    EXPECT_TRUE(bob->waitFor("TechMsg"));
    // Kept across a restart.
    w.restart();
    EXPECT_TRUE(w.server().rooms().roomNamed("Welcome")->paintOff);
    EXPECT_TRUE(w.server().rooms().roomNamed("Welcome")->global);
    // A deleted group takes its rooms, and their members are told.
    auto admin2 = w.from("admin", "AD", "ADAD");
    auto carol = w.inRoom("carol", "Jazz Corner");
    admin2->send("DelGroup", {"Music"});
    EXPECT_TRUE(carol->waitFor("CloseRoom", Field(1, "Jazz Corner")));
    EXPECT_FALSE(w.server().rooms().roomNamed("Jazz Corner"));
    admin2->send("GetGroups", {"admin"});
    // Music is no longer listed among the groups.
    EXPECT_FALSE(admin2->receives("RGetGroups", Field(1, "Music")));
}

TEST(ServerAdmin, AnnouncementsAreTheBulletinAndEveryActionIsAudited) {
    AdminWorld w;
    auto admin = w.from("admin", "AD", "ADAD");
    admin->send("AddInfoList", {"Server update tonight"});
    EXPECT_TRUE(admin->waitFor("RAddInfoList", Field(1, "Server update tonight")));
    // A duplicate announcement is refused with TechMsg.
    admin->send("AddInfoList", {"Server update tonight"});
    EXPECT_TRUE(admin->waitFor("TechMsg"));
    auto bob = w.from("bob", "BB", "BBBB");
    // A normal user's GetBInfo returns the announcement, so the console's info list and the
    // bulletin are the same list.
    bob->send("GetBInfo", {"bob"});
    EXPECT_TRUE(bob->waitFor("RGetBInfo", Field(1, "Server update tonight")));
    admin->send("GetInfoList", {""});
    EXPECT_TRUE(admin->waitFor("RGetInfoList", Field(1, "Server update tonight")));
    admin->send("DelInfoList", {"Server update tonight"});
    EXPECT_TRUE(admin->waitFor("RDelInfoList"));
    admin->send("AddBlack", {"carol", "20261231", "", ""});
    ASSERT_TRUE(admin->waitFor("RAddBlack"));
    // DelRoom is not awaited through a reply; the test polls the audit trail for up to 5 seconds
    // for a row about Jazz Corner.
    admin->send("DelRoom", {"Music", "Jazz Corner"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.server().admin().audit().rows("Jazz Corner").isEmpty(); }, 5000));

    // rows() with a name returns only the rows about that target, and carol has exactly one.
    const auto rows = w.server().admin().audit().rows("carol");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].admin, "admin");
    EXPECT_EQ(rows[0].command, "AddBlack");
    EXPECT_EQ(rows[0].outcome, "done");
    // The timestamp comes from the manual clock, so its day is the fixed one.
    EXPECT_EQ(rows[0].at.date(), QDate(2026, 6, 15));
    QList<QByteArray> commands;
    for (const auto& row : w.server().admin().audit().rows()) commands << row.command;
    // rows() with no name lists every action in the order it happened, the refused duplicate
    // included. GetInfoList and bob's GetBInfo are absent, so read commands leave no row.
    EXPECT_EQ(commands, (QList<QByteArray>{"AddInfoList", "AddInfoList", "DelInfoList", "AddBlack", "DelRoom"}));
    EXPECT_EQ(w.server().admin().audit().rows("Jazz Corner").value(0).outcome, "done");
}

} // namespace
