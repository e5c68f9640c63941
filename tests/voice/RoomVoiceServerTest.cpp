// Room voice end to end through the real reference server: alice is the client under test with her room
// window; bob, carol and the moderator are protocol-level clients with their own sound connections. The
// last case runs on the test sound server: alice's microphone is its 440 Hz tone, bob's engine plays it.
#include "../shell/ShellFixture.h"
#include "CodecFiles.h"
#include "Signals.h"
#include "TestDevices.h"
#include "net/MediaPackets.h"
#include "rooms/RoomUserList.h"
#include "rooms/RoomWindow.h"
#include "rooms/Rooms.h"
#include "session/MediaConnection.h"
#include "support/RoomWorld.h"
#include "support/SoundClient.h"
#include "voice/RoomVoice.h"
#include "voice/Voice.h"

#include <QCoreApplication>
#include <QDir>
#include <mutex>

using namespace korvex;
using korvex::testing::Field;
using korvex::testing::SoundClient;
using rooms::RoomWindow;
using voice::RoomVoice;

namespace {

server::ServerConfig demoCodecConfig() {
    server::ServerConfig config = korvex::testing::ServerFixture::defaultConfig();
    config.codecs = server::ServerConfig::demoCodecs();
    return config;
}

struct World : korvex::testing::ServerFixture {
    World() : ServerFixture(demoCodecConfig()) {
        for (const char* n : {"alice", "bob", "carol"})
            addUser(n);
        addUser("mod", 2);
        addUser("admin", 3);
        server().rooms().seedDemo();
    }
};

// A member of the room without windows: his command connection and his sound connection.
struct Peer {
    std::unique_ptr<korvex::testing::TestClient> command;
    std::unique_ptr<SoundClient> sound;
};

class RoomVoiceServerTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        rooms::ui().showWindows = false;
        voice::roomAudioDevices() = [] { return voice::AudioDevices{}; };
        installCodecFiles(home);
        startContext("localhost\r\n127.0.0.1\r\n" + QByteArray::number(service.port()) + "\r\n");
        rooms::registerRoomHandlers(*ctx);
        voice::registerVoiceHandlers(*ctx);
        ctx->settings.highSpeed = true;
        ctx->startConnection();
        ASSERT_TRUE(waitFor([this] { return ctx->connection.active(); }));
        ctx->connection.send("Login", {"alice", "secret1", ctx->settings.macAddress, ctx->settings.pcId()});
        ASSERT_TRUE(waitFor([this] { return ctx->state.sessionOnline(); }));
    }
    void TearDown() override {
        for (RoomWindow* f : RoomWindow::all(*ctx))
            delete f;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        voice::roomAudioDevices() = [] { return voice::AudioDevices{}; };
        ShellTest::TearDown();
    }
    // Alice enters the room; her window's sound connection is up and the room's voice type known.
    RoomVoice* enter(const QByteArray& room) {
        ctx->connection.send("JoinRoom", {"alice", "Lobby", room, ""});
        RoomWindow* f = nullptr;
        EXPECT_TRUE(
            waitFor([&] { return (f = RoomWindow::findByRoom(*ctx, room)) && f->users().count() > 0; }));
        if (!f) return nullptr;
        f->show();
        window = f;
        RoomVoice* v = f->findChild<RoomVoice*>();
        EXPECT_TRUE(waitFor([&] { return v->soundOn() && !v->voiceType().isEmpty(); }));
        return v;
    }
    Peer peer(const QByteArray& nick, const QByteArray& room, bool highSpeed) {
        Peer p;
        p.command = service.loggedOn(nick);
        p.command->send("JoinRoom", {nick, "Lobby", room, ""});
        EXPECT_TRUE(p.command->waitFor("RJoinRoom", Field(1, room)));
        p.sound = std::make_unique<SoundClient>(service.server().soundPort());
        EXPECT_TRUE(p.sound->connect());
        p.sound->handshake(room, highSpeed);
        // Alice's list shows him before the floor changes.
        EXPECT_TRUE(waitFor([&] { return window && window->users().isUserListed(nick); }));
        p.command->clearInbox();
        return p;
    }
    // Twenty-millisecond buffers of a tone into alice's engine, as her device would hand them over.
    void speak(RoomVoice* v, double seconds) {
        const int rate = v->engine().captureRate();
        const auto tone = voice::test::makeTone(rate, 440, seconds);
        for (size_t at = 0; at + size_t(rate / 50) <= tone.size(); at += size_t(rate / 50))
            v->engine().captureSamples(tone.data() + at, size_t(rate / 50));
    }

    World service;
    RoomWindow* window = nullptr;
};

