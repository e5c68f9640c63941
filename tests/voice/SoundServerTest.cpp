// The sound devices against a sound server of the test's own: killed and started again, and with a
// microphone that is unplugged while it records.
#include "PrivateSoundServer.h"
#include "Signals.h"
#include "TestDevices.h"
#include "net/MediaPackets.h"
#include "voice/RoomVoice.h"
#include "voice/VoiceEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace korvex::voice;
using namespace korvex::voice::test;

namespace {

const QString dataDir = QStringLiteral(KORVEX_DATA_DIR);

QStringList texts(const QSignalSpy& spy) {
    QStringList list;
    for (const auto& args : spy)
        list << args.at(0).toString();
    return list;
}

// A talk's GSM1 packets as a talker's engine makes them, without a device.
QList<QByteArray> gsmTalk(double seconds) {
    VoiceEngine talker(VoiceSettings{dataDir, true, {}}, nullptr, nullptr);
    QSignalSpy packets(&talker, &VoiceEngine::packetReady);
    talker.applyRoomCodec("GSM1");
    talker.setSoundConnected(true);
    EXPECT_TRUE(talker.startTalking());
    const Pcm tone = makeTone(8000, 500, seconds);
    for (std::size_t at = 0; at < tone.size(); at += 256)
        talker.captureSamples(tone.data() + at, std::min<std::size_t>(256, tone.size() - at));
    talker.stopTalking();
    QCoreApplication::processEvents();
    QList<QByteArray> list;
    for (const auto& args : packets)
        if (korvex::net::parseVoicePacket(args.at(0).toByteArray())->lowQuality)
            list << args.at(0).toByteArray();
    return list;
}

class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateSoundServer::installed()) GTEST_SKIP() << "pulseaudio is not installed";
        QString why;
        ASSERT_TRUE(server.start(&why)) << why.toStdString();
    }
    PrivateSoundServer server;
};

// The listener's speakers: the server goes, the window is told, and when the server is back the engine's
// retry (the room's ping, every second) plays again.
TEST_F(SoundServerTest, PlaybackComesBackWithARestartedServer) {
    auto played = std::make_shared<Recording>();
    VoiceEngine listener(VoiceSettings{dataDir, true, [](const QByteArray&) { return 100; }}, nullptr,
                         std::make_unique<RecordingPlayback>(createSoundServerPlayback(80), played));
    QSignalSpy status(&listener, &VoiceEngine::deviceStatus);
    listener.applyRoomCodec("GSM1");
    const QList<QByteArray> talk = gsmTalk(2.0);
    ASSERT_GE(talk.size(), 4);
    for (const QByteArray& p : talk)
        listener.receiveFrame(p);
    ASSERT_TRUE(listener.playbackStarted());
    QTRY_VERIFY_WITH_TIMEOUT(played->size() > 8000, 10000);

    server.kill();
    QTRY_VERIFY_WITH_TIMEOUT(listener.playbackLost(), 10000);
    EXPECT_FALSE(listener.playbackStarted());
    ASSERT_EQ(status.size(), 1);
    EXPECT_TRUE(status.first().at(0).toString().startsWith("The speakers cannot play ("))
        << texts(status).join('|').toStdString();
    // Packets and retries while the server is away: still lost, said once.
    for (const QByteArray& p : talk)
        listener.receiveFrame(p);
    listener.retryLostDevices();
    EXPECT_TRUE(listener.playbackLost());
    EXPECT_EQ(status.size(), 1);

    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    listener.retryLostDevices();
    EXPECT_TRUE(listener.playbackStarted());
    EXPECT_FALSE(listener.playbackLost());
    EXPECT_EQ(texts(status).value(1), "The speakers play again.");
    const std::size_t before = played->size();
    for (const QByteArray& p : talk)
        listener.receiveFrame(p);
    QTRY_VERIFY_WITH_TIMEOUT(played->size() > before + 8000, 10000);
    listener.stopAudio();
}

// The talker's microphone: the server goes while he talks (the room runs its talk stop and retries); the
// retry after the server is back records again, and the window is told.
TEST_F(SoundServerTest, CaptureComesBackWithARestartedServer) {
    VoiceEngine talker(VoiceSettings{dataDir, true, {}}, createSoundServerCapture(20), nullptr);
    QSignalSpy packets(&talker, &VoiceEngine::packetReady);
    QSignalSpy errors(&talker, &VoiceEngine::waveInError);
    QSignalSpy status(&talker, &VoiceEngine::deviceStatus);
    talker.applyRoomCodec("GSM1");
    talker.setSoundConnected(true);
    ASSERT_TRUE(talker.startTalking());
    QTRY_VERIFY_WITH_TIMEOUT(packets.size() >= 2, 10000);

    server.kill();
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 10000);
    talker.stopTalking();
    EXPECT_FALSE(talker.startTalking()) << "no server to record from";
    EXPECT_TRUE(status.isEmpty());

    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    packets.clear();
    ASSERT_TRUE(talker.startTalking()) << texts(errors).join('|').toStdString();
    EXPECT_EQ(texts(status), QStringList{"The microphone records again."});
    QTRY_VERIFY_WITH_TIMEOUT(packets.size() >= 2, 10000);
    talker.stopTalking();
}

