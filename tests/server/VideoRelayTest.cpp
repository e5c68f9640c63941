#include "net/FramedConnection.h"
#include "net/MediaPackets.h"
#include "server/CamSubscriptions.h"
#include "server/Peer.h"
#include "support/RoomWorld.h"
#include "support/VideoClient.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using korvex::net::VideoFrame;
using korvex::server::CamSubscriptions;
using korvex::testing::Field;
using korvex::testing::RoomWorld;
using korvex::testing::TestClient;
using korvex::testing::VideoClient;

namespace {

// A stand-in picture: the relay checks only that it begins like a JPEG.
QByteArray picture(char fill, int size = 2000) {
    QByteArray p(size, fill);
    p[0] = char(0xFF);
    p[1] = char(0xD8);
    return p;
}

// alice, bob and carol in "Welcome", each with a bound video connection.
struct Cams : RoomWorld {
    std::unique_ptr<TestClient> alice = inRoom("alice", "Welcome");
    std::unique_ptr<TestClient> bob = inRoom("bob", "Welcome");
    std::unique_ptr<TestClient> carol = inRoom("carol", "Welcome");
    std::unique_ptr<VideoClient> aliceVideo = video("alice");
    std::unique_ptr<VideoClient> bobVideo = video("bob");
    std::unique_ptr<VideoClient> carolVideo = video("carol");

