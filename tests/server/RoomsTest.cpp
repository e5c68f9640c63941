/*
 * Exercises the server's chat rooms through a RoomWorld, whose clients log on or enter rooms and
 * then exchange room commands. The tests cover the group and room directory, and joining with
 * passwords, admin codes and invisible entry. They also cover the rules for creating rooms, the
 * relay of chat lines and typing notices, moderation by owners, moderators and administrators, and
 * invitations. Further checks cover which rooms and restrictions persist across logons and a
 * server restart. Assertions read fields of parsed answers and, where the protocol sends nothing
 * back, inspect the server's room list directly.
 */
#include "support/RoomWorld.h"

#include <gtest/gtest.h>

using korvex::net::ParsedCommand;
using korvex::testing::Field;
using korvex::testing::RoomWorld;
using korvex::testing::TestClient;

namespace {

TEST(ServerRooms, DirectoryListsGroupsAndRooms) {
    RoomWorld w;
    auto alice = w.loggedOn("alice");
    alice->send("GetGroups", {"alice"});
    // The wait matches the directory entry whose first field names Lobby; other groups arrive as
    // separate RGetGroups answers.
    const auto lobby = alice->waitFor("RGetGroups", Field(1, "Lobby"));
    ASSERT_TRUE(lobby);
    EXPECT_EQ(lobby->field(2), "3");
    EXPECT_NE(lobby->field(3), "0");
    EXPECT_TRUE(alice->waitFor("RGetGroups", Field(4, "1"))); // the help group forbids user rooms

    alice->send("GetRooms", {"Lobby"});
    const auto locked = alice->waitFor("RGetRooms", Field(1, "Private Lounge"));
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->field(3), "1");
    EXPECT_EQ(locked->field(2), "0");
    alice->send("GetRooms", {"No such group"});
    // An unknown group gets one answer with NO in field 1 rather than no answer at all.
    EXPECT_TRUE(alice->waitFor("RGetRooms", Field(1, "NO")));
}

TEST(ServerRooms, JoiningWithPasswordsCodesAndInvisibility) {
    RoomWorld w;
    auto alice = w.loggedOn("alice");
    alice->send("JoinRoom", {"alice", "Lobby", "Private Lounge", "wrong"});
    // A wrong password is answered with RJoinRNO, not RJoinRoom.
    EXPECT_TRUE(alice->waitFor("RJoinRNO"));
    alice->send("JoinRoom", {"alice", "Lobby", "Private Lounge", "owls"});
    const auto joined = alice->waitFor("RJoinRoom");
    ASSERT_TRUE(joined);
    // Field 2 is 0 for alice, who entered by password, and 1 below for bob as creator and for
    // carol, who used the admin code.
    EXPECT_EQ(joined->field(2), "0");
    EXPECT_EQ(joined->field(3), "Lobby");
    EXPECT_EQ(joined->field(7), "GSM1");
    alice->send("JoinRoom", {"bob", "Lobby", "Welcome", ""}); // another user's name
    // The join names bob while the connection belongs to alice, so the server must ignore it and
    // send no answer.
    EXPECT_FALSE(alice->receives("RJoinRoom"));

    // A room created with an admin code: whoever knows it enters as owner, even without the password.
    auto bob = w.loggedOn("bob");
    // The sixth field sets the admin code that carol uses below; the fifth asks for permanence,
    // which a non-administrator does not get.
    bob->send("NewRoom", {"Lobby", "Bobs Den", "pw", "bob", "1", "code7"});
    ASSERT_TRUE(bob->waitFor("RNewRoom", Field(1, "OK")));
    EXPECT_FALSE(
        w.server().rooms().roomNamed("Bobs Den")->permanent); // only administrators make them permanent
    bob->send("JoinRoom", {"bob", "Lobby", "Bobs Den", "pw"});
    EXPECT_EQ(bob->waitFor("RJoinRoom")->field(2), "1");
    auto carol = w.loggedOn("carol");
    // carol writes the room name in lower case and gives no password, only the code; the name
    // match ignores case and the code alone grants owner entry.
    carol->send("JoinRoom", {"carol", "Lobby", "bobs den", "", "0", "code7"});
    EXPECT_EQ(carol->waitFor("RJoinRoom")->field(2), "1");

    // Invisible entry: only for moderators and administrators, and only staff learn of it.
    auto mod = w.inRoom("mod", "Welcome", {}, "1");
    auto paid = w.loggedOn("paid");
    // paid asks for invisible entry like the moderator did, but is not staff; the mod is still
    // told of the entry.
    paid->send("JoinRoom", {"paid", "Lobby", "Welcome", "", "1"});
    ASSERT_TRUE(paid->waitFor("RJoinRoom"));
    EXPECT_TRUE(mod->waitFor("ChatOnLine", Field(1, "paid")));
    paid->send("GetChatUsers", {"Welcome"});
    const auto self = paid->waitFor("ChatOnLine", Field(1, "paid"));
    ASSERT_TRUE(self);
    EXPECT_EQ(self->field(9), "0");
    EXPECT_EQ(self->field(10), "1");
    // mod entered invisibly, so the user list sent to paid, a non-staff member, leaves mod out.
    EXPECT_FALSE(paid->receives("ChatOnLine", Field(1, "mod")));
}