// A playback device over another that notes when it is first handed a loud sample.
class OnsetPlayback : public AudioPlayback {
public:
    OnsetPlayback(std::unique_ptr<AudioPlayback> inner, const QElapsedTimer& clock,
                  std::atomic<qint64>& onsetNs)
        : m_inner(std::move(inner)), m_clock(clock), m_onsetNs(onsetNs) {}
    bool start(int sampleRate, Source source, ErrorHandler onError, QString* error) override {
        return m_inner->start(
            sampleRate,
            [this, source = std::move(source)](std::int16_t* pcm, std::size_t n) {
                const std::size_t got = source(pcm, n);
                for (std::size_t i = 0; i < got && m_onsetNs < 0; ++i)
                    if (std::abs(int(pcm[i])) > 400) m_onsetNs = m_clock.nsecsElapsed();
                return got;
            },
            std::move(onError), error);
    }
    void stop() override { m_inner->stop(); }
    bool isStarted() const override { return m_inner->isStarted(); }

private:
    std::unique_ptr<AudioPlayback> m_inner;
    const QElapsedTimer& m_clock;
    std::atomic<qint64>& m_onsetNs;
};

// A tone pressed at a known moment reaches the other client's speakers: the talker records the test server's
// microphone (its 440 Hz tone is there from the first sample of the talk), the listener plays on its
// speakers, both with the room's device buffers, the demo's prebuffer and low-latency packets. The delay from
// the press to the first loud sample handed to the speakers, and with their queue, is printed for the
// benchmark's notes; the tone arriving is what is asserted.
TEST_F(SoundServerTest, AToneOnsetReachesTheOtherClientsSpeakers) {
    EXPECT_TRUE(soundServerAnswers());
    EXPECT_EQ(chooseAudioPath(), AudioPath::SoundServer);
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> onsetNs{-1};
    // A steady sine is what a noise suppressor learns to take away: this talk goes out unprocessed.
    VoiceSettings settings{dataDir, true, [](const QByteArray&) { return 35; }};
    settings.cleanVoice = false;
    VoiceEngine talker(settings, createSoundServerCapture(RoomVoice::kCaptureBufferMs), nullptr);
    VoiceEngine listener(settings, nullptr,
                         std::make_unique<OnsetPlayback>(
                             createSoundServerPlayback(RoomVoice::kPlaybackBufferMs), clock, onsetNs));
    EXPECT_EQ(
        describeAudioPath({createNullCapture(), createSoundServerPlayback(RoomVoice::kPlaybackBufferMs)}),
        "Voice records and plays through the sound server.");
    talker.applyRoomCodec("GSM1");
    listener.applyRoomCodec("GSM1");
    talker.setSoundConnected(true);
    qint64 firstPacketNs = -1;
    QObject::connect(&talker, &VoiceEngine::packetReady, &listener, [&](const QByteArray& p) {
        if (firstPacketNs < 0) firstPacketNs = clock.nsecsElapsed();
        listener.receiveFrame(p);
    });
    // The test server's null sink renders (and so its monitor, the microphone, delivers) in blocks of
    // seconds until a stream asks for less: a playback stream with the room's latency paces it as a sound
    // card would.
    auto pace = createSoundServerPlayback(RoomVoice::kPlaybackBufferMs);
    QString why;
    ASSERT_TRUE(pace->start(
        16000, [](std::int16_t*, std::size_t) { return std::size_t(0); }, [](const QString&) {}, &why))
        << why.toStdString();
    QTest::qWait(500);
    const qint64 pressNs = clock.nsecsElapsed();
    ASSERT_TRUE(talker.startTalking());
    QTRY_VERIFY_WITH_TIMEOUT(onsetNs >= 0, 10000);
    talker.stopTalking();
    listener.stopAudio();
    pace->stop();
    const double handedMs = double(onsetNs - pressNs) / 1e6;
    std::printf(
        "tone onset: first packet %.1f ms after the press, handed to the speakers after %.1f ms, about "
        "%.1f ms with their queue\n",
        double(firstPacketNs - pressNs) / 1e6, handedMs, handedMs + RoomVoice::kPlaybackBufferMs);
}

// The microphone in use is unplugged: the stream moves to the new default device, as every other program's
// does, keeps recording, and says which device it records from now.
TEST_F(SoundServerTest, AnUnpluggedMicrophoneHandsOverToTheDefault) {
    QByteArray sinkModule, micModule;
    ASSERT_TRUE(server.pactl({"load-module", "module-null-sink", "sink_name=usb_sink"}, &sinkModule));
    ASSERT_TRUE(server.pactl({"load-module", "module-sine", "sink=usb_sink", "frequency=880"}));
    ASSERT_TRUE(server.pactl({"load-module", "module-remap-source", "source_name=usb_mic",
                              "master=usb_sink.monitor", "channels=1", "channel_map=mono",
                              "master_channel_map=left", "source_properties=device.description=USB-Headset"},
                             &micModule));
    ASSERT_TRUE(server.pactl({"set-default-source", "usb_mic"}));

    std::atomic<qint64> samples{0};
    auto capture = createSoundServerCapture(20);
    QStringList moves;
    std::mutex movesLock;
    capture->setDeviceChangeHandler([&](const QString& device) {
        std::lock_guard lock(movesLock);
        moves << device;
    });
    QString why;
    ASSERT_TRUE(capture->start(
        8000, [&](const std::int16_t*, std::size_t n) { samples += qint64(n); }, [](const QString&) {}, &why))
        << why.toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(samples > 4000, 10000);

    ASSERT_TRUE(server.pactl({"unload-module", QString::fromLatin1(micModule)}));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::lock_guard lock(movesLock);
            return !moves.isEmpty();
        }(),
        10000);
    {
        std::lock_guard lock(movesLock);
        EXPECT_FALSE(moves.first().isEmpty());
        EXPECT_NE(moves.first(), "USB-Headset");
    }
    const qint64 before = samples;
    QTRY_VERIFY_WITH_TIMEOUT(samples > before + 4000, 10000);
    EXPECT_TRUE(capture->isStarted());
    capture->stop();
}

} // namespace
