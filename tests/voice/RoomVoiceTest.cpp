// Room voice of the media room window: the sound connection, talking, the announcements, the panel.
#include "RoomVoiceFixture.h"
#include "net/MediaPackets.h"
#include "voice/PushToTalk.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

using namespace korvex;
using rooms::RoomWindow;
using voice::RoomVoice;
using voice::test::RoomVoiceTest;

namespace {

TEST_F(RoomVoiceTest, HandshakeNamesRoomSpeedAndSendCodec) {
    const struct {
        bool highSpeed;
        QByteArray speedFlag;
        QByteArray codec; // low speed always sends "GSM1"
    } cases[] = {{true, "1", "GSM1"}, {false, "0", "GSM1"}};
    for (const auto& c : cases) {
        ctx->settings.highSpeed = c.highSpeed;
        sound.frames.clear();
        RoomWindow* f = join("Welcome");
        RoomVoice* v = voiceOf(f);
        ASSERT_NE(v, nullptr);
        ASSERT_TRUE(soundUp(v));
        const auto hs = net::parseSoundHandshake(sound.handshakes().first());
        ASSERT_TRUE(hs);
        EXPECT_EQ(hs->room, "Welcome");
        EXPECT_EQ(hs->highSpeed, c.highSpeed);
        EXPECT_EQ(hs->codec, c.codec);
        EXPECT_EQ(sound.handshakes().first().mid(1).split('\x9C').value(1), c.speedFlag);
        f->leave();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(RoomVoiceTest, OnlyTheFirstRoomWindowCarriesVoice) {
    RoomWindow* first = join("Welcome");
    RoomWindow* second = join("Night Owls");
    EXPECT_NE(voiceOf(first), nullptr);
    EXPECT_EQ(voiceOf(second), nullptr);
    EXPECT_TRUE(first->mediaPanel()->isVisibleTo(first));
    EXPECT_FALSE(second->mediaPanel()->isVisibleTo(second));
    ASSERT_TRUE(soundUp(voiceOf(first)));
    settle();
    EXPECT_EQ(sound.connections, 1);
}

TEST_F(RoomVoiceTest, KeepAliveAfterAMinuteOfSilenceButNotWhileTalking) {
    RoomVoice* v = voiceOf(join("Welcome"));
    ASSERT_TRUE(soundUp(v));
    advance(59000);
    settle();
    EXPECT_EQ(sound.handshakes().size(), 1);
    advance(1000);
    ASSERT_TRUE(waitFor([&] { return sound.handshakes().size() == 2; }));

    // A received frame counts as activity.
    advance(30000);
    sound.send(net::buildLowQualityVoicePacket(QByteArray(65, '\0')));
    ASSERT_TRUE(waitFor([&] { return v->engine().receivedBytes() > 0; }));
    advance(30000);
    settle();
    EXPECT_EQ(sound.handshakes().size(), 2);

    // While the microphone runs the handshake waits.
    v->talkButtonClicked();
    ASSERT_EQ(v->talk(), RoomVoice::Talk::Talking);
    advance(120000 - 500);
    settle();
    EXPECT_EQ(sound.handshakes().size(), 2);
}

TEST_F(RoomVoiceTest, VoiceButtonClosesAndTheLostConnectionStaysClosed) {
    RoomVoice* v = voiceOf(join("Welcome"));
    ASSERT_TRUE(soundUp(v));
    v->voiceButtonClicked();
    EXPECT_FALSE(v->voiceWanted());
    ASSERT_TRUE(waitFor([&] { return !v->soundOn(); }));
    advance(3000);
    settle();
    EXPECT_EQ(sound.connections, 1);

    v->voiceButtonClicked();
    EXPECT_TRUE(v->voiceWanted());
    ASSERT_TRUE(waitFor([&] { return sound.connections == 2 && v->soundOn(); }));

    // Dropped by the server: the ping opens it again within a second.
    sound.dropAll();
    ASSERT_TRUE(waitFor([&] { return !v->soundOn(); }));
    advance(1000);
    ASSERT_TRUE(waitFor([&] { return sound.connections == 3 && v->soundOn(); }));
}

TEST_F(RoomVoiceTest, ReceivedPacketsFillTheBufferAndMarkTheSpeaker) {
    RoomWindow* f = join("Welcome");
    RoomVoice* v = voiceOf(f);
    ASSERT_TRUE(soundUp(v));
    in("SetMic", {"bob", "Welcome"});
    EXPECT_FALSE(v->talkEnabled());
    EXPECT_TRUE(v->bufferStatus().visible);

    // Too short, a broken marker: dropped, the buffer untouched.
    QByteArray broken = net::buildLowQualityVoicePacket(QByteArray(65, 'x'));
    broken[17] = 'x';
    sound.send(QByteArray(17, '\x9A'));
    sound.send(broken);
    settle();
    EXPECT_EQ(v->engine().receivedBytes(), 0);
    EXPECT_FALSE(f->users().find("bob")->talking);

    sound.send(net::buildLowQualityVoicePacket(QByteArray(650, '\0')));
    ASSERT_TRUE(waitFor([&] { return v->engine().receivedBytes() == 650; }));
    EXPECT_TRUE(f->users().find("bob")->talking);
    EXPECT_EQ(v->engine().playbackCodec(), "GSM1");
    // Below the prebuffer target: the light shows a square, yellow for a buffer 16 % full.
    const voice::BufferLight* light = f->findChild<voice::RoomVoicePanel*>()->bufferLight();
    EXPECT_TRUE(light->isVisibleTo(f));
    EXPECT_FALSE(light->circle());
    EXPECT_EQ(light->colour(), QColor(0xFF, 0xFF, 0x00));
    EXPECT_FALSE(v->engine().playbackStarted());
}

TEST_F(RoomVoiceTest, FreeVoiceTalkSendsMicAndStopsASecondAfterRelease) {
    ctx->settings.highSpeed = false;
    RoomWindow* f = join("Welcome");
    RoomVoice* v = voiceOf(f);
    ASSERT_TRUE(soundUp(v));
    EXPECT_TRUE(v->talkEnabled());
    v->talkButtonClicked();
    // Capture runs at once, before the server answers; "SetMic" and "MicON" travel in one message.
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Talking);
    EXPECT_EQ(v->talkHint(), "Stop");
    ASSERT_TRUE(sent("MicON"));
    const QList<QByteArray> names = server.receivedNames();
    const qsizetype setMic = names.indexOf("SetMic");
    ASSERT_GE(setMic, 0);
    EXPECT_EQ(names.value(setMic + 1), "MicON");
    EXPECT_EQ(server.received[setMic].fields[0], "alice");
    EXPECT_EQ(server.received[setMic].fields[1], "Welcome");
    in("SetMic", {"alice", "Welcome"});
    EXPECT_TRUE(ctx->state.holdsMic);

    // Two seconds of speech: low-quality packets only at low speed.
    const int rate = v->engine().captureRate();
    std::vector<std::int16_t> tone(size_t(rate * 2));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(6000 * std::sin(2 * M_PI * 440 * double(i) / rate));
    // In 20 ms buffers, as the device hands them over.
    for (size_t at = 0; at < tone.size(); at += size_t(rate / 50))
        v->engine().captureSamples(tone.data() + at, size_t(rate / 50));
    ASSERT_TRUE(waitFor([&] { return sound.frames.size() >= 4; }));
    for (const QByteArray& frame : sound.frames.mid(1)) {
        const auto packet = net::parseVoicePacket(frame);
        ASSERT_TRUE(packet);
        EXPECT_TRUE(packet->lowQuality);
        EXPECT_EQ(packet->codec, "GSM1");
    }

    v->talkButtonClicked();
    EXPECT_TRUE(v->micTimerArmed());
    advance(999);
    settle();
    EXPECT_EQ(server.count("DelMic"), 0);
    advance(1);
    ASSERT_TRUE(sent("DelMic"));
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Idle);
    EXPECT_TRUE(v->talkEnabled()); // free voice: the button stays usable
}

TEST_F(RoomVoiceTest, AnotherUsersMicStopsTheOwnTalk) {
    RoomVoice* v = voiceOf(join("Welcome"));
    ASSERT_TRUE(soundUp(v));
    v->talkButtonClicked();
    in("SetMic", {"alice", "Welcome"});
    in("SetMic", {"bob", "Welcome"});
    EXPECT_FALSE(v->talkEnabled());
    EXPECT_TRUE(v->micTimerArmed());
    advance(1000);
    ASSERT_TRUE(sent("DelMic"));
    EXPECT_EQ(server.received.last().fields[0], "alice");
}

TEST_F(RoomVoiceTest, LostSoundSendsDelMicOnlyForAHolderOrTalker) {
    RoomWindow* f = join("Welcome");
    RoomVoice* v = voiceOf(f);
    ASSERT_TRUE(soundUp(v));
    in("SetMic", {"bob", "Welcome"});
    sound.dropAll();
    ASSERT_TRUE(waitFor([&] { return !v->soundOn(); }));
    settle();
    // Not holding the mic: a "DelMic" would tell the room that bob's mic is free.
    EXPECT_EQ(server.count("DelMic"), 0);
    EXPECT_FALSE(f->users().find("bob")->mic); // the marks are cleared all the same

    advance(1000);
    ASSERT_TRUE(waitFor([&] { return v->soundOn(); }));
    in("SetMic", {"alice", "Welcome"});
    sound.dropAll();
    ASSERT_TRUE(sent("DelMic"));
}

TEST_F(RoomVoiceTest, AFailedCaptureEndsTheTalkAndAMicrophoneAppearingLaterSendsNothing) {
    auto script = std::make_shared<voice::test::DeviceScript>();
    script->refuse = true;
    script->reason = "no sound input device";
    voice::roomAudioDevices() = [script] {
        return voice::AudioDevices{std::make_unique<voice::test::ScriptedCapture>(script), nullptr};
    };
    RoomWindow* f = join("Welcome");
    RoomVoice* v = voiceOf(f);
    ASSERT_TRUE(soundUp(v));
    v->talkButtonClicked();
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Idle);
    EXPECT_TRUE(f->statusText().contains("no sound input device")) << f->statusText().toStdString();
    ASSERT_TRUE(sent("DelMic"));