TEST(ServerRooms, CreationRules) {
    RoomWorld w;
    auto alice = w.loggedOn("alice");
    struct Case {
        QByteArray group, room;
        QByteArray answer, reason;
    };
    const Case cases[] = {
        {"Lobby", "Alices", "OK", ""},
        {"Lobby", "welcome", "NO", "1"}, // name taken, whatever its case
        {"Lobby", "Second", "NO", "2"},  // already owns one
        {"Lobby", " padded", "NO", "3"},
        {"Lobby", "<i>x</i> & \"q\"", "NO", "3"}, // unusable, not taken: the answer says why
    };
    // The cases run in order on one connection: after Alices succeeds alice already owns a room,
    // which is why Second then fails with reason 2.
    for (const Case& c : cases) {
        alice->send("NewRoom", {c.group, c.room, "", "alice", "0", ""});
        const auto r = alice->waitFor("RNewRoom");
        ASSERT_TRUE(r) << c.room.constData();
        EXPECT_EQ(r->field(1), c.answer) << c.room.constData();
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(r->field(2), c.reason) << c.room.constData();
            // Field 4 must be filled exactly when the reason is 3; for example it is empty for
            // welcome (reason 1) and Second (reason 2), but filled for both unusable names.
            EXPECT_EQ(r->field(4).isEmpty(), c.reason != "3") << c.room.constData();
        }
    }
    // Help and Support forbids user rooms, so an ordinary user's request there gets no answer at
    // all.
    alice->send("NewRoom", {"Help and Support", "Mine", "", "alice", "0", ""});
    EXPECT_FALSE(alice->receives("RNewRoom"));
    auto admin = w.loggedOn("admin");
    // An administrator may create a room there, and with 1 in the fifth field the room is made
    // permanent.
    admin->send("NewRoom", {"Help and Support", "Staff Room", "", "admin", "1", ""});
    EXPECT_TRUE(admin->waitFor("RNewRoom", Field(1, "OK")));
    EXPECT_TRUE(w.server().rooms().roomNamed("Staff Room")->permanent);
    admin->send("SetRoomBanner", {"Staff Room", "http://korvex.example/b.gif", "http://korvex.example/", ""});
    // SetRoomBanner has no answer, so the test sends another command and waits 100 ms for a
    // command that never comes; this gives the server time to apply the banner before its state is
    // read.
    admin->send("p");
    admin->receives("none", {}, 100);
    EXPECT_EQ(w.server().rooms().roomNamed("Staff Room")->bannerUrl, "http://korvex.example/b.gif");
}

