// Voicemail audio: wave files of the two recording formats, the recorder that writes both at once (on a
// capture device the test pushes samples into, and on the test sound server), and the wave file player.
#include "Signals.h"
#include "TestDevices.h"
#include "voice/Codec.h"
#include "voice/VoicemailRecorder.h"
#include "voice/WaveFile.h"
#include "voice/WaveFilePlayer.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace korvex::voice;
using namespace korvex::voice::test;

namespace {

const QString dataDir = QStringLiteral(KORVEX_DATA_DIR);

bool soundServer() {
    return !qEnvironmentVariableIsEmpty("PULSE_SERVER");
}
#define REQUIRE_SOUND_SERVER()                                                                               \
    if (!soundServer())                                                                                      \
    GTEST_SKIP() << "no sound server (PULSE_SERVER unset: scripts/services/pulseaudio.sh did not start one)"

WaveFormat format(const char* name) {
    const auto f = loadCodecFormat(dataDir, name);
    EXPECT_TRUE(f) << name;
    return f.value_or(WaveFormat{});
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Decodes the data of a wave file with our decoder of its format.
Pcm decodeFile(const QString& path, int* rate = nullptr) {
    QString why;
    const auto info = readWaveFileInfo(path, &why);
    EXPECT_TRUE(info) << why.toStdString();
    if (!info) return {};
    auto decoder = createDecoder(info->format);
    EXPECT_TRUE(decoder);
    if (!decoder) return {};
    const QByteArray data = readAll(path).mid(info->dataOffset, info->dataBytes);
    Pcm out;
    decoder->decode(data.constData(), std::size_t(data.size()), out);
    if (rate) *rate = int(info->format.samplesPerSec);
    return out;
}

// The share of 440 Hz in the middle of a decoded recording (the edges hold codec delay and fade).
double share440(const Pcm& s, int rate) {
    if (s.size() < 4) return 0;
    return toneShare(Pcm(s.begin() + std::ptrdiff_t(s.size() / 4), s.end() - std::ptrdiff_t(s.size() / 4)),
                     rate, 440);
}

// ---- wave files

TEST(WaveFile, EncodedAudioIsWrittenAndReadBackInBothRecordingFormats) {
    QTemporaryDir dir;
    for (const char* name : {"GSM1", "MP3_56_24000S"}) {
        SCOPED_TRACE(name);
        const WaveFormat f = format(name);
        auto encoder = createEncoder(f);
        ASSERT_TRUE(encoder);
        const Pcm tone = makeTone(int(f.samplesPerSec), 440, 1.5);
        QByteArray encoded;
        encoder->encode(tone.data(), tone.size(), encoded);
        encoder->flush(encoded);

        const QString path = dir.filePath(QString::fromLatin1(name) + ".wav");
        WaveFileWriter w;
        QString why;
        ASSERT_TRUE(w.open(path, f, &why)) << why.toStdString();
        w.write(encoded.left(101)); // odd pieces: the pad byte comes only at the end
        w.write(encoded.mid(101));
        w.addSampleFrames(qint64(tone.size()));
        ASSERT_TRUE(w.close(&why)) << why.toStdString();

        const QByteArray bytes = readAll(path);
        const auto info = parseWaveFileInfo(bytes, &why);
        ASSERT_TRUE(info) << why.toStdString();
        EXPECT_EQ(info->format, f); // the block as it stands, extra bytes included
        EXPECT_EQ(info->dataBytes, encoded.size());
        EXPECT_EQ(bytes.mid(info->dataOffset, info->dataBytes), encoded);
        EXPECT_EQ(info->sampleFrames, qint64(tone.size()));
        EXPECT_EQ(info->durationMs, 1500);
        // The RIFF size covers the whole file, the pad byte of an odd data chunk included.
        EXPECT_EQ(bytes.size() % 2, 0);
        EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(bytes.size() - 8));
        EXPECT_TRUE(bytes.contains("fact"));
        EXPECT_GT(share440(decodeFile(path), int(f.samplesPerSec)), 0.8);
    }
}

QByteArray chunk(const QByteArray& id, const QByteArray& body, qint64 size = -1) {
    QByteArray b = id;
    uchar raw[4];
    qToLittleEndian<quint32>(quint32(size < 0 ? body.size() : size), raw);
    b.append(reinterpret_cast<const char*>(raw), 4);
    b.append(body);
    if (body.size() % 2) b.append('\0');
    return b;
}
QByteArray riff(const QByteArray& chunks) {
    return chunk("RIFF", "WAVE" + chunks);
}
QByteArray pcmFormat16() {
    // The PCM form without the extra-size word: 8 kHz mono 16-bit.
    WaveFormat f{kWaveFormatPcm, 1, 8000, 16000, 2, 16, {}};
    return serializeWaveFormat(f).left(16);
}

TEST(WaveFile, ReaderTakesWhatIsUsableAndRefusesTheRest) {
    const QByteArray gsm = serializeWaveFormat(format("GSM1"));
    const QByteArray blocks(650, 'x'); // ten GSM blocks: 3200 samples, 400 ms
    struct Case {
        const char* what;
        QByteArray bytes;
        bool ok;
        qint64 dataBytes = 0;
        qint64 durationMs = 0;
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"not RIFF", "RIFX" + riff(chunk("fmt ", gsm) + chunk("data", blocks)).mid(4), false},
        {"not WAVE", chunk("RIFF", "AVI " + chunk("fmt ", gsm) + chunk("data", blocks)), false},
        {"no format", riff(chunk("data", blocks)), false},
        {"no data", riff(chunk("fmt ", gsm)), false},
        {"format of 12 bytes", riff(chunk("fmt ", gsm.left(12)) + chunk("data", blocks)), false},
        {"extra bytes past the chunk", riff(chunk("fmt ", gsm.left(19)) + chunk("data", blocks)), false},
        {"format without channels",
         riff(chunk("fmt ", QByteArray(gsm).replace(2, 1, "\0", 1)) + chunk("data", blocks)), false},
        {"format chunk past the end", riff(chunk("fmt ", {}, 4000)), false},
        {"GSM without fact: timed by its byte rate", riff(chunk("fmt ", gsm) + chunk("data", blocks)), true,
         650, 400},
        {"fact gives the frames",
         riff(chunk("fmt ", gsm) + chunk("fact", "\x80\x0c\0\0") + chunk("data", blocks)), true, 650, 400},
        {"PCM with a 16-byte format, after a LIST chunk of odd size",
         riff(chunk("LIST", "abc") + chunk("fmt ", pcmFormat16()) + chunk("data", QByteArray(8000, '\0'))),
         true, 8000, 500},
        // A file cut short while recording: the sizes were never written; the data is what is there.
        {"unfinished sizes",
         riff(chunk("fmt ", gsm) + chunk("fact", "\xff\xff\xff\xff") + chunk("data", blocks, 0xFFFFFFFF)),
         true, 650, 400},
        {"data size past the end is cut", riff(chunk("fmt ", gsm) + chunk("data", blocks, 100000)), true, 650,
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        const auto info = parseWaveFileInfo(c.bytes, &why);
        ASSERT_EQ(bool(info), c.ok) << why.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(why.isEmpty());
            continue;
        }
        EXPECT_EQ(info->dataBytes, c.dataBytes);
        EXPECT_EQ(info->durationMs, c.durationMs);
        const QByteArray data = c.bytes.mid(info->dataOffset, info->dataBytes);
        EXPECT_EQ(data, data.startsWith('x') ? blocks : QByteArray(8000, '\0'));
    }
}

