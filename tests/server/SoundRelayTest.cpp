/*
 * Tests the voice relay, in which a talker's SoundClient sends audio frames over the sound port
 * and the server forwards them to other room members' SoundClients. The Voice fixture puts alice,
 * bob and carol in Welcome over the chat connection. Each test then opens sound connections whose
 * handshake names a room and a high- or low-speed link. Relaying follows the chat side: only the
 * holder of the mic granted by SetMic is relayed, and each listener gets one stream matching its
 * link. Unlisted codecs and malformed frames are dropped, and handshakes for rooms without a
 * member at that address are refused.
 */
#include "support/RoomWorld.h"
#include "support/SoundClient.h"

#include <gtest/gtest.h>

using korvex::net::VoicePacket;
using korvex::testing::Field;
using korvex::testing::RoomWorld;
using korvex::testing::SoundClient;
using korvex::testing::TestClient;

namespace {

// Fills size bytes with one letter so a test can tell which send a received packet came from; 650
// is the low-quality default and 1300 is used for the high stream.
QByteArray audio(char fill, int size = 650) {
    return QByteArray(size, fill);
}

// alice talks in "Welcome"; bob listens at high speed, carol at low speed.
struct Voice : RoomWorld {
    using RoomWorld::RoomWorld;
    // Members are initialised in declaration order after RoomWorld, so alice, bob and carol enter
    // Welcome in that order before any test body runs.
    std::unique_ptr<TestClient> alice = inRoom("alice", "Welcome");
    std::unique_ptr<TestClient> bob = inRoom("bob", "Welcome");
    std::unique_ptr<TestClient> carol = inRoom("carol", "Welcome");