    // A minute later a microphone is plugged in: nobody pressed, so nothing records and nothing is asked.
    script->refuse = false;
    for (int second = 0; second < 60; ++second)
        advance(1000);
    settle();
    EXPECT_EQ(script->starts, 0);
    EXPECT_EQ(server.count("SetMic"), 1);
    EXPECT_EQ(sound.voicePackets(), 0);

    // Without a microphone a Ctrl shortcut says nothing; Ctrl held to talk says why nothing goes out.
    script->refuse = true;
    f->setStatusText(QString());
    voice::PushToTalk& ptt = f->findChild<voice::RoomVoicePanel*>()->pushToTalk();
    ptt.pressed();
    ptt.otherInput();
    ptt.released();
    EXPECT_EQ(f->statusText(), QString());
    ptt.pressed();
    advance(voice::PushToTalk::kModifierHoldMs);
    EXPECT_TRUE(f->statusText().contains("no sound input device")) << f->statusText().toStdString();
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Idle);
    ptt.released();
    settle();
    EXPECT_EQ(server.count("SetMic"), 1);
    script->refuse = false;

    // A device that fails while running ends the talk the same way.
    v->talkButtonClicked();
    ASSERT_EQ(script->starts, 1);
    ASSERT_EQ(v->talk(), RoomVoice::Talk::Talking);
    script->onError("the sound device stopped delivering data");
    ASSERT_TRUE(waitFor([&] { return v->talk() == RoomVoice::Talk::Idle; }));
    EXPECT_FALSE(script->started);
    ASSERT_TRUE(sent("DelMic", 2));
    advance(5000);
    settle();
    EXPECT_EQ(script->starts, 1);
    EXPECT_EQ(server.count("SetMic"), 2);
}