TEST_F(RoomVoiceServerTest, FreeVoiceRelaysOnlyTheHolderAndOneStreamPerListener) {
    RoomVoice* v = enter("Welcome");
    Peer bob = peer("bob", "Welcome", true);
    Peer carol = peer("carol", "Welcome", false);
    v->talkButtonClicked();
    ASSERT_TRUE(bob.command->waitFor("SetMic", Field(1, "alice")));
    ASSERT_TRUE(waitFor([&] { return ctx->state.holdsMic; }));
    speak(v, 1.0);
    auto heardByBob = bob.sound->received(800);
    ASSERT_FALSE(heardByBob.isEmpty());
    // carol does not hold the mic: what she sends from the same address goes nowhere.
    carol.sound->sendLowQuality(QByteArray(650, 'C'));
    speak(v, 1.0);
    heardByBob = bob.sound->received(800);
    const auto heardByCarol = carol.sound->received(300);
    ASSERT_FALSE(heardByCarol.isEmpty());
    // Both talked at high speed: bob gets the room codec's stream only; carol at low speed the copy only.
    for (const auto& p : heardByBob) {
        EXPECT_FALSE(p.lowQuality);
        EXPECT_EQ(p.codec, "GSM1");
        EXPECT_NE(p.audio, QByteArray(650, 'C'));
    }
    for (const auto& p : heardByCarol)
        EXPECT_TRUE(p.lowQuality);
    // Nothing comes back to the talker.
    EXPECT_EQ(v->engine().receivedBytes(), 0);

    v->talkButtonClicked();
    advance(1000);
    ASSERT_TRUE(bob.command->waitFor("DelMic", Field(1, "alice")));
    ASSERT_TRUE(waitFor([&] { return !ctx->state.holdsMic; }));

    // bob takes it; his packets reach alice and mark him as talking.
    bob.command->send("SetMic", {"bob", "Welcome", "Lobby"});
    ASSERT_TRUE(waitFor([&] { return window->users().hasMic("bob") && !v->talkEnabled(); }));
    bob.sound->sendHighQuality("GSM1", QByteArray(1300, '\0'));
    ASSERT_TRUE(waitFor([&] { return v->engine().receivedBytes() == 1300; }));
    EXPECT_TRUE(window->users().find("bob")->talking);
}

TEST_F(RoomVoiceServerTest, AdminControlledVoiceIsGivenAndTakenByTheModerator) {
    RoomVoice* v = enter("Night Owls");
    EXPECT_EQ(v->typeLabelText(), "Voice type: \"Admin controlled voice\"");
    EXPECT_FALSE(v->talkEnabled());
    Peer bob = peer("bob", "Night Owls", false);
    Peer mod = peer("mod", "Night Owls", false);

    mod.command->send("SetMic", {"alice", "Night Owls", "Lobby"});
    ASSERT_TRUE(waitFor([&] { return v->talkEnabled() && ctx->state.holdsMic; }));
    v->talkButtonClicked();
    speak(v, 1.0);
    EXPECT_FALSE(bob.sound->received(500).isEmpty());

    // "No voice" takes the mic away and closes alice's voice; she cannot raise her hand either.
    mod.command->send("SetRDot", {"alice", "0010", "Night Owls"});
    ASSERT_TRUE(bob.command->waitFor("DelMic", Field(1, "alice")));
    ASSERT_TRUE(waitFor([&] { return !v->voiceWanted() && !v->soundOn() && !ctx->state.holdsMic; }));
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Idle);
    v->handButtonClicked();
    EXPECT_FALSE(bob.command->receives("SetHand", Field(1, "alice")));
}

TEST_F(RoomVoiceServerTest, AutoVoiceHandsTheMicToTheFirstHand) {
    RoomVoice* v = enter("Jazz Corner");
    EXPECT_EQ(v->voiceType(), "3");
    Peer bob = peer("bob", "Jazz Corner", true);

    // The mic is free and nobody waits: alice's hand takes it at once.
    v->handButtonClicked();
    ASSERT_TRUE(bob.command->waitFor("SetMic", Field(1, "alice")));
    ASSERT_TRUE(waitFor([&] { return ctx->state.holdsMic && v->talkEnabled(); }));
    EXPECT_FALSE(window->users().isHandRaised("alice"));
    v->talkButtonClicked();
    v->talkStop();
    ASSERT_TRUE(bob.command->waitFor("DelMic", Field(1, "alice")));
    ASSERT_TRUE(waitFor([&] { return !ctx->state.holdsMic && !v->talkEnabled(); }));

    // bob holds it; alice queues; when bob gives it back her client takes it.
    bob.command->send("SetMic", {"bob", "Jazz Corner", "Lobby"});
    ASSERT_TRUE(waitFor([&] { return window->users().hasMic("bob"); }));
    v->handButtonClicked();
    ASSERT_TRUE(waitFor([&] { return window->users().isHandRaised("alice"); }));
    bob.command->send("DelMic", {"bob", "Jazz Corner", "Lobby"});
    ASSERT_TRUE(bob.command->waitFor("SetMic", Field(1, "alice")));
    ASSERT_TRUE(waitFor([&] { return ctx->state.holdsMic && !window->users().isHandRaised("alice"); }));
}

