/*
 * Tests the echo loopback without sound devices by pushing captured samples and pulling what it
 * would play. The helpers feed pads short input so playback is allowed to start, and pull reads in
 * pieces, checking that every pull returns the full count asked for. Each test sets a preset
 * before feeding, and its expected samples follow from the preset's gains and taps. The last tests
 * use scripted and real-time null devices to check starting, stopping and failure reporting.
 */
#include "voice/EchoLoopback.h"

#include "Signals.h"
#include "TestDevices.h"
#include "voice/ReverbPresets.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

using namespace korvex::voice;
using namespace korvex::voice::test;

namespace {

const QString dataDir = QStringLiteral(KORVEX_DATA_DIR);
constexpr int kRate = EchoLoopback::kSampleRate;

// Loads a preset from the data directory. If the preset is missing, it records a failure and
// returns a default preset so the test can still run.
ReverbPreset shippedPreset(const char* name) {
    const auto p = ReverbPresetFile(ReverbPresetFile::pathIn(dataDir)).load(name);
    EXPECT_TRUE(p) << name;
    return p.value_or(ReverbPreset{});
}

// No taps, unity gains: the effect passes the sound as it is.
ReverbPreset straightThrough() {
    ReverbPreset p;
    p.inputGain = 100;
    p.outputGain = 100;
    return p;
}

// Every pull must deliver the whole piece asked for, even when little was captured, so the
// loopback fills the rest with processed silence. Passing an odd piece size makes the output span
// several pulls.
std::vector<std::int16_t> pull(EchoLoopback& loop, std::size_t n, std::size_t piece = 1000) {
    std::vector<std::int16_t> out(n);
    for (std::size_t at = 0; at < n; at += piece)
        EXPECT_EQ(loop.pullPlayback(out.data() + at, std::min(piece, n - at)), std::min(piece, n - at));
    return out;
}

// Pushes the samples and, when they are fewer than playback waits for, silence after them.
void feed(EchoLoopback& loop, std::vector<std::int16_t> samples) {
    // Pads input to kPrimeFrames with zeros, since playback stays silent until that many frames
    // are buffered.
    if (samples.size() < EchoLoopback::kPrimeFrames) samples.resize(EchoLoopback::kPrimeFrames, 0);
    loop.pushCaptured(samples.data(), samples.size());
}

std::size_t samplesOf(int ms) {
    // Widened to 64 bits before multiplying. For example, 150 ms at 44100 Hz gives 150 × 44100 /
    // 1000 = 6615 samples.
    return std::size_t(std::int64_t(ms) * kRate / 1000);
}

TEST(EchoLoopback, AnImpulseComesOutScaledByTheVolumeWithThePresetsEcho) {
    // "Simple Echo": input 80 %, one tap at 150 ms with 63 %. Volume 16384 is unity.
    struct Case {
        int volume;
        int dry;
        int echo;
    };
    // Worked values: at unity volume, 10000 × 0.8 = 8000 dry and 8000 × 0.63 = 5040 echo. Volume
    // 8192 halves both (4000, 2520), 32768 doubles them (16000, 10080), and 0 silences everything.
    const Case cases[] = {{16384, 8000, 5040}, {8192, 4000, 2520}, {32768, 16000, 10080}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        EchoLoopback loop(nullptr, nullptr);
        loop.setPreset(shippedPreset("Simple Echo"));
        loop.setVolume(c.volume);
        feed(loop, {10000});
        // Capture delivered less than 150 ms: the rest of every pull is silence run through the effect, so
        // the echo still sounds 150 ms later.
        const auto out = pull(loop, samplesOf(400), 777);
        EXPECT_EQ(out[0], c.dry);
        const std::size_t delay = samplesOf(150);
        EXPECT_EQ(out[delay], c.echo);
        // Only the impulse and its single echo may be non-zero, so the preset adds no feedback
        // repeats here.
        for (std::size_t i = 1; i < out.size(); ++i)
            if (i != delay) {
                ASSERT_EQ(out[i], 0) << i;
            }
    }
}

TEST(EchoLoopback, VolumeOutOfRangeIsClampedAndLoudSamplesClip) {
    EchoLoopback loop(nullptr, nullptr);
    loop.setPreset(straightThrough());
    // The clamped maximum volume doubles the sound. So 100 becomes 200, while 20000 and -20000
    // would become ±40000 and are clipped to the int16 limits.
    loop.setVolume(100000);
    EXPECT_EQ(loop.volume(), EchoLoopback::kMaxVolume);
    feed(loop, {20000, -20000, 100});
    EXPECT_EQ(pull(loop, 3), (std::vector<std::int16_t>{32767, -32768, 200}));
    loop.setVolume(-5);
    EXPECT_EQ(loop.volume(), 0);
}

TEST(EchoLoopback, LevelsChangeWithoutCuttingTheEchoesOff) {
    EchoLoopback loop(nullptr, nullptr);
    loop.setPreset(shippedPreset("Simple Echo"));
    // Replaces the preset's 80 % input gain, so 10000 comes out as 5000.
    loop.setInputGain(50);
    feed(loop, {10000});
    auto first = pull(loop, 100);
    EXPECT_EQ(first[0], 5000);
    // Halving the output while the echo is on its way: the delay line keeps it, at the new level.
    loop.setOutputGain(50);
    loop.setFeedBack(120); // beyond the effect's range: held at 99
    const auto rest = pull(loop, samplesOf(200));
    // The index is shifted back by 100 because the first pull already consumed 100 samples of the
    // 6615 delay.
    EXPECT_EQ(rest[samplesOf(150) - 100], 1575); // 10000 x 0.5 x 0.63 x 0.5
    const ReverbPreset p = loop.preset();
    EXPECT_EQ(p.inputGain, 50);
    EXPECT_EQ(p.outputGain, 50);
    EXPECT_EQ(p.feedBack, 99);
    EXPECT_EQ(p.taps, shippedPreset("Simple Echo").taps);
}

TEST(EchoLoopback, ClippingSetsTheOverflowOnceUntilCleared) {
    EchoLoopback loop(nullptr, nullptr);
    QSignalSpy spy(&loop, &EchoLoopback::overflowed);
    // With 10000 in, the output is 20000, which fits in int16. With 20000 in, the output would be
    // 40000, which clips.
    loop.setPreset(shippedPreset("Heavy Bass Boost")); // 0.8 x 2.5: twice the input
    const std::size_t n = EchoLoopback::kPrimeFrames;
    const std::vector<std::int16_t> quiet(n, 10000), loud(n, 20000);
    feed(loop, quiet);
    pull(loop, n);
    EXPECT_FALSE(loop.overflow());
    EXPECT_EQ(spy.size(), 0);
    feed(loop, loud);
    // Pieces of 100 make many separate pulls clip, yet only one overflowed signal must be emitted.
    pull(loop, n, 100);
    EXPECT_TRUE(loop.overflow());
    EXPECT_EQ(spy.size(), 1); // many clipped pulls, one announcement
    // After clearing, the next clipping both sets the flag again and emits a second signal.
    loop.clearOverflow();
    EXPECT_FALSE(loop.overflow());
    feed(loop, loud);
    pull(loop, n);
    EXPECT_TRUE(loop.overflow());
    EXPECT_EQ(spy.size(), 2);
}

TEST(EchoLoopback, PlaybackWaitsForTwoBuffersAtStartAndAfterRunningDry) {
    EchoLoopback loop(nullptr, nullptr);
    loop.setPreset(straightThrough());
    const std::size_t prime = EchoLoopback::kPrimeFrames;
    const std::vector<std::int16_t> ones(prime, 1);
    // One frame short of the prime level, so the pull plays silence and keeps the frames buffered.
    loop.pushCaptured(ones.data(), prime - 1);
    EXPECT_EQ(pull(loop, 100), std::vector<std::int16_t>(100, 0));
    EXPECT_EQ(loop.bufferedFrames(), prime - 1);
    loop.pushCaptured(ones.data(), 1);
    // Enough now: what waits is played, and the pull that finds the ring short ends in silence.
    auto out = pull(loop, prime + 50, prime + 50);
    EXPECT_EQ(std::count(out.begin(), out.end(), 1), std::ptrdiff_t(prime));
    EXPECT_EQ(out[prime - 1], 1);
    EXPECT_EQ(out[prime], 0);
    // Dry: a short delivery waits until two buffers are there again.
    loop.pushCaptured(ones.data(), 100);
    // 100 frames after running dry are below the prime level, so the pull is silent again. Once
    // 100 + prime frames are buffered, playback resumes.
    EXPECT_EQ(pull(loop, 50), std::vector<std::int16_t>(50, 0));
    loop.pushCaptured(ones.data(), prime);
    EXPECT_EQ(pull(loop, 50), std::vector<std::int16_t>(50, 1));
}

TEST(EchoLoopback, AFullRingBufferDropsTheOldestSound) {
    EchoLoopback loop(nullptr, nullptr);
    loop.setPreset(straightThrough());
    const std::size_t extra = 3000;
    std::vector<std::int16_t> ramp(EchoLoopback::kRingFrames + extra);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = std::int16_t(i % 30000);
    // In device-sized pieces, then once more than the whole ring at a time.
    for (std::size_t at = 0; at < ramp.size(); at += EchoLoopback::kBufferFrames)
        loop.pushCaptured(ramp.data() + at, std::min(EchoLoopback::kBufferFrames, ramp.size() - at));
    EXPECT_EQ(loop.bufferedFrames(), EchoLoopback::kRingFrames);
    auto out = pull(loop, 2);
    // The ring keeps only the newest kRingFrames frames, so the first 3000 pushed were dropped and
    // playback starts at ramp[3000].
    EXPECT_EQ(out[0], ramp[extra]);
    EXPECT_EQ(out[1], ramp[extra + 1]);

    // A single push larger than the ring also keeps only its last kRingFrames frames. So the front
    // is again ramp[extra] and the back is the ramp's last sample.
    loop.pushCaptured(ramp.data(), ramp.size());
    EXPECT_EQ(loop.bufferedFrames(), EchoLoopback::kRingFrames);
    out = pull(loop, EchoLoopback::kRingFrames, 4096);
    EXPECT_EQ(out.front(), ramp[extra]);
    EXPECT_EQ(out.back(), ramp.back());
    EXPECT_EQ(loop.bufferedFrames(), 0u);
}

TEST(EchoLoopback, SpectrumShowsThePlayedTone) {
    EchoLoopback loop(nullptr, nullptr);
    loop.setPreset(straightThrough());
    const auto silent = loop.spectrum();
    // A real transform of kSpectrumLength samples yields kSpectrumLength / 2 + 1 magnitude bins.
    ASSERT_EQ(silent.size(), std::size_t(EchoLoopback::kSpectrumLength / 2 + 1));
    for (float m : silent)
        EXPECT_EQ(m, 0.0f);

    // A half-scale tone on bin 20 (20 x 44100 / 256 Hz).
    const double hz = 20.0 * kRate / EchoLoopback::kSpectrumLength;
    const auto tone = makeTone(kRate, hz, 0.05, 16384);
    loop.pushCaptured(tone.data(), tone.size());
    pull(loop, tone.size());
    const auto mags = loop.spectrum();
    EXPECT_NEAR(mags[20], 0.5, 0.02);
    for (std::size_t k = 0; k < mags.size(); ++k)
        if (k < 18 || k > 22) {
            EXPECT_LT(mags[k], 0.005) << k;
        }
}

TEST(EchoLoopback, FullDuplexCheckAndStartNeedBothDevices) {
    struct Case {
        bool captureRefuses;
        bool playbackRefuses;
    };
    // All four combinations of capture and playback refusing are tried; the loopback works only
    // when neither refuses.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << c.captureRefuses << c.playbackRefuses);
        auto capture = std::make_shared<DeviceScript>();
        auto playback = std::make_shared<DeviceScript>();
        capture->refuse = c.captureRefuses;
        capture->reason = "no microphone";
        playback->refuse = c.playbackRefuses;
        playback->reason = "no speakers";
        EchoLoopback loop(std::make_unique<ScriptedCapture>(capture),
                          std::make_unique<ScriptedPlayback>(playback));
        const bool works = !c.captureRefuses && !c.playbackRefuses;
        QString why;
        EXPECT_EQ(loop.checkFullDuplex(&why), works);
        // The check leaves nothing open.
        EXPECT_FALSE(capture->started);
        EXPECT_FALSE(playback->started);
        // The reason text is empty exactly when both devices accepted.
        EXPECT_EQ(why.isEmpty(), works) << why.toStdString();

        why.clear();
        EXPECT_EQ(loop.start(&why), works);
        EXPECT_EQ(loop.running(), works);
        EXPECT_EQ(capture->started, works);
        EXPECT_EQ(playback->started, works);
        if (works) {
            // Capture must be opened at the loopback's fixed sample rate.
            EXPECT_EQ(capture->rate, EchoLoopback::kSampleRate);
            EXPECT_TRUE(loop.checkFullDuplex()); // while running: the devices are known to work
            loop.stop();
            EXPECT_FALSE(capture->started);
            EXPECT_FALSE(playback->started);
        } else {
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

TEST(EchoLoopback, ADeviceFailureStopsTheLoopback) {
    auto capture = std::make_shared<DeviceScript>();
    auto playback = std::make_shared<DeviceScript>();
    EchoLoopback loop(std::make_unique<ScriptedCapture>(capture),
                      std::make_unique<ScriptedPlayback>(playback));
    QSignalSpy failed(&loop, &EchoLoopback::deviceFailed);
    ASSERT_TRUE(loop.start());
    // A capture error reported while running must stop both devices and pass the same text on
    // through deviceFailed.
    capture->onError("the sound device stopped delivering data");
    // QTRY_COMPARE runs the event loop until the signal has been counted.
    QTRY_COMPARE(failed.size(), 1);
    EXPECT_EQ(failed.first().at(0).toString(), "the sound device stopped delivering data");
    EXPECT_FALSE(loop.running());
    EXPECT_FALSE(capture->started);
    EXPECT_FALSE(playback->started);
}

TEST(EchoLoopback, ErrorTextNamesStereoOnlyForAStereoDevice) {
    // One channel gives only the first sentence. Two channels add a line after "\n\r" naming
    // stereo as the limit.
    EXPECT_EQ(fullDuplexErrorText(1), "You need a \"Full-Duplex\" device to run app");
    EXPECT_EQ(fullDuplexErrorText(2), "You need a \"Full-Duplex\" device to run app\n\r"
                                      "Some older devices do not support Full-Duplex in stereo.");
}

// The null devices move sound in real time; an impulse put into the first captured buffer comes out with the
// echo 150 ms of played sound later.
TEST(EchoLoopback, RunsOnTheNullDevices) {
    bool impulseSent = false;
    auto recording = std::make_shared<Recording>();
    auto capture =
        std::make_unique<ChangedCapture>(createNullCapture(), [&](std::int16_t* pcm, std::size_t n) {
            // Puts 10000 into the first sample of the first non-empty captured buffer, once only.
            if (!impulseSent && n > 0) {
                pcm[0] = 10000;
                impulseSent = true;
            }
        });
    EchoLoopback loop(std::move(capture),
                      std::make_unique<RecordingPlayback>(createNullPlayback(), recording));
    loop.setPreset(shippedPreset("Simple Echo"));
    ASSERT_TRUE(loop.checkFullDuplex());
    ASSERT_TRUE(loop.start());
    const std::size_t delay = samplesOf(150);
    auto impulseAt = [&]() -> std::optional<std::size_t> {
        const auto played = recording->samples();
        for (std::size_t i = 0; i < played.size(); ++i)
            if (played[i] != 0) return i;
        return std::nullopt;
    };
    // Waits until playback has gone at least 10 samples past where the echo should appear, with a
    // 5 s limit because the null devices run in real time.
    QTRY_VERIFY_WITH_TIMEOUT(impulseAt() && recording->size() > *impulseAt() + delay + 10, 5000);
    loop.stop();
    const auto played = recording->samples();
    const std::size_t at = *impulseAt();
    // Same numbers as the direct test at unity volume: 10000 × 0.8 = 8000, then 8000 × 0.63 = 5040
    // one delay later.
    EXPECT_EQ(played[at], 8000);
    EXPECT_EQ(played[at + delay], 5040);
    const std::size_t sizeAtStop = recording->size();
    // After stop, 100 ms of event processing must add no samples to the recording.
    QTest::qWait(100);
    EXPECT_EQ(recording->size(), sizeAtStop); // stopped: nothing is pulled any more
}

} // namespace