TEST_F(RoomVoiceTest, ReleaseStopsCaptureAtOnceAndGivesTheMicBackASecondLater) {
    auto mic = std::make_shared<voice::test::PushCapture::State>();
    voice::roomAudioDevices() = [mic] {
        return voice::AudioDevices{std::make_unique<voice::test::PushCapture>(mic), nullptr};
    };
    RoomVoice* v = voiceOf(join("Welcome"));
    ASSERT_TRUE(soundUp(v));
    v->talkButtonClicked();
    ASSERT_TRUE(mic->sink);
    mic->pushTone(1.0);
    ASSERT_TRUE(waitFor([&] { return sound.voicePackets() > 0; }));

    // Released: the device stops now; what it captured up to here still goes out, the mic a second later.
    mic->pushTone(0.2);
    v->talkButtonClicked();
    EXPECT_FALSE(mic->sink);
    EXPECT_EQ(v->talkHint(), "Stop");
    settle();
    const qsizetype packetsAtRelease = sound.voicePackets();
    EXPECT_GE(packetsAtRelease, 3); // 1.2 s of "GSM1" in packets of 625 bytes, and the rest
    advance(999);
    settle();
    EXPECT_EQ(server.count("DelMic"), 0);
    EXPECT_EQ(sound.voicePackets(), packetsAtRelease);
    advance(1);
    ASSERT_TRUE(sent("DelMic"));
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Idle);
}