TEST_F(RoomVoiceServerTest, ADroppedHolderFreesTheMic) {
    RoomVoice* v = enter("Welcome");
    Peer bob = peer("bob", "Welcome", true);
    bob.command->send("SetMic", {"bob", "Welcome", "Lobby"});
    ASSERT_TRUE(waitFor([&] { return window->users().hasMic("bob") && !v->talkEnabled(); }));
    bob.command.reset();
    ASSERT_TRUE(waitFor([&] { return !window->users().isUserListed("bob"); }));
    EXPECT_TRUE(v->talkEnabled());
    v->talkButtonClicked();
    ASSERT_TRUE(waitFor([&] { return ctx->state.holdsMic; }));
}

TEST_F(RoomVoiceServerTest, AlicesToneIsPlayedByBobsEngineOnTheSoundServer) {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP()
            << "no sound server (PULSE_SERVER unset: scripts/services/pulseaudio.sh did not start one)";
    voice::roomAudioDevices() = [] {
        return voice::AudioDevices{voice::createSoundServerCapture(RoomVoice::kCaptureBufferMs),
                                   voice::createNullPlayback()};
    };
    RoomVoice* v = enter("Welcome");
    // The room's codec is the administrator's to change.
    Peer mod = peer("admin", "Welcome", true);
    const struct {
        QByteArray codec;
        bool bobHighSpeed;
        QByteArray heard; // the stream bob gets
    } cases[] = {{"GSM1", false, "GSM1"},
                 {"MP3_56_24000S", true, "MP3_56_24000S"},
                 {"OPUS_16000M", true, "OPUS_16000M"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec.constData());
        mod.command->send("SetCodec", {c.codec, "Lobby", "Welcome"});
        ASSERT_TRUE(waitFor([&] { return v->engine().sendCodec() == c.codec; }));

        // bob: his command connection for the room, his sound connection, his engine on the sound server.
        auto bobCommand = service.loggedOn("bob");
        bobCommand->send("JoinRoom", {"bob", "Lobby", "Welcome", ""});
        ASSERT_TRUE(bobCommand->waitFor("RJoinRoom", Field(1, "Welcome")));
        auto tap = std::make_shared<voice::test::Recording>();
        auto* device = new voice::test::RecordingPlayback(
            voice::createSoundServerPlayback(RoomVoice::kPlaybackBufferMs), tap);
        voice::VoiceSettings settings{home.path(), c.bobHighSpeed,
                                      [](const QByteArray& codec) { return codec == "GSM1" ? 380 : 300; }};
        voice::VoiceEngine bob(settings, nullptr, std::unique_ptr<voice::AudioPlayback>(device));
        bob.applyRoomCodec(c.codec);
        session::MediaConnection bobSound;
        bobSound.setHandshake([&] { return net::buildSoundHandshake({"Welcome", c.bobHighSpeed, c.codec}); });
        QObject::connect(&bobSound, &session::MediaConnection::frameReceived, &bob,
                         [&](const QByteArray& frame) { bob.receiveFrame(frame); });
        bobSound.setTarget("127.0.0.1", service.server().soundPort());
        bobSound.open();
        ASSERT_TRUE(waitFor([&] { return bobSound.isConnected(); }));

        v->talkButtonClicked();
        ASSERT_TRUE(waitFor([&] { return ctx->state.holdsMic; }));
        // The null sink's monitor can hold its first block for up to two seconds.
        ASSERT_TRUE(waitFor([&] { return tap->size() >= 16000; }, 15000));
        EXPECT_EQ(bob.playbackCodec(), c.heard);
        v->talkButtonClicked();
        advance(1000);
        ASSERT_TRUE(waitFor([&] { return !ctx->state.holdsMic; }));
        bob.stopAudio();

        // Skip the first tenth (codec start-up); the rest is the test server's 440 Hz tone.
        const auto played = tap->samples();
        const std::vector<std::int16_t> steady(played.begin() + std::ptrdiff_t(played.size() / 10),
                                               played.end());
        EXPECT_GT(voice::test::toneShareOfSound(steady, voice::PlaybackChain::kOutputRate, 440), 0.5);
        EXPECT_LT(voice::test::toneShareOfSound(steady, voice::PlaybackChain::kOutputRate, 1000), 0.05);
    }
}

} // namespace
