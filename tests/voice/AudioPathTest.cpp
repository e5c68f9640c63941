// Where no sound server answers: voice falls back to Qt Multimedia or to the silent devices, still records
// and plays, and says which it uses. The program's own environment points the sound server's client at a
// socket nobody listens on, so a desktop's or the test services' server is never found.
#include "net/MediaPackets.h"
#include "voice/AudioDevice.h"
#include "voice/RoomVoice.h"
#include "voice/VoiceEngine.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace korvex::voice;

namespace {

const QString dataDir = QStringLiteral(KORVEX_DATA_DIR);

class NoSoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_dir.filePath("nobody-listens")));
        qunsetenv("KORVEX_NO_SOUND");
    }
    QTemporaryDir m_dir;
};

TEST_F(NoSoundServer, VoiceRecordsAndPlaysOnTheFallbackAndSaysWhich) {
    EXPECT_FALSE(soundServerAnswers(500));
    const AudioPath path = chooseAudioPath();
    ASSERT_NE(path, AudioPath::SoundServer);
    AudioDevices devices = devicesFor(path, RoomVoice::kCaptureBufferMs, RoomVoice::kPlaybackBufferMs);
    ASSERT_TRUE(devices.capture && devices.playback);
    const QString text = describeAudioPath(devices);
    EXPECT_TRUE(text.startsWith("No sound server answers")) << text.toStdString();
    EXPECT_TRUE(text.contains(path == AudioPath::QtMultimedia ? "Qt Multimedia" : "silent devices"))
        << text.toStdString();

    // A talk from the fallback's microphone reaches a listener who plays it on the fallback's speakers.
    AudioDevices other = devicesFor(path, RoomVoice::kCaptureBufferMs, RoomVoice::kPlaybackBufferMs);
    const auto demo = [](const QByteArray&) { return 35; };
    VoiceEngine talker(VoiceSettings{dataDir, true, demo}, std::move(devices.capture), nullptr);
    VoiceEngine listener(VoiceSettings{dataDir, true, demo}, nullptr, std::move(other.playback));
    talker.applyRoomCodec("GSM1");
    listener.applyRoomCodec("GSM1");
    talker.setSoundConnected(true);
    QObject::connect(&talker, &VoiceEngine::packetReady, &listener,
                     [&](const QByteArray& p) { listener.receiveFrame(p); });
    ASSERT_TRUE(talker.startTalking());
    QTRY_VERIFY_WITH_TIMEOUT(listener.playbackStarted(), 10000);
    talker.stopTalking();
    // The speakers pull what was received until nothing is left.
    QTRY_COMPARE_WITH_TIMEOUT(listener.receivedBytes(), qsizetype(0), 10000);
    listener.stopAudio();
}

TEST_F(NoSoundServer, AskedForSilenceTheSilentDevicesSaySo) {
    qputenv("KORVEX_NO_SOUND", "1");
    EXPECT_EQ(chooseAudioPath(), AudioPath::Silent);
    const QString text = describeAudioPath(devicesFor(AudioPath::Silent, 10, 20));
    EXPECT_EQ(text, "Voice records and plays through silent devices (KORVEX_NO_SOUND).");
    qunsetenv("KORVEX_NO_SOUND");
    // A test's own devices say nothing.
    EXPECT_EQ(describeAudioPath(AudioDevices{}), QString());
}

} // namespace