    std::unique_ptr<SoundClient> sound(const QByteArray& room, bool highSpeed) {
        // Each sound connection goes to the server's separate sound port, not the chat port.
        auto c = std::make_unique<SoundClient>(server().soundPort());
        EXPECT_TRUE(c->connect());
        c->handshake(room, highSpeed);
        return c;
    }
    void giveAliceTheMic() {
        alice->send("SetMic", {"alice", "Welcome", "Lobby"});
        ASSERT_TRUE(alice->waitFor("SetMic", Field(1, "alice")));
    }
    // Both streams as a high-speed talker sends them.
    static void talk(SoundClient& talker, char fill) {
        talker.sendHighQuality("GSM2", audio(fill, 1300));
        talker.sendLowQuality(audio(fill));
    }
};

TEST(ServerSoundRelay, EachListenerGetsExactlyOneStreamAndTheTalkerNothing) {
    Voice v;
    auto aliceSound = v.sound("Welcome", true);
    auto bobSound = v.sound("Welcome", true);
    auto carolSound = v.sound("Welcome", false);
    v.giveAliceTheMic();
    Voice::talk(*aliceSound, 'a');

    const QList<VoicePacket> atBob = bobSound->received();
    // bob listens at high speed, so exactly one packet reaches him: the GSM2 stream, byte for
    // byte.
    ASSERT_EQ(atBob.size(), 1);
    EXPECT_EQ(atBob[0].codec, "GSM2");
    EXPECT_FALSE(atBob[0].lowQuality);
    EXPECT_EQ(atBob[0].audio, audio('a', 1300));
    const QList<VoicePacket> atCarol = carolSound->received(0);
    ASSERT_EQ(atCarol.size(), 1);
    EXPECT_TRUE(atCarol[0].lowQuality);
    // carol, on the low-speed link, gets the low stream labelled GSM1, although the talker named a
    // codec only for the high one.
    EXPECT_EQ(atCarol[0].codec, "GSM1");
    // The talker receives none of his own audio.
    EXPECT_TRUE(aliceSound->received(0).isEmpty());
}

TEST(ServerSoundRelay, ALowSpeedTalkerReachesEveryoneWithTheLowQualityStream) {
    Voice v;
    auto aliceSound = v.sound("Welcome", false);
    auto bobSound = v.sound("Welcome", true);
    v.giveAliceTheMic();
    aliceSound->sendLowQuality(audio('l'));
    const QList<VoicePacket> atBob = bobSound->received();
    ASSERT_EQ(atBob.size(), 1);
    EXPECT_TRUE(atBob[0].lowQuality);
}

TEST(ServerSoundRelay, NothingIsRelayedWithoutTheMicOrInACodecTheServerDoesNotList) {
    Voice v;
    auto aliceSound = v.sound("Welcome", true);
    auto bobSound = v.sound("Welcome", true);
    Voice::talk(*aliceSound, 'x'); // a free-voice client starts before its grant arrives
    // Without the mic, nothing alice sent is relayed.
    EXPECT_TRUE(bobSound->received().isEmpty());

    v.giveAliceTheMic();
    Voice::talk(*aliceSound, 'y');
    EXPECT_EQ(bobSound->received().size(), 1);
    // A codec name with path separators, a codec the server does not list and a 6-byte truncated
    // frame are all dropped.
    aliceSound->sendHighQuality("..\\..\\evil", audio('e', 1300));
    aliceSound->sendHighQuality("NOTLISTED", audio('n', 1300));
    aliceSound->sendFrame(QByteArray("\x9A"
                                     "short",
                                     6));
    EXPECT_TRUE(bobSound->received().isEmpty());

    // The mic moves on: the old holder's voice stops with it.
    v.alice->send("DelMic", {"alice", "Welcome", "Lobby"});
    v.bob->send("SetMic", {"bob", "Welcome", "Lobby"});
    ASSERT_TRUE(v.bob->waitFor("SetMic", Field(1, "bob")));
    Voice::talk(*aliceSound, 'o');
    EXPECT_TRUE(bobSound->received().isEmpty());
    Voice::talk(*bobSound, 'b');
    // bob's voice now reaches alice, as exactly one stream.
    EXPECT_EQ(aliceSound->received().size(), 1);
}

TEST(ServerSoundRelay, AHandshakeForARoomNobodyOnThatAddressIsInIsRefused) {
    Voice v;
    auto stranger = v.sound("Private Lounge", true); // a room with no member at all
    EXPECT_TRUE(stranger->waitDisconnected());
    auto nonsense = std::make_unique<SoundClient>(v.server().soundPort());
    ASSERT_TRUE(nonsense->connect());
    // Bytes that are not a valid handshake make the server drop the connection.
    nonsense->sendFrame("not a handshake");
    EXPECT_TRUE(nonsense->waitDisconnected());
    auto member = v.sound("Welcome", true);
    // A real member's handshake must keep the connection open for at least 300 ms.
    EXPECT_FALSE(member->waitDisconnected(300));
}

TEST(ServerSoundRelay, AListenerRestrictedFromEverythingHearsNothing) {
    // Only alice and carol in the room: carol's connection is hers (alice talks from the same address).
    RoomWorld w;
    auto alice = w.inRoom("alice", "Welcome");
    auto carol = w.inRoom("carol", "Welcome");
    auto mod = w.loggedOn("mod");
    SoundClient aliceSound(w.server().soundPort());
    SoundClient carolSound(w.server().soundPort());
    ASSERT_TRUE(aliceSound.connect() && carolSound.connect());
    aliceSound.handshake("Welcome", true);
    carolSound.handshake("Welcome", false);
    alice->send("SetMic", {"alice", "Welcome", "Lobby"});
    ASSERT_TRUE(alice->waitFor("SetMic", Field(1, "alice")));

    aliceSound.sendLowQuality(audio('1'));
    // Before any restriction, carol receives exactly one packet.
    EXPECT_EQ(carolSound.received().size(), 1);
    mod->send("SetRDot", {"carol", "0001", "Welcome"});
    ASSERT_TRUE(carol->waitFor("SetRDot"));
    aliceSound.sendLowQuality(audio('2'));
    // After the moderator's SetRDot has reached carol, alice's next packet is no longer relayed to
    // her.
    EXPECT_TRUE(carolSound.received().isEmpty());
}

} // namespace