// ---- the recorder, on a device the test pushes samples into

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto device = std::make_unique<PushCapture>();
        capture = device.get();
        recorder = std::make_unique<VoicemailRecorder>(dataDir, std::move(device));
        QString why;
        ASSERT_TRUE(recorder->setFormats("MP3_56_24000S", "GSM1", &why)) << why.toStdString();
        high = dir.filePath("msghi1.wav");
        low = dir.filePath("msglo1.wav");
    }
    QTemporaryDir dir;
    PushCapture* capture = nullptr;
    std::unique_ptr<VoicemailRecorder> recorder;
    QString high, low;
};

TEST_F(RecorderTest, BothQualitiesAreWrittenFromTheSameBuffersAtTheHighQualityRate) {
    QString why;
    ASSERT_TRUE(recorder->startMonitoring(&why)) << why.toStdString();
    EXPECT_EQ(capture->rate(), 24000);
    // Monitoring moves the meter but writes nothing.
    capture->pushTone(0.5);
    EXPECT_GT(recorder->level(), 0.2);
    EXPECT_FALSE(QFile::exists(high));
    EXPECT_EQ(recorder->recordedMs(), 0);

    ASSERT_TRUE(recorder->startRecording(high, low, &why)) << why.toStdString();
    EXPECT_EQ(capture->starts(), 1); // the running device goes on
    capture->pushTone(2.0);
    EXPECT_EQ(recorder->recordedMs(), 2000);
    recorder->stop();
    EXPECT_FALSE(recorder->recording());
    EXPECT_FALSE(capture->isStarted());

    for (const auto& [path, name, rate] :
         {std::tuple{high, "MP3_56_24000S", 24000}, std::tuple{low, "GSM1", 8000}}) {
        SCOPED_TRACE(name);
        const auto info = readWaveFileInfo(path, &why);
        ASSERT_TRUE(info) << why.toStdString();
        EXPECT_EQ(info->format, format(name));
        EXPECT_NEAR(double(info->durationMs), 2000, 5);
        int decodedRate = 0;
        const Pcm decoded = decodeFile(path, &decodedRate);
        EXPECT_EQ(decodedRate, rate);
        // The last blocks were flushed at stop: at least the whole two seconds decode.
        EXPECT_GE(decoded.size(), std::size_t(rate * 2));
        EXPECT_GT(share440(decoded, rate), 0.8);
    }
}

