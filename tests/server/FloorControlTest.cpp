#include "support/RoomWorld.h"

#include <functional>
#include <gtest/gtest.h>

using korvex::testing::Field;
using korvex::testing::RoomWorld;
using korvex::testing::TestClient;

namespace {

// Everyone in "Welcome": alice, bob, carol and the moderator; each client's inbox emptied after a step.
struct Floor : RoomWorld {
    std::unique_ptr<TestClient> alice = inRoom("alice", "Welcome");
    std::unique_ptr<TestClient> bob = inRoom("bob", "Welcome");
    std::unique_ptr<TestClient> carol = inRoom("carol", "Welcome");
    std::unique_ptr<TestClient> mod = inRoom("mod", "Welcome");

    void setVoiceType(const QByteArray& type) {
        mod->send("SetVoiceType", {type, "Welcome"});
        EXPECT_TRUE(carol->waitFor("SetVoiceType", Field(1, type)));
        clearAll();
    }
    void clearAll() {
        for (TestClient* c : {alice.get(), bob.get(), carol.get(), mod.get()})
            c->clearInbox();
    }
    // Whether carol (who takes no part) is told that nick got or lost the mic, with the room in field 2.
    bool announced(const QByteArray& command, const QByteArray& nick) {
        const auto got = carol->waitFor(command, Field(1, nick), 2000);
        return got && got->field(2) == "Welcome";
    }
    bool notAnnounced(const QByteArray& command, const QByteArray& nick) {
        return !carol->receives(command, Field(1, nick));
    }
};

TEST(ServerFloorControl, WhoMayTakeTheMicByVoiceType) {
    struct Case {
        const char* voiceType;
        const char* holderFirst; // who holds the mic before (empty: nobody)
        const char* asker;
        const char* target;
        bool granted;
    };
    const Case cases[] = {
        {"1", "", "alice", "alice", true},     // free voice: the free mic is anyone's
        {"1", "bob", "alice", "alice", false}, // ... but not while someone talks
        {"1", "", "alice", "bob", false},      // only moderators give it to others
        {"1", "bob", "mod", "alice", true},    // a moderator hands it over
        {"2", "", "alice", "alice", false},    // admin controlled: nobody takes it himself
        {"2", "", "mod", "alice", true},       // ... a moderator gives it
        {"3", "", "alice", "alice", true},     // auto voice, no hand up: the free mic is anyone's
        {"3", "bob", "alice", "alice", false}, // ... not while someone talks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.voiceType) + " " + c.holderFirst + " " + c.asker + "->" + c.target);
        Floor f;
        f.setVoiceType(c.voiceType);
        if (*c.holderFirst) {
            f.mod->send("SetMic", {c.holderFirst, "Welcome", "Lobby"});
            ASSERT_TRUE(f.announced("SetMic", c.holderFirst));
            f.clearAll();
        }
        TestClient* asker = c.asker == QByteArray("alice") ? f.alice.get() : f.mod.get();
        asker->send("SetMic", {c.target, "Welcome", "Lobby"});
        if (c.granted)
            EXPECT_TRUE(f.announced("SetMic", c.target));
        else
            EXPECT_TRUE(f.notAnnounced("SetMic", c.target));
    }
}

TEST(ServerFloorControl, AutoVoiceQueuesHandsAndTheFirstHandTakesTheFreedMic) {
    Floor f;
    f.setVoiceType("3");
    f.carol->send("SetMic", {"carol", "Welcome", "Lobby"});
    ASSERT_TRUE(f.carol->waitFor("SetMic", Field(1, "carol")));
    f.alice->send("SetHand", {"alice", "Welcome", "Lobby"});
    ASSERT_TRUE(f.announced("SetHand", "alice"));
    f.bob->send("SetHand", {"bob", "Welcome", "Lobby"});
    ASSERT_TRUE(f.announced("SetHand", "bob"));

    f.carol->send("DelMic", {"carol", "Welcome", "Lobby"});
    ASSERT_TRUE(f.announced("DelMic", "carol"));
    f.bob->send("SetMic", {"bob", "Welcome", "Lobby"}); // alice's hand went up first
    EXPECT_TRUE(f.notAnnounced("SetMic", "bob"));
    f.alice->send("SetMic", {"alice", "Welcome", "Lobby"});
    EXPECT_TRUE(f.announced("SetHand", "alice")); // her hand comes down with the grant
    EXPECT_TRUE(f.announced("SetMic", "alice"));

    // A hand toggles; lowering it leaves the queue.
    f.bob->send("SetHand", {"bob", "Welcome", "Lobby"});
    EXPECT_TRUE(f.announced("SetHand", "bob"));
    f.alice->send("DelMic", {"alice", "Welcome", "Lobby"});
    ASSERT_TRUE(f.announced("DelMic", "alice"));
    f.bob->send("SetMic", {"bob", "Welcome", "Lobby"});
    EXPECT_TRUE(f.announced("SetMic", "bob"));
}

TEST(ServerFloorControl, OnlyTheHolderOrAModeratorEndsTheTalkAndASpuriousDelMicIsNotAnnounced) {
    Floor f;
    f.alice->send("DelMic", {"alice", "Welcome", "Lobby"}); // as every lost sound connection sends it
    EXPECT_TRUE(f.notAnnounced("DelMic", "alice"));
    f.alice->send("SetMic", {"alice", "Welcome", "Lobby"});
    ASSERT_TRUE(f.announced("SetMic", "alice"));
    f.bob->send("DelMic", {"alice", "Welcome", "Lobby"});
    EXPECT_TRUE(f.notAnnounced("DelMic", "alice"));
    f.mod->send("DelMic", {"alice", "Welcome", "Lobby"});
    EXPECT_TRUE(f.announced("DelMic", "alice"));
}

TEST(ServerFloorControl, NoVoiceTakesMicAndHandAndKeepsThemAway) {
    Floor f;
    f.alice->send("SetMic", {"alice", "Welcome", "Lobby"});
    ASSERT_TRUE(f.announced("SetMic", "alice"));
    f.bob->send("SetHand", {"bob", "Welcome", "Lobby"});
    ASSERT_TRUE(f.announced("SetHand", "bob"));

    f.mod->send("SetRDot", {"alice", "0010", "Welcome"});
    EXPECT_TRUE(f.announced("DelMic", "alice"));
    f.mod->send("SetRDot", {"bob", "0001", "Welcome"});
    EXPECT_TRUE(f.announced("SetHand", "bob")); // lowered

    f.alice->send("SetMic", {"alice", "Welcome", "Lobby"});
    EXPECT_TRUE(f.notAnnounced("SetMic", "alice"));
    f.alice->send("SetHand", {"alice", "Welcome", "Lobby"});
    EXPECT_TRUE(f.notAnnounced("SetHand", "alice"));
    f.mod->send("SetMic", {"bob", "Welcome", "Lobby"});
    EXPECT_TRUE(f.notAnnounced("SetMic", "bob"));
}

TEST(ServerFloorControl, LeavingBeingKickedOrDroppingTheConnectionFreesTheMic) {
    struct Case {
        const char* what;
        const char* taken;    // "SetMic" or "SetHand", taken by alice first
        const char* released; // what the others are told when she goes
        std::function<void(Floor&)> goes;
    };
    const Case cases[] = {
        {"connection dropped", "SetMic", "DelMic", [](Floor& f) { f.alice->disconnect(); }},
        {"kicked", "SetMic", "DelMic",
         [](Floor& f) {
             f.mod->send("KikUser", {"alice", "Welcome"});
         }},
        // "SetHand" toggles: announced again, it lowers her hand everywhere.
        {"left", "SetHand", "SetHand",
         [](Floor& f) {
             f.alice->send("ExitRoom", {"alice", "Lobby", "Welcome"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Floor f;
        f.alice->send(c.taken, {"alice", "Welcome", "Lobby"});
        ASSERT_TRUE(f.announced(c.taken, "alice"));
        c.goes(f);
        EXPECT_TRUE(f.announced(c.released, "alice"));
    }
}

TEST(ServerFloorControl, ModeratorsSetTheVoiceTypeAndRemoveAllHands) {
    Floor f;
    f.alice->send("SetVoiceType", {"2", "Welcome"});
    EXPECT_FALSE(f.carol->receives("SetVoiceType"));
    f.setVoiceType("2");
    // The stored type reaches a newcomer right after the member list.
    auto paid = f.loggedOn("paid");
    paid->send("JoinRoom", {"paid", "Lobby", "Welcome", "", "0"});
    ASSERT_TRUE(paid->waitFor("RJoinRoom"));
    paid->send("GetChatUsers", {"Welcome"});
    const auto type = paid->waitFor("SetVoiceType");
    ASSERT_TRUE(type);
    EXPECT_EQ(type->field(1), "2");
    EXPECT_EQ(type->field(2), "Welcome");

    f.alice->send("SetHand", {"alice", "Welcome", "Lobby"});
    ASSERT_TRUE(f.announced("SetHand", "alice"));
    f.bob->send("RemoveAllHand", {"Welcome"});
    EXPECT_FALSE(f.carol->receives("RemoveAllHand"));
    f.mod->send("RemoveAllHand", {"Welcome"});
    const auto removed = f.carol->waitFor("RemoveAllHand");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->field(2), "Welcome");
}

} // namespace
