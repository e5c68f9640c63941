// The listener's start margin: late packets on the manual clock, underruns counted, the margin grown by one
// packet when they repeat and shrunk after a quiet minute.
#include "Signals.h"
#include "net/Clock.h"
#include "net/MediaPackets.h"
#include "voice/VoiceEngine.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace korvex::voice;
using namespace korvex::voice::test;
using korvex::net::Clock;
using korvex::net::ManualClock;

namespace {

const QString dataDir = QStringLiteral(KORVEX_DATA_DIR);
const auto demoPrebuffer = [](const QByteArray&) { return 35; };

// The "GSM1" packets of a talk of `seconds`, low latency: one 65-byte block, 40 ms, each.
QList<QByteArray> gsmPackets(double seconds) {
    VoiceEngine talker(VoiceSettings{dataDir, true, demoPrebuffer}, nullptr, nullptr);
    QSignalSpy sent(&talker, &VoiceEngine::packetReady);
    talker.applyRoomCodec("GSM1");
    talker.setSoundConnected(true);
    EXPECT_TRUE(talker.startTalking());
    const Pcm voice = voiceLike(8000, seconds);
    for (std::size_t at = 0; at < voice.size(); at += 80)
        talker.captureSamples(voice.data() + at, std::min<std::size_t>(80, voice.size() - at));
    talker.stopTalking();
    QCoreApplication::processEvents();
    QList<QByteArray> low;
    for (const auto& args : sent) {
        const QByteArray p = args.at(0).toByteArray();
        if (korvex::net::parseVoicePacket(p)->lowQuality) low << p;
    }
    return low;
}

struct Listener {
    Listener() : engine(VoiceSettings{dataDir, true, demoPrebuffer}, nullptr, nullptr) {
        Clock::install(&clock);
        engine.applyRoomCodec("GSM1");
    }
    ~Listener() { Clock::install(nullptr); }
    // Plays 10 ms steps from now until `untilMs` on the test's time line, with packet k arriving at
    // arrival(k) (in order, as TCP delivers them). Returns the 10 ms steps that found nothing to play
    // between the first and the last sound.
    int play(const QList<QByteArray>& packets, const std::function<qint64(qsizetype)>& arrival,
             qint64 untilMs) {
        Pcm chunk(160);
        int silent = 0, pendingSilent = 0;
        bool begun = false;
        for (; now < untilMs; now += 10, clock.advance(10)) {
            while (next < packets.size() && arrival(next) <= now)
                engine.receiveFrame(packets[next++]);
            const std::size_t got = engine.readPlayback(chunk.data(), chunk.size());
            if (got == chunk.size()) {
                begun = true;
                silent += pendingSilent;
                pendingSilent = 0;
            } else if (begun) {
                ++pendingSilent;
            }
        }
        return silent;
    }
    ManualClock clock;
    VoiceEngine engine;
    qint64 now = 0;
    qsizetype next = 0;
};

TEST(StartMargin, RepeatedUnderrunsGrowItAndAQuietMinuteShrinksIt) {
    const QList<QByteArray> packets = gsmPackets(6.0);
    ASSERT_GE(packets.size(), 140);
    for (const QByteArray& p : packets.mid(0, packets.size() - 1))
        ASSERT_EQ(korvex::net::parseVoicePacket(p)->audio.size(), 65);

    Listener l;
    // On time for two seconds: whatever the start cost, the talk then plays through and asks for no margin.
    const auto onTime = [](qsizetype k) { return 40 * k; };
    l.play(packets, onTime, 2000);
    EXPECT_LE(l.engine.underruns(), 1);
    EXPECT_EQ(l.engine.startMarginPackets(), 0);
    EXPECT_EQ(l.engine.talkStartBytes(), 65);

    // Packet 60 comes 100 ms late and packet 90 200 ms (the ones after each queue up behind it, and the
    // first delay leaves 60 ms more in hand): two underruns within ten seconds, and the margin grows by one
    // packet.
    const int before = l.engine.underruns();
    const auto late = [](qsizetype k) {
        qint64 t = 0;
        for (qsizetype i = 0; i <= k; ++i)
            t = std::max(t, 40 * i + (i == 60 ? 100 : i == 90 ? 200 : 0));
        return t;
    };
    const int gaps = l.play(packets, late, 6500);
    EXPECT_GE(gaps, 2);
    EXPECT_EQ(l.engine.underruns(), before + 2);
    EXPECT_EQ(l.engine.startMarginPackets(), 1);
    EXPECT_EQ(l.engine.talkStartBytes(), 2 * 65);

    // A talk starting two seconds after the last one ended is no underrun.
    const int after = l.engine.underruns();
    l.next = 0;
    const qint64 start = l.now + 2000;
    l.play(
        packets.mid(0, 10), [start](qsizetype k) { return start + 40 * k; }, start + 1000);
    EXPECT_EQ(l.engine.underruns(), after);

    // A quiet minute since the last underrun: back to no margin.
    l.clock.advance(60000);
    EXPECT_EQ(l.engine.startMarginPackets(), 0);
    EXPECT_EQ(l.engine.talkStartBytes(), 65);
}

TEST(StartMargin, GrowsOnlyOnRepeatsAndStopsAtSix) {
    StartMargin m;
    // An underrun alone, or two more than ten seconds apart, grows nothing.
    m.ranDry(0);
    EXPECT_TRUE(m.resumed(100));
    m.ranDry(20000);
    EXPECT_TRUE(m.resumed(20100));
    EXPECT_EQ(m.packets(20100), 0);
    // Sound again after more than a second is a new talk.
    m.ranDry(21000);
    EXPECT_FALSE(m.resumed(22500));
    EXPECT_EQ(m.underruns(), 2);
    // Pairs within ten seconds: one packet each, six at most.
    qint64 t = 30000;
    for (int i = 0; i < 20; ++i, t += 1000) {
        m.ranDry(t);
        m.resumed(t + 50);
    }
    EXPECT_EQ(m.packets(t), StartMargin::kMaxPackets);
    // One packet back per quiet minute.
    EXPECT_EQ(m.packets(t + 60000), StartMargin::kMaxPackets - 1);
    EXPECT_EQ(m.packets(t + 3 * 60000), StartMargin::kMaxPackets - 3);
    // A stop of playback in between (a talk of one's own) is no underrun.
    m.ranDry(t + 200000);
    m.stopped();
    EXPECT_FALSE(m.resumed(t + 200100));
}

} // namespace
