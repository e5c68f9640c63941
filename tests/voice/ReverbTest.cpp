/*
 * Tests the reverb effect and its preset file. The impulse tests send one impulse through a Reverb
 * set up from a shipped preset and compare every nonzero output sample, giving each echo's
 * position and amplitude. The file tests check that the built-in default text matches the shipped
 * data file byte for byte, and that listing, loading, saving and removing leave the other sections
 * untouched. The in-memory helpers are checked directly against line ends, blanks, case, duplicate
 * sections and unparsable values.
 */
#include "voice/ReverbPresets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvex::voice;

namespace {

// Every shippedPreset call and the byte comparison read from this directory, so the tests depend
// on the compile-time data path.
const QString dataDir = QStringLiteral(KORVEX_DATA_DIR);

std::vector<std::int16_t> impulseResponse(const ReverbPreset& preset, int rate, std::size_t length) {
    Reverb r(rate);
    r.setPreset(preset);
    r.setEnabled(true);
    std::vector<std::int16_t> s(length, 0);
    // The impulse is 10000 so that percent gains give whole numbers: an input gain of 80 % turns
    // it into 8000 before any tap.
    s[0] = 10000;
    // In odd pieces: the delay line must carry across calls.
    for (std::size_t at = 0; at < length; at += 333)
        r.process(s.data() + at, std::min<std::size_t>(333, length - at));
    return s;
}

// Pairs of index and value keep both where each echo lands and how loud it is in one comparable
// list.
std::vector<std::pair<std::size_t, int>> nonZero(const std::vector<std::int16_t>& s) {
    std::vector<std::pair<std::size_t, int>> out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] != 0) out.emplace_back(i, s[i]);
    return out;
}

// A name that is not found records a failure but still returns a default preset, so the calling
// test keeps running.
ReverbPreset shippedPreset(const char* name) {
    ReverbPresetFile file(ReverbPresetFile::pathIn(dataDir));
    const auto p = file.load(name);
    EXPECT_TRUE(p) << name;
    return p.value_or(ReverbPreset{});
}

// The delay in samples is milliseconds times rate over 1000. For example, 150 ms at 16000 Hz gives
// 2400, and 8000 × 63 % gives 5040. "Bass Bost" gives 8000 + 60 % of 8000 = 12800.
TEST(Reverb, ImpulseResponseHasTheTapsAtTheirDelaysAndSigns) {
    using Taps = std::vector<std::pair<std::size_t, int>>;
    // Input gain 80 %, output 100 %: the dry impulse comes out as 8000.
    // "Simple Echo": 150 ms at 63 %, no feedback.
    EXPECT_EQ(nonZero(impulseResponse(shippedPreset("Simple Echo"), 16000, 8000)),
              (Taps{{0, 8000}, {2400, 5040}}));
    // "Long Echo": 350 ms at -50 % with 50 % feedback: -4000, then the fed-back -2000 through the tap again.
    EXPECT_EQ(nonZero(impulseResponse(shippedPreset("Reverb.Long Echo"), 8000, 8000)),
              (Taps{{0, 8000}, {2800, -4000}, {5600, 1000}}));
    // "Bass Bost": a tap without delay adds 60 % of the dry signal at once.
    EXPECT_EQ(nonZero(impulseResponse(shippedPreset("Bass Bost"), 8000, 1000)), (Taps{{0, 12800}}));
    // "Distance Echo" at 8 kHz: taps at 160 and 300 ms, positive.
    const auto d = impulseResponse(shippedPreset("Distance Echo"), 8000, 2500);
    // At 8000 Hz, 160 ms is 1280 samples and 8000 × 30 % is 2400. The 300 ms tap is 2400 samples
    // and 8000 × 50 % is 4000. The zero at 1279 shows nothing arrives before the tap.
    EXPECT_EQ(d[1280], 2400);
    EXPECT_EQ(d[2400], 4000);
    EXPECT_EQ(d[1279], 0);
}

// While disabled the buffer passes unchanged even with a preset set. Once enabled, 1000 × 0.8 ×
// 2.5 = 2000, and 30000 saturates at 32767 instead of wrapping. takeOverflow reports the clip once
// and then clears it.
TEST(Reverb, DisabledPassesThroughAndClippingIsReported) {
    Reverb r(8000);
    r.setPreset(shippedPreset("Heavy Bass Boost"));
    std::vector<std::int16_t> s = {1000, -1000, 30000};
    r.process(s.data(), s.size());
    EXPECT_EQ(s, (std::vector<std::int16_t>{1000, -1000, 30000}));
    r.setEnabled(true);
    r.process(s.data(), s.size());
    EXPECT_EQ(s[0], 2000); // 0.8 x 2.5
    EXPECT_EQ(s[2], 32767);
    EXPECT_TRUE(r.takeOverflow());
    EXPECT_FALSE(r.takeOverflow());
}