    std::unique_ptr<VideoClient> video(const QByteArray& user, const QByteArray& room = "Welcome") {
        auto c = std::make_unique<VideoClient>(server().videoPort());
        EXPECT_TRUE(c->connect());
        c->handshake(room, user);
        return c;
    }
    void camOn(TestClient& who, const QByteArray& nick) {
        who.send("VCapON", {nick, "Welcome"});
        EXPECT_TRUE(who.waitFor("VCapON", Field(1, nick)));
    }
    // "VCapFrom" has no answer: a command that has one, sent after it, shows it was handled.
    void watch(TestClient& viewer, const QByteArray& nick, const QByteArray& publisher, int slot) {
        viewer.send("VCapFrom", {nick, publisher, QByteArray::number(slot)});
        viewer.send("GetVideoUsers", {"Welcome"});
        viewer.receives("VCapON", {}, 100);
        viewer.clearInbox();
    }
};

TEST(ServerVideoRelay, AViewerGetsTheChosenPublisherOnlyWithHisOwnNameAndOnlyWhileHisCamIsOn) {
    Cams w;
    w.watch(*w.bob, "bob", "alice", 1);
    w.aliceVideo->sendPicture(picture('a'), "alice");
    EXPECT_TRUE(w.bobVideo->received().isEmpty()) << "nothing before \"VCapON\"";

    w.camOn(*w.alice, "alice");
    EXPECT_TRUE(w.bob->waitFor("VCapON", Field(1, "alice")));
    w.watch(*w.bob, "bob", "alice", 1);
    // A forged name is replaced by the bound publisher's.
    w.aliceVideo->sendPicture(picture('b'), "mallory");
    QList<VideoFrame> atBob = w.bobVideo->received();
    ASSERT_EQ(atBob.size(), 1);
    EXPECT_EQ(atBob[0].user, "alice");
    EXPECT_EQ(atBob[0].jpeg, picture('b'));
    EXPECT_TRUE(w.carolVideo->received(0).isEmpty()) << "carol watches nobody";
    EXPECT_TRUE(w.aliceVideo->received(0).isEmpty());

    // The slot switches to carol, whose cam is off: alice's pictures stop reaching bob.
    w.camOn(*w.carol, "carol");
    w.watch(*w.bob, "bob", "carol", 1);
    w.aliceVideo->sendPicture(picture('c'), "alice");
    w.carolVideo->sendPicture(picture('d'), "carol");
    atBob = w.bobVideo->received();
    ASSERT_EQ(atBob.size(), 1);
    EXPECT_EQ(atBob[0].user, "carol");

    // Back to alice in slot 2 as well as slot 1: one copy each picture, the client routes it by name.
    w.watch(*w.bob, "bob", "alice", 1);
    w.watch(*w.bob, "bob", "alice", 2);
    w.aliceVideo->sendPicture(picture('e'), "alice");
    EXPECT_EQ(w.bobVideo->received().size(), 1);

    // "VCapOFF" ends it, and the room is told.
    w.alice->send("VCapOFF", {"alice", "Welcome"});
    EXPECT_TRUE(w.bob->waitFor("VCapOFF", Field(1, "alice")));
    w.aliceVideo->sendPicture(picture('f'), "alice");
    EXPECT_TRUE(w.bobVideo->received().isEmpty());
    // Turning it on again does not bring old viewers back: they choose again.
    w.camOn(*w.alice, "alice");
    w.aliceVideo->sendPicture(picture('g'), "alice");
    EXPECT_TRUE(w.bobVideo->received().isEmpty());
}

TEST(ServerVideoRelay, WatchingEndsWithAnEmptyChoiceLeavingTheRoomOrTheViewersConnection) {
    struct Case {
        const char* what;
        std::function<void(Cams&)> end;
    };
    const Case cases[] = {
        {"an empty choice for the slot", [](Cams& w) { w.watch(*w.bob, "bob", "", 3); }},
        {"the viewer leaves the room",
         [](Cams& w) {
             w.bob->send("ExitRoom", {"bob", "Lobby", "Welcome"});
             EXPECT_TRUE(w.alice->waitFor("ChatOffLine", Field(1, "bob")));
         }},
        {"the viewer's video connection drops and comes back",
         [](Cams& w) {
             w.bobVideo.reset();
             QTest::qWait(100);
             w.bobVideo = w.video("bob");
             QTest::qWait(100);
         }},
        {"the publisher leaves the room",
         [](Cams& w) {
             w.alice->send("ExitRoom", {"alice", "Lobby", "Welcome"});
             EXPECT_TRUE(w.bob->waitFor("VCapOFF", Field(1, "alice")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cams w;
        w.camOn(*w.alice, "alice");
        w.watch(*w.bob, "bob", "alice", 3);
        w.aliceVideo->sendPicture(picture('1'), "alice");
        ASSERT_EQ(w.bobVideo->received().size(), 1);
        c.end(w);
        w.aliceVideo->sendPicture(picture('2'), "alice");
        EXPECT_TRUE(w.bobVideo->received().isEmpty());
    }
}

TEST(ServerVideoRelay, AConnectionIsBoundOnlyToALoggedOnMemberOfTheNamedRoom) {
    Cams w;
    auto mod = w.loggedOn("mod"); // online, in no room
    struct Case {
        const char* what;
        QByteArray handshake;
        bool kept;
    };
    const Case cases[] = {
        {"a member of the room", korvex::net::buildVideoHandshake({"Welcome", "CAROL"}), true},
        {"a user who is not in the room", korvex::net::buildVideoHandshake({"Welcome", "mod"}), false},
        {"a user who is not logged on", korvex::net::buildVideoHandshake({"Welcome", "admin"}), false},
        {"a room that does not exist", korvex::net::buildVideoHandshake({"Nowhere", "alice"}), false},
        {"no user", korvex::net::buildVideoHandshake({"Welcome", ""}), false},
        {"a picture instead of a handshake", korvex::net::buildVideoFrame(picture('x'), "alice"), false},
    };
    w.camOn(*w.alice, "alice");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoClient v(w.server().videoPort());
        ASSERT_TRUE(v.connect());
        v.send(c.handshake);
        EXPECT_EQ(v.waitDisconnected(c.kept ? 300 : 3000), !c.kept);
    }
    // An unbound connection gets nothing, even when it tries to watch by command.
    VideoClient unbound(w.server().videoPort());
    ASSERT_TRUE(unbound.connect());
    mod->send("VCapFrom", {"mod", "alice", "1"});
    w.aliceVideo->sendPicture(picture('u'), "alice");
    EXPECT_TRUE(unbound.received().isEmpty());
    // A second connection of the same user takes over from the first (a reconnection).
    auto again = w.video("bob");
    EXPECT_TRUE(w.bobVideo->waitDisconnected());
    // The idle client's handshake every minute is harmless.
    for (int i = 0; i < 5; ++i)
        again->handshake("Welcome", "bob");
    w.watch(*w.bob, "bob", "alice", 1);
    w.aliceVideo->sendPicture(picture('k'), "alice");
    EXPECT_EQ(again->received().size(), 1);
}

TEST(ServerVideoRelay, FramesOfTheWrongSizeOrShapeAreDroppedAndTheRelayGoesOn) {
    Cams w;
    w.camOn(*w.alice, "alice");
    w.watch(*w.bob, "bob", "alice", 1);
    const QByteArray tooLong = picture('L', int(korvex::server::VideoRelay::kMaxVideoFrame));
    w.aliceVideo->send(QByteArray(32, ' '));                  // a name and no picture
    w.aliceVideo->sendPicture(tooLong, "alice");              // over the cap with its name
    w.aliceVideo->sendPicture(QByteArray(500, 'p'), "alice"); // not a JPEG
    w.aliceVideo->sendPicture(picture('o'), "alice");
    const QList<VideoFrame> atBob = w.bobVideo->received(500);
    ASSERT_EQ(atBob.size(), 1);
    EXPECT_EQ(atBob[0].jpeg, picture('o'));
    EXPECT_EQ(w.server().video().refusedFrames(), 3);

    // A frame header beyond anything the relay would hold ends that connection only.
    w.carolVideo->connection().writeText("9999999");
    EXPECT_TRUE(w.carolVideo->waitDisconnected());
    w.aliceVideo->sendPicture(picture('q'), "alice");
    EXPECT_EQ(w.bobVideo->received().size(), 1);
}

TEST(ServerVideoRelay, NoVideoRefusesTheCamAndStopsOneThatRuns) {
    Cams w;
    auto mod = w.inRoom("mod", "Welcome");
    w.camOn(*w.alice, "alice");
    w.watch(*w.bob, "bob", "alice", 1);
    mod->send("SetRDot", {"alice", "0100", "Welcome"});
    EXPECT_TRUE(w.bob->waitFor("VCapOFF", Field(1, "alice")));
    w.aliceVideo->sendPicture(picture('r'), "alice");
    EXPECT_TRUE(w.bobVideo->received().isEmpty());
    w.alice->send("VCapON", {"alice", "Welcome"});
    EXPECT_FALSE(w.bob->receives("VCapON", Field(1, "alice")));

    mod->send("SetRDot", {"carol", "0001", "Welcome"});
    ASSERT_TRUE(w.carol->waitFor("SetRDot", Field(1, "carol")));
    w.carol->send("VCapON", {"carol", "Welcome"});
    EXPECT_FALSE(w.bob->receives("VCapON", Field(1, "carol")));
    // Nobody turns another user's cam on or off, or watches in his name.
    w.bob->send("VCapON", {"alice", "Welcome"});
    w.bob->send("VCapFrom", {"alice", "carol", "1"});
    EXPECT_FALSE(w.alice->receives("VCapON", Field(1, "alice")));
}

TEST(ServerVideoRelay, GetVideoUsersListsTheRoomsCamsInVCapOn) {
    Cams w;
    w.camOn(*w.alice, "alice");
    w.camOn(*w.carol, "carol");
    w.bob->clearInbox();
    w.bob->send("GetVideoUsers", {"Welcome", "bob"});
    ASSERT_TRUE(w.bob->waitFor("VCapON", Field(1, "alice")));
    ASSERT_TRUE(w.bob->waitFor("VCapON", Field(1, "carol")));
    EXPECT_FALSE(w.bob->receives("VCapON"));
}

// A viewer whose socket holds everything it was given: the relay's own queue for him stays bounded.
class StuckPeer : public korvex::server::Peer {
public:
    explicit StuckPeer(QByteArray address) : m_address(std::move(address)) {}
    void write(const QByteArray& frame) override { written += frame.size(); }
    qint64 pendingBytes() const override { return written; }
    void close() override { m_finished = true; }
    void abort() override { m_finished = true; }
    bool finished() const override { return m_finished; }
    QByteArray remoteAddress() const override { return m_address; }
    qint64 written = 0;

private:
    QByteArray m_address;
    bool m_finished = false;
};

TEST(ServerVideoRelay, ASlowViewerLosesOldPicturesNotHisCommands) {
    Cams w;
    w.camOn(*w.alice, "alice");
    auto& relay = w.server().video();
    auto peer = std::make_unique<StuckPeer>("127.0.0.1");
    StuckPeer* stuck = peer.get();
    const quint64 id = relay.attachPeer(std::move(peer));
    relay.input(id, korvex::net::prefixLength(korvex::net::buildVideoHandshake({"Welcome", "bob"})));
    EXPECT_TRUE(w.bobVideo->waitDisconnected()) << "the stuck connection took over";
    w.watch(*w.bob, "bob", "alice", 1);
    const QByteArray big = picture('s', 100 * 1024);
    for (int i = 0; i < 40; ++i)
        w.aliceVideo->sendPicture(big, "alice");
    EXPECT_TRUE(QTest::qWaitFor([&] { return relay.relayedFrames() >= 40; }, 3000));
    EXPECT_EQ(relay.relayedFrames(), 40);
    // The socket took what its budget allows, the queue holds at most its bound, the rest was dropped.
    EXPECT_LE(stuck->written, 256 * 1024 + big.size() + 64);
    EXPECT_GE(relay.droppedFrames(), 40 - 4 - 3);
    w.bob->send("GetVideoUsers", {"Welcome"});
    EXPECT_TRUE(w.bob->waitFor("VCapON", Field(1, "alice")));
}

TEST(CamSubscriptions, SlotsReplaceEmptyAndEndWithEitherSide) {
    CamSubscriptions s;
    const auto viewers = [&](qint64 publisher) {
        const QHash<qint64, int>* v = s.viewersOf(publisher);
        return v ? QList<qint64>(v->keyBegin(), v->keyEnd()) : QList<qint64>{};
    };
    EXPECT_TRUE(s.watch(2, 1, 1));
    EXPECT_TRUE(s.watch(2, 2, 1));
    EXPECT_TRUE(s.watch(3, 6, 1));
    EXPECT_FALSE(s.watch(3, 0, 1));
    EXPECT_FALSE(s.watch(3, 7, 1));
    EXPECT_EQ(viewers(1).size(), 2);
    s.watch(2, 1, 4); // slot 1 now shows 4, slot 2 still 1
    EXPECT_EQ(viewers(4), QList<qint64>{2});
    EXPECT_EQ(viewers(1).size(), 2);
    s.watch(2, 2, 0);
    EXPECT_EQ(viewers(1), QList<qint64>{3});
    s.dropPublisher(1);
    EXPECT_TRUE(viewers(1).isEmpty());
    EXPECT_EQ(s.publisherIn(3, 6), 0);
    EXPECT_EQ(s.publisherIn(2, 1), 4);
    s.dropViewer(2);
    EXPECT_TRUE(viewers(4).isEmpty());
    EXPECT_TRUE(s.empty());
}

} // namespace