// The sound server goes away under the listener's speakers: the window says so, the ping retries every
// second, and the window says when they play again.
TEST_F(RoomVoiceTest, LostSpeakersAreSaidAndRetriedEverySecond) {
    auto speakers = std::make_shared<voice::test::DeviceScript>();
    voice::roomAudioDevices() = [speakers] {
        return voice::AudioDevices{nullptr, std::make_unique<voice::test::ScriptedPlayback>(speakers)};
    };
    RoomWindow* f = join("Welcome");
    RoomVoice* v = voiceOf(f);
    ASSERT_TRUE(soundUp(v));
    in("SetMic", {"bob", "Welcome"});
    sound.send(net::buildLowQualityVoicePacket(QByteArray(65 * 70, '\0'))); // over the 2.5 s prebuffer
    ASSERT_TRUE(waitFor([&] { return v->engine().playbackStarted(); }));
    ASSERT_TRUE(speakers->onError);

    speakers->onError("the sound server went away");
    ASSERT_TRUE(waitFor([&] { return v->engine().playbackLost(); }));
    EXPECT_EQ(f->statusText(),
              "The speakers cannot play (the sound server went away); trying again every second.");
    speakers->refuse = true;
    speakers->reason = "the sound server cannot be reached: Connection refused";
    advance(1000);
    EXPECT_TRUE(v->engine().playbackLost());
    speakers->refuse = false;
    const int starts = speakers->starts;
    advance(1000);
    EXPECT_EQ(speakers->starts, starts + 1);
    EXPECT_TRUE(v->engine().playbackStarted());
    EXPECT_EQ(f->statusText(), "The speakers play again.");
}

TEST_F(RoomVoiceTest, AutoVoiceTakesTheFreeMicInsteadOfRaisingTheHand) {
    RoomWindow* f = join("Jazz Corner", "3");
    RoomVoice* v = voiceOf(f);
    ASSERT_TRUE(soundUp(v));
    EXPECT_FALSE(v->talkEnabled());
    EXPECT_EQ(v->typeLabelText(), "Voice type: \"Auto voice\"");

    in("SetHand", {"alice", "Jazz Corner"});
    ASSERT_TRUE(sent("SetMic"));
    EXPECT_FALSE(f->users().isHandRaised("alice"));

    // With the mic taken, the hand goes up; the holder's release hands the mic to the first hand.
    in("SetMic", {"bob", "Jazz Corner"});
    in("SetHand", {"carol", "Jazz Corner"});
    advance(10);
    in("SetHand", {"alice", "Jazz Corner"});
    EXPECT_TRUE(f->users().isHandRaised("alice"));
    server.received.clear();
    in("DelMic", {"bob", "Jazz Corner"});
    settle();
    EXPECT_EQ(server.count("SetMic"), 0); // carol's hand came first
    in("SetMic", {"carol", "Jazz Corner"});
    in("DelMic", {"carol", "Jazz Corner"});
    ASSERT_TRUE(sent("SetMic"));
    EXPECT_EQ(server.received.last().fields[0], "alice");

    // Holding the mic in auto voice, the talk button starts capture without asking again.
    in("SetMic", {"alice", "Jazz Corner"});
    EXPECT_TRUE(v->talkEnabled());
    server.received.clear();
    v->talkButtonClicked();
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Talking);
    settle();
    EXPECT_EQ(server.count("SetMic"), 0);
    v->talkStop();
    EXPECT_FALSE(v->talkEnabled());
}

TEST_F(RoomVoiceTest, VoiceTypeTextsAndTalkButton) {
    RoomVoice* v = voiceOf(join("Welcome"));
    const struct {
        QByteArray type;
        bool holdsMic;
        QString label, menu;
        bool talkEnabled;
    } cases[] = {
        {"1", false, "Voice type: \"Free voice\"", "Voice type \"Free voice\"", true},
        {"2", false, "Voice type: \"Admin controlled voice\"", "Voice type \"Admin voice\"", false},
        {"3", false, "Voice type: \"Auto voice\"", "Voice type \"Auto voice\"", false},
        {"2", true, "Voice type: \"Admin controlled voice\"", "Voice type \"Admin voice\"", true},
    };
    for (const auto& c : cases) {
        in("SetVoiceType", {"1", "Welcome"});
        ctx->state.holdsMic = c.holdsMic;
        if (c.holdsMic) in("SetMic", {"alice", "Welcome"});
        in("SetVoiceType", {c.type, "Welcome"});
        EXPECT_EQ(v->typeLabelText(), c.label) << c.type.constData();
        EXPECT_EQ(v->voiceTypeMenuText(), c.menu) << c.type.constData();
        EXPECT_EQ(v->talkEnabled(), c.talkEnabled) << c.type.constData() << c.holdsMic;
    }
    // Another room's type is not this window's.
    in("SetVoiceType", {"3", "Elsewhere"});
    EXPECT_EQ(v->voiceType(), "2");
}

