#include "Signals.h"
#include "TestDevices.h"
#include "net/MediaPackets.h"
#include "voice/EchoLoopback.h"
#include "voice/ReverbPresets.h"
#include "voice/VoiceEngine.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace korvex::voice;
using namespace korvex::voice::test;

namespace {

const QString dataDir = QStringLiteral(KORVEX_DATA_DIR);

// scripts/services/pulseaudio.sh runs a private server: a null sink "korvex_speakers" with a 440 Hz sine
// playing into it, and its monitor remapped as the default microphone "korvex_mic".
bool soundServer() {
    return !qEnvironmentVariableIsEmpty("PULSE_SERVER");
}

TEST(SoundDevices, QtSeesTheTestServersDevices) {
    if (!soundServer())
        GTEST_SKIP()
            << "no sound server (PULSE_SERVER unset: scripts/services/pulseaudio.sh did not start one)";
    const QAudioDevice in = QMediaDevices::defaultAudioInput();
    const QAudioDevice out = QMediaDevices::defaultAudioOutput();
    ASSERT_FALSE(in.isNull());
    ASSERT_FALSE(out.isNull());
    EXPECT_TRUE(in.id().contains("korvex_mic")) << in.id().toStdString();
    EXPECT_TRUE(out.id().contains("korvex_speakers")) << out.id().toStdString();
}

TEST(SoundDevices, CapturedToneIsEncodedDecodedAndPlayed) {
    if (!soundServer())
        GTEST_SKIP()
            << "no sound server (PULSE_SERVER unset: scripts/services/pulseaudio.sh did not start one)";
    VoiceSettings settings{dataDir, true, {}};
    // A steady tone is what noise suppression takes for noise: the tone's share is measured without it.
    settings.cleanVoice = false;
    VoiceEngine sender(settings, createSoundServerCapture(), nullptr);
    VoiceEngine receiver(settings, nullptr, createSoundServerPlayback());
    QSignalSpy packets(&sender, &VoiceEngine::packetReady);
    QSignalSpy captureErrors(&sender, &VoiceEngine::waveInError);
    sender.applyRoomCodec("GSM1");
    receiver.applyRoomCodec("GSM1");
    sender.setSoundConnected(true);
    ASSERT_TRUE(sender.startTalking())
        << (captureErrors.isEmpty() ? "" : captureErrors.first().at(0).toString().toStdString());
    // Real time: at least 1.3 s of the tone. Packets carry 40 ms of audio each (a high- and a low-quality
    // one per 40 ms at most), so 64 of them hold 1.28 s or more. The null sink starts with a long block (up to
    // 2 s) before its monitor delivers anything, hence the generous limit.
    QTRY_VERIFY_WITH_TIMEOUT(packets.size() >= 64, 15000);
    sender.stopTalking();
    QCoreApplication::processEvents();
    ASSERT_TRUE(captureErrors.isEmpty()) << captureErrors.first().at(0).toString().toStdString();

    // What was sent decodes to the server's 440 Hz tone.
    PlaybackChain check;
    ASSERT_TRUE(check.configure(*loadCodecFormat(dataDir, "GSM1"), nullptr));
    Pcm decoded;
    qsizetype received = 0;
    for (const auto& args : packets) {
        const QByteArray frame = args.at(0).toByteArray();
        const auto p = korvex::net::parseVoicePacket(frame);
        ASSERT_TRUE(p);
        if (p->lowQuality) continue;
        check.decodeAll(p->audio, decoded);
        received += p->audio.size();
        receiver.receiveFrame(frame);
    }
    ASSERT_GT(decoded.size(), 16000u);
    EXPECT_GT(toneShare(Pcm(decoded.begin() + 4000, decoded.end()), 16000, 440), 0.6);

    // Played to the null sink: the sink pulls the whole buffer (prebuffer target lowered by the small
    // amount received; playback starts below it when the speaker leaves, as after "DelMic").
    receiver.startPlaybackIfBuffered();
    ASSERT_TRUE(receiver.playbackStarted());
    QTRY_COMPARE_WITH_TIMEOUT(receiver.receivedBytes(), 0, 5000);
    EXPECT_GT(received, 0);
    receiver.stopAudio();
}

} // namespace