TEST_F(RecorderTest, TheLimitEndsARecordingFourMinutesAfterItsStart) {
    QSignalSpy limit(recorder.get(), &VoicemailRecorder::limitReached);
    QString why;
    ASSERT_TRUE(recorder->startMonitoring(&why));
    // The device ran long before recording started: that time does not count.
    capture->pushTone(30);
    ASSERT_TRUE(recorder->startRecording(high, low, &why)) << why.toStdString();
    capture->pushTone(239.9);
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder->recording());
    EXPECT_EQ(limit.size(), 0);
    capture->pushTone(5); // what comes after four minutes is not written
    QCoreApplication::processEvents();
    EXPECT_EQ(limit.size(), 1);
    EXPECT_FALSE(recorder->recording());
    EXPECT_FALSE(capture->isStarted());
    const auto info = readWaveFileInfo(high, &why);
    ASSERT_TRUE(info) << why.toStdString();
    EXPECT_EQ(info->sampleFrames, 24000 * 240);
    EXPECT_EQ(info->durationMs, VoicemailRecorder::kLimitMs);
    const auto lowInfo = readWaveFileInfo(low, &why);
    ASSERT_TRUE(lowInfo) << why.toStdString();
    EXPECT_NEAR(double(lowInfo->durationMs), 240000, 30);

    // A second recording starts the device again and has its own four minutes.
    ASSERT_TRUE(recorder->startRecording(high, low, &why));
    EXPECT_EQ(capture->starts(), 2);
    capture->pushTone(1);
    EXPECT_EQ(recorder->recordedMs(), 1000);
    recorder->stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(limit.size(), 1);
    EXPECT_NEAR(double(readWaveFileInfo(high, nullptr)->durationMs), 1000, 5);
}

TEST_F(RecorderTest, NewFormatsRestartARunningDeviceAtTheirRate) {
    QString why;
    ASSERT_TRUE(recorder->startMonitoring(&why));
    ASSERT_TRUE(recorder->setFormats("GSM1", "GSM1", &why)) << why.toStdString();
    EXPECT_TRUE(recorder->monitoring());
    EXPECT_EQ(capture->starts(), 2);
    EXPECT_EQ(capture->rate(), 8000);
    ASSERT_TRUE(recorder->startRecording(high, low, &why));
    capture->pushTone(1.0);
    recorder->stop();
    EXPECT_EQ(readWaveFileInfo(high, nullptr)->format, format("GSM1"));
    EXPECT_EQ(readWaveFileInfo(high, nullptr)->durationMs, 1000);
}