TEST_F(RoomVoiceTest, AnnouncementsNamingARoomChangeOnlyItsWindow) {
    RoomWindow* welcome = join("Welcome");
    RoomWindow* owls = join("Night Owls");
    in("SetMic", {"bob", "Night Owls"});
    EXPECT_TRUE(owls->users().hasMic("bob"));
    EXPECT_FALSE(welcome->users().hasMic("bob"));
    EXPECT_TRUE(voiceOf(welcome)->talkEnabled());
    in("SetHand", {"carol", "Welcome"});
    EXPECT_TRUE(welcome->users().isHandRaised("carol"));
    EXPECT_FALSE(owls->users().isHandRaised("carol"));
    in("RemoveAllHand", {"", "Welcome"});
    EXPECT_FALSE(welcome->users().isHandRaised("carol"));
    // From a server that names no room, every window follows.
    in("SetMic", {"carol"});
    EXPECT_TRUE(owls->users().hasMic("carol"));
    EXPECT_TRUE(welcome->users().hasMic("carol"));
}

TEST_F(RoomVoiceTest, ModeratorEntriesAndTheOwnersLimit) {
    RoomWindow* f = join("Welcome");
    RoomVoice* v = voiceOf(f);
    in("ChatOnLine", {"morgan", "Welcome", "0", "2", "0000", "0", "0", "0", "0", "1"});
    // Not a moderator: nothing goes out.
    v->giveMic("bob");
    v->removeAllHands();
    v->chooseVoiceType(net::RoomVoiceType::Automatic);
    settle();
    EXPECT_EQ(server.count("SetMic") + server.count("RemoveAllHand") + server.count("SetVoiceType"), 0);

    // An owner by the join reply: gives, removes, sets the type; but not the mic of a moderator account.
    f->setOwner(true);
    v->giveMic("bob");
    ASSERT_TRUE(sent("SetMic"));
    v->removeMic("bob", session::AccountType::Normal);
    ASSERT_TRUE(sent("DelMic"));
    v->removeMic("morgan", session::AccountType::Moderator);
    v->removeAllHands();
    ASSERT_TRUE(sent("RemoveAllHand"));
    EXPECT_EQ(server.count("DelMic"), 1);
    v->chooseVoiceType(net::RoomVoiceType::AdminControlled);
    ASSERT_TRUE(sent("SetVoiceType"));
    EXPECT_EQ(server.received.last().fields[0], "2");
    EXPECT_EQ(v->voiceTypeMenuText(), "Voice type \"Admin voice\"");

    // An administrator account may.
    ctx->state.accountType = session::AccountType::Administrator;
    v->removeMic("morgan", session::AccountType::Moderator);
    ASSERT_TRUE(sent("DelMic", 2));
}

TEST_F(RoomVoiceTest, OwnRestrictionsHideAndSilenceVoice) {
    RoomWindow* f = join("Welcome");
    RoomVoice* v = voiceOf(f);
    ASSERT_TRUE(soundUp(v));
    v->talkButtonClicked();
    in("SetRDot", {"alice", "0010"});
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Idle);
    EXPECT_FALSE(v->voiceWanted());
    EXPECT_FALSE(v->audioRowVisible());
    EXPECT_FALSE(v->voiceButtonVisible());
    EXPECT_TRUE(v->panelVisible());
    ASSERT_TRUE(waitFor([&] { return !v->soundOn(); }));
    v->handButtonClicked();
    v->talkButtonClicked();
    settle();
    EXPECT_EQ(server.count("SetHand"), 0);

    in("SetRDot", {"alice", "0001"});
    EXPECT_FALSE(v->panelVisible());
    EXPECT_FALSE(f->mediaPanel()->isVisibleTo(f));

    in("SetRDot", {"alice", "0000"});
    EXPECT_TRUE(v->panelVisible());
    EXPECT_TRUE(v->audioRowVisible());
    EXPECT_TRUE(v->voiceWanted());
    ASSERT_TRUE(waitFor([&] { return v->soundOn(); }));
}