namespace {

TEST(SoundDevices, AFormatTheDeviceRefusesIsAnErrorNotACrash) {
    if (!soundServer())
        GTEST_SKIP()
            << "no sound server (PULSE_SERVER unset: scripts/services/pulseaudio.sh did not start one)";
    auto capture = createSoundServerCapture();
    QString why;
    EXPECT_FALSE(capture->start(
        0, [](const std::int16_t*, std::size_t) {}, {}, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(capture->isStarted());
    auto playback = createSoundServerPlayback();
    why.clear();
    EXPECT_FALSE(playback->start(
        0, [](std::int16_t*, std::size_t) { return std::size_t(0); }, {}, &why));
    EXPECT_FALSE(why.isEmpty());
}

} // namespace

namespace {

double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n) {
    double sum = 0;
    for (std::size_t i = from; i < from + n; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(n));
}

// The echo set-up's loop-back on the real devices: 50 ms of the test server's tone are let through the
// microphone, everything after is silenced (the speakers' sound comes back through the microphone), and what
// the chain gave the speakers holds the burst and, 150 ms of played sound later, its echo at 63 %.
TEST(SoundDevices, EchoLoopbackPlaysTheCapturedToneWithItsEcho) {
    if (!soundServer())
        GTEST_SKIP()
            << "no sound server (PULSE_SERVER unset: scripts/services/pulseaudio.sh did not start one)";
    constexpr int rate = EchoLoopback::kSampleRate;
    const std::size_t burst = rate / 20;
    std::size_t passed = 0;
    auto gate = [&](std::int16_t* pcm, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            // Opens at the first sound the microphone hears (the sink starts with silence), stays open 50 ms.
            if (passed == 0 && std::abs(pcm[i]) < 200)
                pcm[i] = 0;
            else if (passed < burst)
                ++passed;
            else
                pcm[i] = 0;
        }
    };
    auto recording = std::make_shared<Recording>();
    LoopbackDevices qt = createSoundServerLoopbackDevices();
    EchoLoopback loop(std::make_unique<ChangedCapture>(std::move(qt.capture), gate),
                      std::make_unique<RecordingPlayback>(std::move(qt.playback), recording));
    const auto preset = ReverbPresetFile(ReverbPresetFile::pathIn(dataDir)).load("Simple Echo");
    ASSERT_TRUE(preset);
    loop.setPreset(*preset);
    QString why;
    ASSERT_TRUE(loop.checkFullDuplex(&why)) << why.toStdString();
    ASSERT_TRUE(loop.start(&why)) << why.toStdString();

    const std::size_t delay = std::size_t(rate) * 150 / 1000;
    auto onset = [&]() -> std::optional<std::size_t> {
        const auto played = recording->samples();
        for (std::size_t i = 0; i < played.size(); ++i)
            if (std::abs(played[i]) >= 100) return i;
        return std::nullopt;
    };
    QTRY_VERIFY_WITH_TIMEOUT(onset() && recording->size() > *onset() + 3 * delay, 10000);
    loop.stop();
    const auto played = recording->samples();
    const std::size_t at = *onset();
    // The burst may reach the speakers in pieces (capture and playback do not run in step), but the whole of
    // it lies in the first 150 ms, and the echo repeats that stretch exactly; nothing comes after.
    const double dry = rms(played, at, delay);
    const double echo = rms(played, at + delay, delay);
    const double after = rms(played, at + 2 * delay, delay);
    EXPECT_GT(dry, 100);
    EXPECT_NEAR(echo / dry, 0.63, 0.01);
    EXPECT_LT(after, dry * 0.01);
    // The burst is the server's 440 Hz tone.
    const std::vector<std::int16_t> dryPart(played.begin() + std::ptrdiff_t(at),
                                            played.begin() + std::ptrdiff_t(at + burst));
    EXPECT_GT(toneShare(dryPart, rate, 440), 0.5);
}

} // namespace