TEST(ServerRooms, MembershipAndChatRelay) {
    RoomWorld w;
    auto alice = w.inRoom("alice", "Welcome");
    auto bob = w.loggedOn("bob");
    // bob is logged on but not in Welcome, so his line must not reach alice.
    bob->send("ChatMsg", {"Welcome", "bob", "not a member"});
    EXPECT_FALSE(alice->receives("ChatMsg"));
    bob->send("JoinRoom", {"bob", "Lobby", "Welcome", ""});
    const auto entered = alice->waitFor("ChatOnLine", Field(1, "bob"));
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->field(10), "0");
    bob->send("GetChatUsers", {"Welcome"});
    auto listed = bob->waitFor("ChatOnLine", Field(1, "alice"));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->field(10), "1");
    // The listing bob asked for includes bob himself.
    EXPECT_TRUE(bob->waitFor("ChatOnLine", Field(1, "bob")));

    // Everyone, the sender included, gets the line once.
    alice->send("ChatMsg", {"Welcome", "alice", "<b>alice: </b>hello"});
    for (TestClient* c : {alice.get(), bob.get()}) {
        const auto line = c->waitFor("ChatMsg");
        ASSERT_TRUE(line);
        EXPECT_EQ(line->field(2), "alice");
        EXPECT_EQ(line->field(3), "<b>alice: </b>hello");
        // This check fails if a second copy of the line follows the first.
        EXPECT_FALSE(c->receives("ChatMsg"));
    }
    bob->send("Typing", {"bob", "Welcome"});
    EXPECT_TRUE(alice->waitFor("Typing", Field(1, "bob")));
    // Unlike chat lines, typing notices are not echoed to their sender.
    EXPECT_FALSE(bob->receives("Typing"));

    bob->send("ExitRoom", {"bob", "Lobby", "Welcome"});
    EXPECT_TRUE(alice->waitFor("ChatOffLine", Field(1, "bob")));
    // A dropped connection leaves the room too; an empty user room disappears.
    alice->send("NewRoom", {"Lobby", "Short Lived", "", "alice", "0", ""});
    ASSERT_TRUE(alice->waitFor("RNewRoom", Field(1, "OK")));
    alice->send("JoinRoom", {"alice", "Lobby", "Short Lived", ""});
    ASSERT_TRUE(alice->waitFor("RJoinRoom", Field(1, "Short Lived")));
    bob->send("JoinRoom", {"bob", "Lobby", "Short Lived", ""});
    ASSERT_TRUE(bob->waitFor("RJoinRoom", Field(1, "Short Lived")));
    // alice drops her connection without ExitRoom; bob must still be told that she left.
    alice->disconnect();
    EXPECT_TRUE(bob->waitFor("ChatOffLine", Field(1, "alice")));
    bob->send("ExitRoom", {"bob", "Lobby", "Short Lived"});
    // The same command-and-wait pause as above lets the exit be processed before the room list is
    // inspected.
    bob->send("p");
    bob->receives("none", {}, 100);
    EXPECT_EQ(w.server().rooms().roomNamed("Short Lived"), nullptr);
    EXPECT_NE(w.server().rooms().roomNamed("Welcome"), nullptr); // permanent
}