TEST_F(RecorderTest, FailuresAreReportedNotRecorded) {
    QString why;
    EXPECT_FALSE(recorder->setFormats("MP3_56_24000S", "NOSUCH", &why));
    EXPECT_TRUE(why.contains("NOSUCH")) << why.toStdString();
    // The formats set before stay.
    EXPECT_FALSE(recorder->startRecording(dir.filePath("no/such/folder/hi.wav"), low, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(recorder->recording());
    EXPECT_FALSE(capture->isStarted());

    auto refusing = std::make_shared<DeviceScript>();
    refusing->refuse = true;
    VoicemailRecorder noDevice(dataDir, std::make_unique<ScriptedCapture>(refusing));
    ASSERT_TRUE(noDevice.setFormats("MP3_56_24000S", "GSM1", &why));
    why.clear();
    EXPECT_FALSE(noDevice.startRecording(high, low, &why));
    EXPECT_EQ(why, "device busy");
    EXPECT_FALSE(noDevice.recording());
    // The take it began is thrown away; no file of a take is left.
    EXPECT_FALSE(QFile::exists(high));
    EXPECT_FALSE(QFile::exists(VoicemailRecorder::partPath(high)));
    EXPECT_FALSE(QFile::exists(VoicemailRecorder::partPath(low)));
}

// ---- the player

QString writeToneFile(const QTemporaryDir& dir, const char* codec, double seconds) {
    const WaveFormat f = format(codec);
    auto encoder = createEncoder(f);
    const Pcm tone = makeTone(int(f.samplesPerSec), 440, seconds);
    QByteArray encoded;
    encoder->encode(tone.data(), tone.size(), encoded);
    encoder->flush(encoded);
    const QString path = dir.filePath(QString::fromLatin1(codec) + "-tone.wav");
    WaveFileWriter w;
    EXPECT_TRUE(w.open(path, f, nullptr));
    w.write(encoded);
    w.addSampleFrames(qint64(tone.size()));
    EXPECT_TRUE(w.close(nullptr));
    return path;
}

TEST(WaveFilePlayer, OpenAndPlayAreRefusedWithAReason) {
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.wav");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF\x10\0\0\0WAVEjunkjunk", 20);
    f.close();
    auto script = std::make_shared<DeviceScript>();
    WaveFilePlayer player(std::make_unique<ScriptedPlayback>(script));
    QString why;
    EXPECT_FALSE(player.open(junk, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(player.open(dir.filePath("missing.wav"), &why));
    EXPECT_EQ(player.lengthMs(), 0);
    why.clear();
    EXPECT_FALSE(player.play(0, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(script->starts, 0);

    ASSERT_TRUE(player.open(writeToneFile(dir, "GSM1", 1.0), &why)) << why.toStdString();
    script->refuse = true;
    EXPECT_FALSE(player.play(0, &why));
    EXPECT_EQ(why, "device busy");
    EXPECT_FALSE(player.playing());
}

// Plays into the test server's sink through the real device, tapped as it goes.
TEST(WaveFilePlayer, PlaysAFileIntoTheSinkFromAPositionAndReportsTheEnd) {
    REQUIRE_SOUND_SERVER();
    QTemporaryDir dir;
    for (const char* codec : {"MP3_56_24000S", "GSM1"}) {
        SCOPED_TRACE(codec);
        const int rate = int(format(codec).samplesPerSec);
        auto recording = std::make_shared<Recording>();
        WaveFilePlayer player(std::make_unique<RecordingPlayback>(createSoundServerPlayback(), recording));
        QSignalSpy finished(&player, &WaveFilePlayer::finished);
        QString why;
        ASSERT_TRUE(player.open(writeToneFile(dir, codec, 2.0), &why)) << why.toStdString();
        EXPECT_NEAR(double(player.lengthMs()), 2000, 100);

        ASSERT_TRUE(player.play(1000, &why)) << why.toStdString();
        EXPECT_TRUE(player.playing());
        EXPECT_GE(player.positionMs(), 1000);
        ASSERT_TRUE(finished.wait(6000));
        EXPECT_FALSE(player.playing());
        EXPECT_EQ(player.positionMs(), player.lengthMs());
        // From the middle on: about one second of the tone reached the device.
        const Pcm played = recording->samples();
        EXPECT_NEAR(double(played.size()) / rate, double(player.lengthMs() - 1000) / 1000, 0.05);
        EXPECT_GT(share440(played, rate), 0.8);

        // Stopping is not finishing; playing again starts from where it is asked to.
        ASSERT_TRUE(player.play(0, &why));
        QTest::qWait(200);
        player.stop();
        EXPECT_FALSE(player.playing());
        QTest::qWait(100);
        EXPECT_EQ(finished.size(), 1);
    }
}

// ---- on the test sound server: its microphone hears a 440 Hz tone

TEST(VoicemailRecorderDevice, RecordsTheMicrophoneIntoFilesAnIndependentReaderAccepts) {
    REQUIRE_SOUND_SERVER();
    QTemporaryDir dir;
    VoicemailRecorder recorder(dataDir, createSoundServerCapture());
    QSignalSpy errors(&recorder, &VoicemailRecorder::captureError);
    QString why;
    ASSERT_TRUE(recorder.setFormats("MP3_56_24000S", "GSM1", &why)) << why.toStdString();
    ASSERT_TRUE(recorder.startMonitoring(&why)) << why.toStdString();
    // The null sink's monitor starts with a long block before it delivers anything.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.level() > 0.05, 8000);
    const QString high = dir.filePath("msghi.wav"), low = dir.filePath("msglo.wav");
    ASSERT_TRUE(recorder.startRecording(high, low, &why)) << why.toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.recordedMs() >= 2000, 8000);
    recorder.stop();
    ASSERT_TRUE(errors.isEmpty()) << errors.first().at(0).toString().toStdString();

    for (const auto& [path, rate] : {std::pair{high, 24000}, std::pair{low, 8000}}) {
        int decodedRate = 0;
        const Pcm decoded = decodeFile(path, &decodedRate);
        EXPECT_EQ(decodedRate, rate);
        EXPECT_GE(decoded.size(), std::size_t(rate * 2));
        EXPECT_GT(share440(decoded, rate), 0.6) << path.toStdString();
    }

    // libsndfile reads the GSM file: its header (format, rate, channels, about two seconds of frames), and
    // decoded by it to PCM the tone is there.
    QProcess info;
    info.start(QStringLiteral("sndfile-info"), {low});
    if (!info.waitForStarted(5000)) GTEST_SKIP() << "sndfile-info is not installed (sndfile-programs)";
    ASSERT_TRUE(info.waitForFinished(10000));
    const QString out = QString::fromLocal8Bit(info.readAllStandardOutput());
    EXPECT_TRUE(out.contains("WAVE_FORMAT_GSM610")) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression("Sample Rate\\s*:\\s*8000"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression("Channels\\s*:\\s*1"))) << out.toStdString();
    const QRegularExpressionMatch frames = QRegularExpression("Frames\\s*:\\s*(\\d+)").match(out);
    ASSERT_TRUE(frames.hasMatch()) << out.toStdString();
    // At least the two seconds waited for; a loaded machine may deliver a buffer or two more before the stop.
    const double seconds = frames.captured(1).toDouble() / 8000;
    EXPECT_GE(seconds, 1.95) << out.toStdString();
    EXPECT_LE(seconds, 3.0) << out.toStdString();

    const QString pcm = dir.filePath("msglo-pcm.wav");
    ASSERT_EQ(QProcess::execute(QStringLiteral("sndfile-convert"), {QStringLiteral("-pcm16"), low, pcm}), 0);
    const auto converted = readWaveFileInfo(pcm, &why);
    ASSERT_TRUE(converted) << why.toStdString();
    ASSERT_EQ(converted->format.formatTag, kWaveFormatPcm);
    const QByteArray raw = readAll(pcm).mid(converted->dataOffset, converted->dataBytes);
    Pcm samples(std::size_t(raw.size() / 2));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(raw.constData() + 2 * i);
    EXPECT_NEAR(double(samples.size()) / 8000, 2.0, 0.1);
    EXPECT_GT(share440(samples, 8000), 0.6);
}

} // namespace