TEST_F(RoomVoiceTest, RoomCodecFromJoinAndSetCodec) {
    ctx->settings.highSpeed = true;
    RoomWindow* f = join("Welcome");
    RoomVoice* v = voiceOf(f);
    ASSERT_TRUE(soundUp(v));
    EXPECT_EQ(v->engine().sendCodec(), "GSM1");
    in("SetCodec", {"SPEEX_WB", "Lobby", "Welcome"});
    EXPECT_EQ(f->codec(), "SPEEX_WB");
    EXPECT_EQ(v->engine().sendCodec(), "SPEEX_WB");
    // A name without a format file falls back to "GSM2"; another room's change is not this window's.
    in("SetCodec", {"NO_SUCH_CODEC", "Lobby", "Welcome"});
    EXPECT_EQ(v->engine().sendCodec(), "GSM2");
    in("SetCodec", {"OPUS_16000M", "Lobby", "Elsewhere"});
    EXPECT_EQ(v->engine().sendCodec(), "GSM2");
    // The handshake after a reconnection names the codec in use.
    sound.frames.clear();
    sound.dropAll();
    ASSERT_TRUE(waitFor([&] { return !v->soundOn(); }));
    advance(1000);
    ASSERT_TRUE(waitFor([&] { return !sound.handshakes().isEmpty(); }));
    EXPECT_EQ(net::parseSoundHandshake(sound.handshakes().first())->codec, "GSM2");
}

TEST_F(RoomVoiceTest, PanelFollowsTheStateAndCtrlTalks) {
    RoomWindow* f = join("Welcome");
    RoomVoice* v = voiceOf(f);
    auto* panel = f->findChild<voice::RoomVoicePanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(soundUp(v));
    EXPECT_EQ(panel->typeLabel()->text(), "Voice type: \"Free voice\"");
    EXPECT_TRUE(panel->talkButton()->isEnabled());
    EXPECT_EQ(panel->talkButton()->toolTip(), "Voice");
    EXPECT_EQ(panel->echoButton()->text(), "No Echo");

    f->activateWindow();
    QApplication::setActiveWindow(f);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == f; }));
    QWindow* w = f->windowHandle();
    ASSERT_NE(w, nullptr);
    // Ctrl held alone talks; released, the talk stops a second later.
    QTest::keyPress(w, Qt::Key_Control, Qt::ControlModifier);
    advance(voice::PushToTalk::kModifierHoldMs);
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Talking);
    EXPECT_EQ(panel->talkButton()->toolTip(), "Stop");
    QTest::keyRelease(w, Qt::Key_Control);
    EXPECT_TRUE(v->micTimerArmed());
    advance(1000);
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Idle);

    // The other user's mic disables the button; the echo button switches its caption.
    in("SetMic", {"bob", "Welcome"});
    EXPECT_FALSE(panel->talkButton()->isEnabled());
    panel->echoButton()->click();
    EXPECT_EQ(panel->echoButton()->text(), "Echo On");
    panel->speakerVolume()->setValue(40);
    EXPECT_NEAR(v->engine().playbackVolume(), 0.4, 1e-6);
    panel->micVolume()->setValue(0);
    EXPECT_EQ(v->engine().captureVolume(), 0.0);
}

// "Mixer setup" on a desktop without any known mixer says so instead of doing nothing; a configured one is
// started without a word.
TEST_F(RoomVoiceTest, MixerSetupSaysSoWhereNoMixerIsInstalled) {
    RoomWindow* f = join("Welcome");
    auto* mixer = f->findChild<QToolButton*>("SKButton1");
    ASSERT_NE(mixer, nullptr);
    const QByteArray path = qgetenv("PATH");
    const QByteArray configured = qgetenv("KORVEX_MIXER_COMMAND");
    QTemporaryDir nothing;
    qputenv("PATH", QFile::encodeName(nothing.path()));
    qunsetenv("KORVEX_MIXER_COMMAND");
    dialogs.shown.clear();
    mixer->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(voice::kNoMixerText)});

    dialogs.shown.clear();
    qputenv("KORVEX_MIXER_COMMAND", "/bin/true");
    mixer->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('|').toStdString();

    qputenv("PATH", path);
    if (configured.isNull())
        qunsetenv("KORVEX_MIXER_COMMAND");
    else
        qputenv("KORVEX_MIXER_COMMAND", configured);
}

} // namespace
