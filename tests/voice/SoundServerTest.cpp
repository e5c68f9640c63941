// The sound devices against a sound server of the test's own: killed and started again, and with a
// microphone that is unplugged while it records.
#include "PrivateSoundServer.h"
#include "Signals.h"
#include "TestDevices.h"
#include "net/MediaPackets.h"
#include "voice/VoiceEngine.h"

#include <QCoreApplication>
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