// With 99 % feedback and two full-gain taps 10 and 11 ms apart, ten seconds of constant input
// build up until the output is held at the 16-bit maximum.
TEST(Reverb, StrongFeedbackStaysBounded) {
    ReverbPreset p = shippedPreset("Hall Reverb Big");
    p.feedBack = 99;
    p.taps = {{10, 100}, {11, 100}};
    Reverb r(8000);
    r.setPreset(p);
    r.setEnabled(true);
    std::vector<std::int16_t> s(80000, 20000);
    r.process(s.data(), s.size());
    EXPECT_TRUE(r.takeOverflow());
    EXPECT_EQ(s.back(), 32767);
}

TEST(ReverbPresets, DefaultsAreTheShippedFileByteForByte) {
    QFile shipped(ReverbPresetFile::pathIn(dataDir));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReverbPresetFile::defaultContents(), shipped.readAll());

    // An empty temporary directory proves that a missing file reads as no presets, before
    // writeDefaults creates it.
    QTemporaryDir dir;
    ReverbPresetFile file(ReverbPresetFile::pathIn(dir.path()));
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(file.list().isEmpty());
    EXPECT_FALSE(file.load("Distance Echo"));
    ASSERT_TRUE(file.writeDefaults());
    QFile written(file.path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), ReverbPresetFile::defaultContents());

    const QList<QByteArray> names = file.list();
    ASSERT_EQ(names.size(), 24);
    EXPECT_EQ(names.first(), "Distance Echo");
    EXPECT_EQ(names[14], "FeedBack Overload");
    EXPECT_EQ(names.last(), "Big Room");
}

TEST(ReverbPresets, ParticularLinesOfTheDefaults) {
    const QByteArray text = ReverbPresetFile::defaultContents();
    EXPECT_TRUE(text.startsWith("[Reverb.Distance Echo]\r\nMaxDelay=1000\r\nInputGain=80\r\nInputPan=0\r\n"
                                "OutputGain=100\r\nFeedBack=75\r\nFilter=0\r\nDelay0=160\r\nGain0=30\r\n"
                                "Delay1=300\r\nGain1=50\r\n\r\n[Reverb.Air Duct Reverb]\r\n"));
    // "InputPan=01" with its leading zero is read as 1, as checked near the end of this test.
    EXPECT_TRUE(text.contains("[Reverb.Hagel]\r\nMaxDelay=1000\r\nInputGain=80\r\nInputPan=01\r\n"));
    EXPECT_TRUE(text.contains("Gain0=39\r\nDelay1=150\r\nDelay2=200\r\n"))
        << "tap 1 of FeedBack Overload has no gain";
    EXPECT_TRUE(text.endsWith("Delay5=170\r\nGain5=31\r\n"));
    // The 24 sections are separated by 23 blank lines, and the text ends with a single CR LF.
    EXPECT_EQ(text.count("\r\n\r\n"), 23);

    const ReverbPreset overload = shippedPreset("FeedBack Overload");
    ASSERT_EQ(overload.taps.size(), 4u);
    EXPECT_EQ(overload.taps[1], (ReverbTap{150, 0}));
    EXPECT_EQ(overload.feedBack, 78);
    EXPECT_EQ(shippedPreset("Hagel").inputPan, 1);
}