TEST(ServerRooms, ModerationRights) {
    RoomWorld w;
    auto alice = w.inRoom("alice", "Welcome");
    auto bob = w.inRoom("bob", "Welcome");
    auto mod = w.inRoom("mod", "Welcome");
    // The inbox is cleared so the emptiness check below sees only what bob's commands cause.
    alice->clearInbox();

    // An ordinary user can neither kick nor restrict nor clear.
    bob->send("KikUser", {"alice", "Welcome"});
    bob->send("SetRDot", {"alice", "1000", "Welcome"});
    bob->send("ClearChat", {"Lobby", "Welcome"});
    // All four privileged commands come from an ordinary member, so each must be ignored and
    // nothing may reach alice.
    bob->send("DelRoom", {"Lobby", "Welcome"});
    EXPECT_FALSE(alice->receives("CloseChat"));
    EXPECT_TRUE(alice->inbox().isEmpty());

    // Moderators are protected from each other and from themselves.
    auto admin = w.inRoom("admin", "Welcome");
    admin->send("KikUser", {"mod", "Welcome"});
    admin->send("KikUser", {"admin", "Welcome"});
    EXPECT_FALSE(mod->receives("CloseChat"));

    // Restricting text: everybody in the room learns it, and the server refuses the user's lines.
    mod->send("SetRDot", {"alice", "1000", "Welcome"});
    // alice gets the new value in field 2, and bob learns from field 1 whose text was restricted.
    EXPECT_EQ(alice->waitFor("SetRDot")->field(2), "1000");
    EXPECT_EQ(bob->waitFor("SetRDot")->field(1), "alice");
    alice->send("ChatMsg", {"Welcome", "alice", "quiet?"});
    EXPECT_FALSE(bob->receives("ChatMsg"));
    // A value containing a non-digit is rejected, and nothing is announced.
    mod->send("SetRDot", {"alice", "10x0", "Welcome"});
    EXPECT_FALSE(alice->receives("SetRDot"));

    mod->send("ClearChat", {"Lobby", "Welcome"});
    EXPECT_TRUE(bob->waitFor("ClearChat", Field(1, "Welcome")));

    mod->send("KikUser", {"bob", "Welcome"});
    const auto kicked = bob->waitFor("CloseChat");
    ASSERT_TRUE(kicked);
    EXPECT_EQ(kicked->field(1), "Welcome");
    EXPECT_EQ(kicked->field(2), "mod");
    // A kick also tells the remaining members that bob left, and his later lines are no longer
    // relayed.
    EXPECT_TRUE(alice->waitFor("ChatOffLine", Field(1, "bob")));
    bob->send("ChatMsg", {"Welcome", "bob", "still here?"});
    EXPECT_FALSE(alice->receives("ChatMsg"));

    admin->send("SysMsg", {"Maintenance at noon", "Welcome"});
    EXPECT_TRUE(alice->waitFor("SysMsg", Field(1, "Maintenance at noon")));
    // Deleting the room closes it for everyone, with field 2 naming who closed it, and removes it
    // from the server although Welcome is permanent.
    admin->send("DelRoom", {"Lobby", "Welcome"});
    const auto closed = alice->waitFor("CloseRoom");
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->field(2), "admin");
    EXPECT_EQ(w.server().rooms().roomNamed("Welcome"), nullptr);
}