TEST(ReverbPresets, SaveOverwriteAndDeleteKeepTheOtherSections) {
    QTemporaryDir dir;
    ReverbPresetFile file(ReverbPresetFile::pathIn(dir.path()));
    ASSERT_TRUE(file.writeDefaults());
    ReverbPreset mine;
    mine.inputGain = 55;
    mine.feedBack = -20;
    mine.taps = {{30, -40}, {60, 25}};
    ASSERT_TRUE(file.save("Mine", mine));
    EXPECT_EQ(file.list().size(), 25);
    EXPECT_EQ(file.list().last(), "Mine");
    // Lookup ignores letter case and an optional "Reverb." prefix. A new name is appended as the
    // last section.
    EXPECT_EQ(file.load("reverb.mine"), mine) << "prefix and case do not matter";

    // Overwriting a preset in the middle keeps everything around it byte for byte.
    ReverbPreset echo;
    echo.taps = {{200, 10}};
    ASSERT_TRUE(file.save("Reverb.Simple Echo", echo));
    EXPECT_EQ(file.load("Simple Echo"), echo);
    EXPECT_EQ(file.load("Long Echo"), shippedPreset("Long Echo"));
    EXPECT_EQ(file.list().size(), 25);

    ASSERT_TRUE(file.remove("Simple Echo"));
    ASSERT_TRUE(file.remove("Reverb.Mine"));
    EXPECT_FALSE(file.load("Simple Echo"));
    QList<QByteArray> expected = ReverbPresetFile(ReverbPresetFile::pathIn(dataDir)).list();
    expected.removeAll("Simple Echo");
    EXPECT_EQ(file.list(), expected);
    // Deleting the defaults' own section leaves the rest as the defaults wrote them.
    QFile f(file.path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray withoutSimple = ReverbPresetFile::defaultContents();
    // The expected text cuts from the Simple Echo header up to the Long Echo header, because in
    // the defaults Simple Echo comes directly before Long Echo.
    const qsizetype at = withoutSimple.indexOf("[Reverb.Simple Echo]");
    withoutSimple.remove(at, withoutSimple.indexOf("[Reverb.Long Echo]") - at);
    EXPECT_EQ(f.readAll(), withoutSimple);
    // Removing a name that is absent still reports success.
    EXPECT_TRUE(file.remove("Not There"));
}

TEST(ReverbPresets, OddValuesFallBackToDefaults) {
    // Unparsable or empty numbers keep the defaults, spaces around "=" are accepted, and an
    // unparsable gain becomes 0. Taps stop at the missing Delay1, so Delay2 is ignored.
    const ReverbPreset p = ReverbPresetFile::parseSection(
        {"MaxDelay=abc", "InputGain = 50", "FeedBack=", "Delay0=20", "Gain0=x", "Delay2=40", "junk line"});
    EXPECT_EQ(p.maxDelay, 1000);
    EXPECT_EQ(p.inputGain, 50);
    EXPECT_EQ(p.feedBack, 0);
    ASSERT_EQ(p.taps.size(), 1u) << "taps end at the first missing index";
    EXPECT_EQ(p.taps[0], (ReverbTap{20, 0}));
}

TEST(ReverbPresets, TextInMemoryReadsAsTheFileDoes) {
    // Line ends as other editors leave them, blanks around names, a duplicate section (the first one counts)
    // and section lines without the prefix, which are not presets.
    struct Case {
        const char* what;
        QByteArray text;
        QList<QByteArray> names;
        int echoGain; // Gain0 of "Echo", -1: not found
    };
    const Case cases[] = {
        {"CR LF", "[Reverb.Echo]\r\nDelay0=10\r\nGain0=40\r\n", {"Echo"}, 40},
        {"LF only, no last line end", "[Reverb.Echo]\nDelay0=10\nGain0=41", {"Echo"}, 41},
        {"blanks and case", "  [ reverb.ECHO ]  \r\n Delay0 = 10\r\nGAIN0=42\r\n", {"ECHO"}, 42},
        {"first of two",
         "[Reverb.Echo]\nDelay0=1\nGain0=43\n[Reverb.Echo]\nDelay0=1\nGain0=7\n",
         {"Echo", "Echo"},
         43},
        {"ends at the next section", "[Reverb.Echo]\nDelay0=1\n[Other]\nGain0=9\n", {"Echo"}, 0},
        {"not presets", "[Echo]\nDelay0=1\n[Reverb.]\n\r\n", {}, -1},
        {"empty", "", {}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReverbPresetFile::listIn(c.text), c.names) << c.what;
        const auto echo = ReverbPresetFile::loadFrom(c.text, "Echo");
        // No preset maps to -1 and a preset without taps maps to 0, which lets each case state its
        // expectation as one number.
        EXPECT_EQ(echo ? (echo->taps.empty() ? 0 : echo->taps[0].gainPercent) : -1, c.echoGain) << c.what;
    }
    // Saving and deleting rewrite the text with CR LF line ends and leave nothing to write when absent.
    const QByteArray saved = ReverbPresetFile::saveInto("[Reverb.A]\nDelay0=5", "B", ReverbPreset{});
    EXPECT_TRUE(saved.startsWith("[Reverb.A]\r\nDelay0=5\r\n\r\n[Reverb.B]\r\nMaxDelay=1000\r\n"));
    EXPECT_EQ(ReverbPresetFile::deleteFrom(saved, "b"), QByteArray("[Reverb.A]\r\nDelay0=5\r\n"));
    // An absent name yields an empty result, so there is nothing to write.
    EXPECT_FALSE(ReverbPresetFile::deleteFrom(saved, "C"));
}

} // namespace