TEST(ServerRooms, OwnerRestrictionsHoldInTheirRoomOnly) {
    RoomWorld w;
    auto bob = w.loggedOn("bob");
    bob->send("NewRoom", {"Lobby", "Bobs Den", "", "bob", "0", ""});
    ASSERT_TRUE(bob->waitFor("RNewRoom", Field(1, "OK")));
    bob->send("JoinRoom", {"bob", "Lobby", "Bobs Den", ""});
    ASSERT_TRUE(bob->waitFor("RJoinRoom", Field(1, "Bobs Den")));
    auto alice = w.inRoom("alice", "Bobs Den");
    auto carol = w.inRoom("carol", "Welcome");

    // The owner takes alice's text in his room: she and the room learn it, her lines there are refused and
    // her status line says why.
    bob->send("SetRDot", {"alice", "1000", "Bobs Den"});
    EXPECT_EQ(alice->waitFor("SetRDot", Field(1, "alice"))->field(2), "1000");
    alice->send("ChatMsg", {"Bobs Den", "alice", "<b>alice: </b>quiet?"});
    // Instead of relaying the refused line, the server answers alice with a non-empty SysMsg.
    const auto why = alice->waitFor("SysMsg");
    ASSERT_TRUE(why);
    EXPECT_FALSE(why->field(1).isEmpty());
    EXPECT_FALSE(bob->receives("ChatMsg"));

    // In another room she talks freely, and is listed there without the restriction.
    alice->send("ExitRoom", {"alice", "Lobby", "Bobs Den"});
    alice->send("JoinRoom", {"alice", "Lobby", "Welcome", ""});
    ASSERT_TRUE(alice->waitFor("RJoinRoom", Field(1, "Welcome")));
    // On entering Welcome, alice is sent her value again as 0000, and carol's listing of her shows
    // the same.
    EXPECT_EQ(alice->waitFor("SetRDot", Field(1, "alice"))->field(2), "0000");
    EXPECT_EQ(carol->waitFor("ChatOnLine", Field(1, "alice"))->field(5), "0000");
    alice->send("ChatMsg", {"Welcome", "alice", "<b>alice: </b>hello"});
    EXPECT_TRUE(carol->waitFor("ChatMsg", Field(2, "alice")));
    EXPECT_FALSE(alice->receives("SysMsg"));

    // Back in his room the owner's restriction still holds.
    alice->send("ExitRoom", {"alice", "Lobby", "Welcome"});
    alice->send("JoinRoom", {"alice", "Lobby", "Bobs Den", ""});
    ASSERT_TRUE(alice->waitFor("RJoinRoom", Field(1, "Bobs Den")));
    // Re-entering bob's room brings the owner's value back.
    EXPECT_EQ(alice->waitFor("SetRDot", Field(1, "alice"))->field(2), "1000");

    // A moderator's restriction holds everywhere.
    auto mod = w.inRoom("mod", "Welcome");
    mod->send("SetRDot", {"carol", "1000", "Welcome"});
    EXPECT_EQ(carol->waitFor("SetRDot", Field(1, "carol"))->field(2), "1000");
    carol->send("ExitRoom", {"carol", "Lobby", "Welcome"});
    carol->send("JoinRoom", {"carol", "Lobby", "Bobs Den", ""});
    ASSERT_TRUE(carol->waitFor("RJoinRoom", Field(1, "Bobs Den")));
    // The moderator's value set in Welcome follows carol into Bobs Den, and her lines there are
    // refused in the same way.
    EXPECT_EQ(carol->waitFor("SetRDot", Field(1, "carol"))->field(2), "1000");
    carol->send("ChatMsg", {"Bobs Den", "carol", "<b>carol: </b>hi"});
    EXPECT_TRUE(carol->waitFor("SysMsg"));
    EXPECT_FALSE(bob->receives("ChatMsg", Field(2, "carol")));
    // ... and at her next logon; an owner's restriction is not kept with alice's account.
    carol.reset();
    alice.reset();
    auto again = w.connect();
    again->send("Login", {"carol", "secret1", "00-11-22-33-44-55", "0123456789ABCDEF"});
    // Field 7 of RLogin carries the stored value: 1000 for carol, whose moderator restriction was
    // kept, and 0000 for alice below.
    EXPECT_EQ(again->waitFor("RLogin", Field(1, "OK"))->field(7), "1000");
    auto aliceAgain = w.connect();
    aliceAgain->send("Login", {"alice", "secret1", "00-11-22-33-44-55", "0123456789ABCDEF"});
    EXPECT_EQ(aliceAgain->waitFor("RLogin", Field(1, "OK"))->field(7), "0000");
}

TEST(ServerRooms, InvitationsAndRejoinAfterRestart) {
    RoomWorld w;
    auto alice = w.inRoom("alice", "Private Lounge", "owls");
    auto bob = w.loggedOn("bob");
    alice->send("Invite", {"bob", "alice", "Lobby", "Private Lounge"});
    const auto inv = bob->waitFor("Invite");
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->field(2), "alice");
    EXPECT_EQ(inv->field(4), "Private Lounge");
    EXPECT_EQ(inv->field(5), "1");
    // bob is not in the room himself, so his invitation must not be delivered.
    bob->send("Invite", {"alice", "bob", "Lobby", "Private Lounge"}); // not in the room himself
    EXPECT_FALSE(alice->receives("Invite"));

    // The room survives a restart of the server (permanent), and a client that logs on again re-enters.
    alice.reset();
    bob.reset();
    w.restart();
    ASSERT_NE(w.server().rooms().roomNamed("Private Lounge"), nullptr);
    auto again = w.loggedOn("alice");
    // Re-entry after the restart still requires the room's password, owls.
    again->send("JoinRoom", {"alice", "Lobby", "Private Lounge", "owls", "0", ""});
    EXPECT_TRUE(again->waitFor("RJoinRoom"));
}

} // namespace
