/*
 * Exercises VoiceEngine without sound hardware. A Rig builds an engine with no devices and spies
 * on its debug log, error and packet signals. Tests feed it frames, captured samples or a room
 * codec, then read back codecs, buffer levels, sent packets and played samples. Receive tests
 * build raw frames with packet(), while send and loop tests talk a tone through one engine with
 * talk() and feed its packets to another. A room codec is applied before talking, and nothing is
 * sent unless setSoundConnected(true) precedes startTalking; playback time is simulated by pulling
 * fixed-size chunks.
 */
#include "Signals.h"
#include "net/MediaPackets.h"
#include "voice/VoiceEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace korvex::voice;
using namespace korvex::voice::test;

namespace {

// Root that holds Data/ini with the codec format files; set at build time.
const QString dataDir = QStringLiteral(KORVEX_DATA_DIR);

QByteArray packet(const QByteArray& field16, const QByteArray& audio) {
    // A frame is one start byte, a 16-byte codec field, one marker byte and the audio, giving an
    // 18-byte header; tests corrupt bytes 0 and 17 to check each marker.
    return QByteArray("\x9A") + field16 + QByteArray("\x9C") + audio;
}

// An engine whose sides the test drives itself: no devices. The tests send steady tones, which a noise
// suppressor learns and takes away and automatic gain levels out, so the rig leaves the microphone's clean-up
// off (its own tests are in CleanVoiceTest).
VoiceSettings rigSettings(bool highSpeed, QString dir, int bufferMs) {
    // The callback gives the same prebuffer length in ms for any codec name, so every Rig
    // prebuffers bufferMs.
    VoiceSettings s{std::move(dir), highSpeed, [bufferMs](const QByteArray&) { return bufferMs; }};
    s.cleanVoice = false;
    return s;
}

struct Rig {
    // Defaults are high speed, the build's data dir and a 2500 ms prebuffer; the spies attach in
    // the constructor, so they see every signal from the start.
    explicit Rig(bool highSpeed = true, QString dir = dataDir, int bufferMs = 2500)
        : engine(rigSettings(highSpeed, std::move(dir), bufferMs), nullptr, nullptr),
          log(&engine, &VoiceEngine::debugLog), errors(&engine, &VoiceEngine::voiceError),
          packets(&engine, &VoiceEngine::packetReady) {}
    QList<QByteArray> logLines() const {
        QList<QByteArray> lines;
        for (const auto& args : log)
            lines << args.at(0).toByteArray();
        return lines;
    }
    QList<QByteArray> sent() {
        // Events are processed before the spy is read, in case packetReady is delivered through
        // the event loop; clearing the spy makes the next call return only new packets.
        QCoreApplication::processEvents();
        QList<QByteArray> out;
        for (const auto& args : packets)
            out << args.at(0).toByteArray();
        packets.clear();
        return out;
    }
    VoiceEngine engine;
    QSignalSpy log;
    QSignalSpy errors;
    QSignalSpy packets;
};

TEST(VoiceReceive, ValidPacketTable) {
    struct Case {
        const char* what;
        QByteArray frame;
        bool valid;
        qsizetype appended;
    };
    // The same frame with byte 17 broken, and separately with byte 0 broken.
    QByteArray badMarker = packet("GSM1            ", "abc");
    badMarker[17] = 'x';
    QByteArray badStart = packet("GSM1            ", "abc");
    badStart[0] = 'x';
    // 18 bytes is the smallest valid frame and appends nothing; 17 is too short. A valid frame
    // logs its codec first and plays with it, while an invalid one logs a warning, appends nothing
    // and leaves the playback codec empty.
    const Case cases[] = {
        {"17 bytes", packet("GSM1            ", "").left(17), false, 0},
        {"byte 17 not 9C", badMarker, false, 0},
        {"byte 0 not 9A", badStart, false, 0},
        {"exactly 18 bytes", packet("GSM1            ", ""), true, 0},
        {"18 bytes and audio", packet("GSM1            ", QByteArray(65, 'g')), true, 65},
    };
    for (const Case& c : cases) {
        Rig rig;
        EXPECT_EQ(rig.engine.receiveFrame(c.frame), c.valid) << c.what;
        EXPECT_EQ(rig.engine.receivedBytes(), c.appended) << c.what;
        const QList<QByteArray> lines = rig.logLines();
        ASSERT_FALSE(lines.isEmpty()) << c.what;
        EXPECT_EQ(lines.first(),
                  c.valid ? QByteArray("NewCode=GSM1") : QByteArray("Invalid sound data - ignoring."))
            << c.what;
        EXPECT_EQ(rig.engine.playbackCodec(), c.valid ? QByteArray("GSM1") : QByteArray()) << c.what;
    }
    Rig rig;
    // An empty frame is rejected without a log line.
    EXPECT_FALSE(rig.engine.receiveFrame(QByteArray()));
    EXPECT_TRUE(rig.logLines().isEmpty()) << "an empty frame is ignored silently";
}

TEST(VoiceReceive, CodecNamesFromTheNetwork) {
    // A name is read up to its padding, so trailing spaces, a final tilde, or a NUL and what
    // follows are dropped. A name with no format file, a path-shaped one and one with an inner
    // space all play as GSM2.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"GSM1           ~", "GSM1"},
        {"GSM2            ", "GSM2"},
        {QByteArray("GSM3\0zzzzzzzzzzz", 16), "GSM3"},
        {"SPEEX_WB        ", "SPEEX_WB"},
        {"NOSUCHCODEC     ", "GSM2"}, // no format file
        {"../../etc/passw ", "GSM2"}, // never a path
        {"GSM 1           ", "GSM2"},
    };
    for (const auto& [field, playback] : cases) {
        Rig rig;
        ASSERT_TRUE(rig.engine.receiveFrame(packet(field, "")));
        EXPECT_EQ(rig.engine.playbackCodec(), playback) << field.toStdString();
    }
}

TEST(VoiceReceive, PrebufferUsesThePlaybackRateAndStartsAtTheTarget) {
    Rig rig;
    // MP3_56_24000S sends 7,000 bytes a second; the prebuffer must not be sized from it.
    rig.engine.applyRoomCodec("MP3_56_24000S"); // send side: 7,000 bytes a second
    ASSERT_TRUE(rig.errors.isEmpty());
    EXPECT_EQ(rig.engine.sendCodec(), "MP3_56_24000S");
    // 4061 bytes is one short of the target: 2500 ms x 1625 bytes/s = 4062.5, kept as 4062.
    ASSERT_TRUE(rig.engine.receiveFrame(packet("GSM1           ~", QByteArray(4061, 'g'))));
    EXPECT_EQ(rig.engine.playbackCodec(), "GSM1");
    // 2500 ms of GSM1 at 1,625 bytes a second, not of the send codec's 7,000.
    EXPECT_EQ(rig.engine.prebufferTarget(), 4062);
    EXPECT_FALSE(rig.engine.playbackStarted());
    // While buffering, the status is a visible lime square at 99, which is 4061/4062 of the target
    // truncated.
    EXPECT_EQ(rig.engine.displayBufferStatus(true),
              (BufferStatus{true, BufferStatus::Shape::Square, BufferStatus::Colour::Lime, 99}));
    // One more byte reaches the target and playback starts; the status becomes a circle and, asked
    // with false, is hidden.
    ASSERT_TRUE(rig.engine.receiveFrame(packet("GSM1           ~", "g")));
    EXPECT_TRUE(rig.engine.playbackStarted());
    EXPECT_EQ(rig.engine.displayBufferStatus(false).shape, BufferStatus::Shape::Circle);
    EXPECT_FALSE(rig.engine.displayBufferStatus(false).visible);
    EXPECT_EQ(rig.engine.sendCodec(), "MP3_56_24000S") << "a received codec never changes the send side";
}

TEST(VoiceReceive, LoadsAtMostOneSecondEach) {
    Rig rig;
    rig.engine.applyRoomCodec("GSM1");
    rig.engine.receiveFrame(packet("GSM1           ~", QByteArray(4062, 'g'))); // 2.5 s of GSM1
    // Each take returns at most one second of the playback codec: 4062 bytes come out as 1625 +
    // 1625 + 812, then an empty chunk.
    EXPECT_EQ(rig.engine.takePlaybackChunk().size(), 1625);
    EXPECT_EQ(rig.engine.takePlaybackChunk().size(), 1625);
    EXPECT_EQ(rig.engine.takePlaybackChunk().size(), 812);
    EXPECT_EQ(rig.engine.takePlaybackChunk().size(), 0);
    EXPECT_TRUE(rig.engine.playbackStarted()) << "playback keeps running on an empty buffer";
}

TEST(VoiceReceive, FillLevelColours) {
    const struct {
        qsizetype bytes;
        int level;
        BufferStatus::Colour colour;
    } cases[] = {
        {0, 0, BufferStatus::Colour::Red},
        {1585, 39, BufferStatus::Colour::Yellow},
        {1625, 40, BufferStatus::Colour::Lime},
        {41, 1, BufferStatus::Colour::Yellow},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.engine.applyRoomCodec("GSM1");
        if (c.bytes > 0) rig.engine.receiveFrame(packet("GSM1            ", QByteArray(c.bytes, 'g')));
        const BufferStatus s = rig.engine.displayBufferStatus(true);
        EXPECT_EQ(s.fillLevel, c.level) << c.bytes;
        EXPECT_EQ(s.colour, c.colour) << c.bytes;
        // Each colour's numeric value is pinned as well.
        EXPECT_EQ(quint32(s.colour), c.colour == BufferStatus::Colour::Red    ? 0x0000FFu
                                     : c.colour == BufferStatus::Colour::Lime ? 0x00FF00u
                                                                              : 0x00FFFFu);
    }
    // A 0 ms prebuffer makes the target 0, and the status is lime with nothing buffered.
    Rig zero(true, dataDir, 0);
    zero.engine.applyRoomCodec("GSM1");
    EXPECT_EQ(zero.engine.displayBufferStatus(true).colour, BufferStatus::Colour::Lime)
        << "a target of 0 is full";
}

TEST(VoiceReceive, ReceiveBufferIsCappedDroppingTheOldest) {
    Rig rig;
    rig.engine.applyRoomCodec("GSM1");
    // Nothing pulls playback here, as with a stalled sound device.
    QByteArray last;
    // 40 frames of 1300 bytes make 52,000 bytes, far past the cap; each frame has its own filler
    // letter so the last one can be recognised at the end.
    for (int i = 0; i < 40; ++i) {
        last = QByteArray(1300, char('A' + i % 26));
        rig.engine.receiveFrame(packet("GSM1           ~", last));
    }
    // The cap is the prebuffer target plus five seconds of GSM1: 4062 + 5 x 1625 = 12,187 bytes.
    // The buffer stays within one 65-byte block below it, because the oldest audio is dropped a
    // whole block at a time.
    const qint64 cap = rig.engine.prebufferTarget() + 5 * 1625;
    EXPECT_LE(rig.engine.receivedBytes(), cap);
    EXPECT_GT(rig.engine.receivedBytes(), cap - 65);
    QByteArray all;
    // Drains the buffer one take at a time until an empty chunk comes back.
    for (QByteArray load; !(load = rig.engine.takePlaybackChunk()).isEmpty();)
        all += load;
    EXPECT_TRUE(all.endsWith(last)) << "the newest audio is kept";
    EXPECT_EQ(all.size() % 65, 0) << "dropped in whole blocks";
}

TEST(VoiceReceive, AnotherCodecReconfiguresPlaybackOnly) {
    Rig rig;
    rig.engine.applyRoomCodec("GSM1");
    // Capture runs on GSM1 before a SPEEX_WB frame arrives; the switch resets playback only and
    // discards the 650 GSM1 bytes.
    ASSERT_TRUE(rig.engine.startTalking());
    rig.engine.receiveFrame(packet("GSM1            ", QByteArray(650, 'g')));
    rig.engine.receiveFrame(packet("SPEEX_WB        ", QByteArray(70, 's')));
    EXPECT_TRUE(rig.engine.talking()) << "capture keeps running";
    EXPECT_EQ(rig.engine.sendCodec(), "GSM1");
    EXPECT_EQ(rig.engine.playbackCodec(), "SPEEX_WB");
    EXPECT_EQ(rig.engine.receivedBytes(), 70) << "the old codec's bytes are dropped";
}

TEST(VoiceSend, MissingFormatFileDisablesVoiceWithAMessage) {
    QTemporaryDir dir;
    // Only GSM1.dat exists in the temporary tree.
    QDir(dir.path()).mkpath("Data/ini");
    QFile::copy(dataDir + "/Data/ini/GSM1.dat", dir.path() + "/Data/ini/GSM1.dat");
    Rig rig(true, dir.path());
    rig.engine.applyRoomCodec("SPEEX_NB"); // missing, and so is the fallback GSM2
    ASSERT_EQ(rig.errors.size(), 1);
    // The error names GSM2, the fallback that also failed, not the codec the room asked for.
    EXPECT_EQ(rig.errors.first().at(0).toString(),
              "No codec ini file found for codec \"GSM2\" - voice is disabled for this room.");
    EXPECT_TRUE(rig.engine.voiceDisabled());
    EXPECT_FALSE(rig.engine.startTalking());
    // The room's codec arriving later enables it again.
    rig.engine.applyRoomCodec("GSM1");
    EXPECT_FALSE(rig.engine.voiceDisabled());
    EXPECT_TRUE(rig.engine.startTalking());
}

TEST(VoiceSend, UnknownRoomCodecFallsBackToGsm2AndLowSpeedForcesGsm1) {
    Rig high(true);
    high.engine.applyRoomCodec("NOFILE");
    EXPECT_EQ(high.engine.sendCodec(), "GSM2");
    // 2500 comes from the Rig's prebuffer callback.
    EXPECT_EQ(high.engine.prebufferMs(), 2500);
    Rig low(false);
    // Low speed sends GSM1 even when the room asks for GSM2.
    low.engine.applyRoomCodec("GSM2");
    EXPECT_EQ(low.engine.sendCodec(), "GSM1");
    // With the fourth settings field set, no send codec is chosen and talking is refused.
    VoiceEngine restricted(VoiceSettings{dataDir, true, {}, true}, nullptr, nullptr);
    restricted.applyRoomCodec("GSM2");
    EXPECT_TRUE(restricted.sendCodec().isEmpty());
    EXPECT_FALSE(restricted.startTalking());
}

// Talks `seconds` of a tone through the engine and returns the packets sent.
QList<QByteArray> talk(Rig& rig, double seconds, bool connected = true) {
    // The connection flag is set before startTalking; when it is false, talking still starts but
    // nothing goes out.
    rig.engine.setSoundConnected(connected);
    EXPECT_TRUE(rig.engine.startTalking());
    const int rate = int(rig.engine.sendFormat().samplesPerSec);
    const Pcm tone = makeTone(rate, 1000, seconds);
    // The tone is made at the send format's own rate and fed in 512-sample slices, the last one
    // shorter; stopTalking sends what is left, so the returned packets cover the whole tone.
    for (std::size_t at = 0; at < tone.size(); at += 512)
        rig.engine.captureSamples(tone.data() + at, std::min<std::size_t>(512, tone.size() - at));
    rig.engine.stopTalking();
    return rig.sent();
}

TEST(VoiceSend, HighSpeedSendsBothStreamsLowSpeedOnlyGsm1) {
    for (const bool highSpeed : {true, false}) {
        Rig rig(highSpeed);
        rig.engine.applyRoomCodec("SPEEX_WB");
        int hq = 0, lq = 0;
        qsizetype lqAudio = 0;
        const QList<QByteArray> sent = talk(rig, 3.0);
        for (qsizetype i = 0; i < sent.size(); ++i) {
            // Parsing each packet back separates the low-quality GSM1 stream, whose field ends in
            // a tilde, from the high-quality stream in the room codec.
            const auto p = korvex::net::parseVoicePacket(sent[i]);
            ASSERT_TRUE(p);
            // The final two packets may be the short tails of the two streams, so only the earlier
            // ones must reach their packetiser threshold.
            const bool last = i >= sent.size() - 2;
            if (p->lowQuality) {
                ++lq;
                lqAudio += p->audio.size();
                EXPECT_EQ(sent[i].mid(1, 16), "GSM1           ~");
                if (!last) {
                    EXPECT_GE(p->audio.size(), rig.engine.packetThreshold(Packetiser::Kind::LowQuality));
                }
                // GSM1 audio always comes in whole 65-byte blocks: 3 s at 1625 bytes a second is
                // 4875 bytes, the 75 blocks checked below.
                EXPECT_EQ(p->audio.size() % 65, 0);
            } else {
                ++hq;
                EXPECT_EQ(sent[i].mid(1, 16), "SPEEX_WB        ");
                if (!last) {
                    EXPECT_GE(p->audio.size(), rig.engine.packetThreshold(Packetiser::Kind::HighQuality));
                }
            }
        }
        // Low speed sends only the GSM1 stream; high speed adds the SPEEX_WB one.
        EXPECT_EQ(hq > 0, highSpeed);
        EXPECT_GT(lq, 0);
        // Every sample went out, the last shorter packet included: 3 s of GSM1 is 75 blocks.
        EXPECT_EQ(lqAudio, 75 * 65) << "highSpeed=" << highSpeed;
    }
}

TEST(VoiceSend, NothingGoesOutWithoutTheSoundConnection) {
    Rig rig;
    rig.engine.applyRoomCodec("GSM1");
    EXPECT_TRUE(talk(rig, 2.0, false).isEmpty());
}

TEST(VoiceLoop, WhatOneEngineSendsAnotherPlays) {
    for (const char* codec : {"GSM1", "SPEEX_NB", "MP3_32_16000M", "OPUS_16000M", "GSM3"}) {
        Rig sender, receiver;
        sender.engine.applyRoomCodec(codec);
        receiver.engine.applyRoomCodec(codec);
        for (const QByteArray& p : talk(sender, 3.0))
            if (!korvex::net::parseVoicePacket(p)->lowQuality) receiver.engine.receiveFrame(p);
        ASSERT_TRUE(receiver.engine.playbackStarted()) << codec;
        // Room for 4 s at 16 kHz: at least 2 s must play, and 4000 samples (0.25 s) are cut from
        // each end before checking that over 70% is the 1000 Hz tone.
        Pcm out(16000 * 4);
        const std::size_t got = receiver.engine.readPlayback(out.data(), out.size());
        out.resize(got);
        EXPECT_GE(got, 16000u * 2) << codec;
        EXPECT_GT(toneShare(Pcm(out.begin() + 4000, out.end() - 4000), 16000, 1000), 0.7) << codec;
    }
}

// A listener's playback keeps running between talks. What it plays of the second talk must be what a
// listener who heard nothing before plays: nothing of the first talk's decoder, resampler or samples.
TEST(VoiceLoop, EveryTalkPlaysFromAFreshDecoder) {
    // Feeds a talk's high-quality packets, then reads 320 samples (20 ms at 16 kHz) at a time; it
    // stops at the first short read once the received buffer is empty, or after 500 reads.
    const auto played = [](VoiceEngine& engine, const QList<QByteArray>& talk) {
        for (const QByteArray& p : talk)
            if (!korvex::net::parseVoicePacket(p)->lowQuality) engine.receiveFrame(p);
        Pcm out;
        Pcm chunk(320);
        // Pulled 20 ms at a time until the talk has run dry.
        for (int i = 0; i < 500; ++i) {
            const std::size_t got = engine.readPlayback(chunk.data(), chunk.size());
            out.insert(out.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(got));
            if (got < chunk.size() && engine.receivedBytes() == 0) break;
        }
        return out;
    };
    for (const char* codec : {"GSM1", "SPEEX_NB"}) {
        Rig first, second, talker;
        first.engine.applyRoomCodec(codec);
        second.engine.applyRoomCodec(codec);
        talker.engine.applyRoomCodec(codec);
        // A loud first talk, then a second one as the talker's engine makes it (encoders start afresh).
        talker.engine.setSoundConnected(true);
        ASSERT_TRUE(talker.engine.startTalking());
        // The first talk is a loud 300 Hz tone at 30000, so anything carried over from it would
        // stand out in the second.
        const Pcm loud = makeTone(int(talker.engine.sendFormat().samplesPerSec), 300, 1.5, 30000);
        talker.engine.captureSamples(loud.data(), loud.size());
        talker.engine.stopTalking();
        const QList<QByteArray> talk1 = talker.sent();
        const QList<QByteArray> talk2 = talk(talker, 1.5);
        // first hears both talks and second hears only the second; their playback of talk2 must
        // match sample for sample.
        played(first.engine, talk1);
        const Pcm again = played(first.engine, talk2);
        const Pcm fresh = played(second.engine, talk2);
        ASSERT_GT(fresh.size(), 8000u) << codec;
        ASSERT_EQ(again.size(), fresh.size()) << codec;
        // The first 50 ms decide whether the talk starts with a blast.
        EXPECT_TRUE(std::equal(fresh.begin(), fresh.begin() + 800, again.begin())) << codec;
        EXPECT_EQ(again, fresh) << codec;
    }
}

// Classic packets of 400 ms reach the listener every 400 ms, some 50 ms late. A talk that starts playing on
// its first packet runs dry before each late one; one that starts on two plays through.
TEST(VoiceLoop, ATalkStartsWithAPacketIntervalInHand) {
    // A 380 ms prebuffer is under the 400 ms that a classic GSM1 packet holds, so the prebuffer
    // alone would start on the first packet.
    Rig talker, listener(true, dataDir, 380); // a prebuffer just under one packet
    talker.engine.setPacketSize(Packetiser::Size::Classic);
    talker.engine.applyRoomCodec("GSM1");
    listener.engine.applyRoomCodec("GSM1");
    QList<QByteArray> packets;
    for (const QByteArray& p : talk(talker, 3.0))
        if (korvex::net::parseVoicePacket(p)->lowQuality) packets << p;
    ASSERT_GE(packets.size(), 6);
    Pcm out;
    // 160 samples is 10 ms at 16 kHz; a short read is padded with silence, as a device would play
    // it.
    Pcm chunk(160);
    qsizetype next = 0;
    // 10 ms steps of real time; packet k arrives at 400 ms x k, odd ones 50 ms late.
    for (int ms = 0; ms < 5000; ms += 10) {
        // Packet k is due at 400k ms, plus 50 for odd k; every due packet is delivered before each
        // 10 ms read.
        while (next < packets.size() && ms >= 400 * next + (next % 2 ? 50 : 0))
            listener.engine.receiveFrame(packets[next++]);
        const std::size_t got = listener.engine.readPlayback(chunk.data(), chunk.size());
        std::fill(chunk.begin() + std::ptrdiff_t(got), chunk.end(), std::int16_t(0));
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    // Samples above 200 in magnitude count as sound; the talk spans from the first such sample to
    // the last.
    const auto loud = [](std::int16_t x) { return std::abs(int(x)) > 200; };
    const auto start = std::find_if(out.begin(), out.end(), loud);
    const auto end = std::find_if(out.rbegin(), out.rend(), loud).base();
    ASSERT_LT(start, end);
    // No quiet stretch of 10 ms or more between the first and the last sound of the talk.
    int gaps = 0;
    std::size_t quiet = 0;
    for (auto it = start; it != end; ++it) {
        quiet = loud(*it) ? 0 : quiet + 1;
        // A quiet run counts as one gap when it reaches exactly 160 samples, so a longer run still
        // counts once.
        if (quiet == 160) ++gaps;
    }
    EXPECT_EQ(gaps, 0);
    qsizetype largest = 0;
    for (const QByteArray& p : packets)
        largest = std::max(largest, korvex::net::parseVoicePacket(p)->audio.size());
    // The talk starts on two of the largest packets received.
    EXPECT_EQ(listener.engine.talkStartBytes(), 2 * largest);
}

// The last packet of a talk, alone and short, still plays: it waits two packet intervals at most.
TEST(VoiceLoop, ALonePacketPlaysAfterItsWait) {
    Rig talker, listener(true, dataDir, 380);
    talker.engine.setPacketSize(Packetiser::Size::Classic);
    talker.engine.applyRoomCodec("GSM1");
    listener.engine.applyRoomCodec("GSM1");
    // Half a second of classic GSM1 gives one packet of over 400 ms and a short remainder.
    const QList<QByteArray> sent = talk(talker, 0.5);
    QList<QByteArray> low;
    for (const QByteArray& p : sent)
        if (korvex::net::parseVoicePacket(p)->lowQuality) low << p;
    ASSERT_EQ(low.size(), 2); // over 400 ms and the rest
    listener.engine.receiveFrame(low[0]);
    Pcm chunk(160);
    std::size_t played = 0;
    for (int ms = 0; ms < 2000; ms += 10)
        played += listener.engine.readPlayback(chunk.data(), chunk.size());
    // Two seconds of reads drain the first packet; more than 6000 samples must play.
    EXPECT_GT(played, 6000u);
    listener.engine.receiveFrame(low[1]);
    // Two intervals of the largest packet so far, 1,625 bytes a second.
    const qsizetype first = korvex::net::parseVoicePacket(low[0])->audio.size();
    std::size_t waited = 0;
    played = 0;
    for (int ms = 0; ms < 2000 && played == 0; ms += 10) {
        played = listener.engine.readPlayback(chunk.data(), chunk.size());
        waited += 10;
    }
    EXPECT_GT(played, 0u);
    // The bound is two intervals of the first packet at 1625 bytes a second, plus one 10 ms step:
    // a 650-byte packet allows 800 + 10 = 810 ms.
    EXPECT_LE(waited, std::size_t(2 * first * 1000 / 1625 + 10));
}

// The two volume sliders: what is recorded and what is played, each scaled by its own.
TEST(VoiceLoop, VolumesScaleWhatIsSentAndWhatIsPlayed) {
    // Sends 2 s of tone from sender to receiver with the given volumes and returns the RMS of what
    // plays, or 0 when nothing plays.
    const auto level = [](double captureVolume, double playbackVolume) {
        Rig sender, receiver;
        sender.engine.applyRoomCodec("GSM1");
        receiver.engine.applyRoomCodec("GSM1");
        sender.engine.setCaptureVolume(captureVolume);
        receiver.engine.setPlaybackVolume(playbackVolume);
        for (const QByteArray& p : talk(sender, 2.0))
            if (!korvex::net::parseVoicePacket(p)->lowQuality) receiver.engine.receiveFrame(p);
        Pcm out(16000 * 3);
        out.resize(receiver.engine.readPlayback(out.data(), out.size()));
        double sum = 0;
        for (std::int16_t x : out)
            sum += double(x) * x;
        return out.empty() ? 0.0 : std::sqrt(sum / double(out.size()));
    };
    const double full = level(1.0, 1.0);
    ASSERT_GT(full, 500);
    // Halving the capture volume halves the level within 0.1; a playback volume of 0.25 scales it
    // within 0.05.
    EXPECT_NEAR(level(0.5, 1.0) / full, 0.5, 0.1);
    EXPECT_NEAR(level(1.0, 0.25) / full, 0.25, 0.05);
    EXPECT_LT(level(0.0, 1.0) / full, 0.02); // the codec's own floor on silence
}

TEST(VoiceSend, EchoShapesWhatIsSent) {
    Rig plain, echo;
    for (Rig* r : {&plain, &echo})
        r->engine.applyRoomCodec("GSM1");
    ReverbPreset p;
    // One tap is enough to change the encoded bytes while the packet count stays the same.
    p.taps = {{100, -80}};
    echo.engine.setEcho(p);
    EXPECT_TRUE(echo.engine.echoOn());
    const auto a = talk(plain, 1.0), b = talk(echo, 1.0);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(a, b);
    // nullopt switches the echo off.
    echo.engine.setEcho(std::nullopt);
    EXPECT_FALSE(echo.engine.echoOn());
}

} // namespace

namespace {

TEST(VoiceSend, NoiseSuppressionDampsSteadyNoiseAndItsSwitchTurnsItOff) {
    // Steady noise at 16 kHz; after the estimator settles the suppressor removes most of it.
    Pcm noise(16000 * 3);
    // A fixed seed makes the noise repeatable; seed >> 20 keeps the top 12 bits (0..4095), and
    // subtracting 2048 centres them on zero.
    std::uint32_t seed = 1;
    for (std::int16_t& s : noise) {
        seed = seed * 1664525u + 1013904223u;
        s = std::int16_t(int(seed >> 20) - 2048);
    }
    auto energy = [](const Pcm& p, std::size_t from) {
        double e = 0;
        for (std::size_t i = from; i < p.size(); ++i)
            e += double(p[i]) * p[i];
        return e;
    };
    Preprocessor pre(16000);
    Pcm out;
    pre.process(noise.data(), noise.size(), out);
    ASSERT_EQ(out.size(), noise.size());
    // Energy is compared only from sample 32000, after 2 s, once the estimator has settled; there
    // the output must have under a quarter of the input's energy.
    EXPECT_LT(energy(out, 32000), 0.25 * energy(noise, 32000));

    // Switched off, the engine sends the same bytes as one set up without it; on (the default), others.
    Rig a, b;
    // c keeps cleanVoice at its default, unlike the Rig engines, which turn it off.
    VoiceEngine c(VoiceSettings{dataDir, true, {}}, nullptr, nullptr);
    QSignalSpy cSent(&c, &VoiceEngine::packetReady);
    a.engine.applyRoomCodec("GSM1");
    b.engine.applyRoomCodec("GSM1");
    c.applyRoomCodec("GSM1");
    // Switching suppression on and off again leaves b sending the same bytes as a, so the switch
    // leaves no lasting state.
    b.engine.setNoiseSuppression(true);
    b.engine.setNoiseSuppression(false);
    const QList<QByteArray> plain = talk(a, 1.0);
    EXPECT_EQ(plain, talk(b, 1.0));
    c.setSoundConnected(true);
    ASSERT_TRUE(c.startTalking());
    // c gets its tone at 8000 Hz with the same 512-sample slicing as talk(); it is not a Rig, so
    // its packets come from its own spy.
    const Pcm tone = makeTone(8000, 1000, 1.0);
    for (std::size_t at = 0; at < tone.size(); at += 512)
        c.captureSamples(tone.data() + at, std::min<std::size_t>(512, tone.size() - at));
    c.stopTalking();
    QCoreApplication::processEvents();
    QList<QByteArray> cleaned;
    for (const auto& args : cSent)
        cleaned << args.at(0).toByteArray();
    EXPECT_EQ(cleaned.size(), plain.size());
    EXPECT_NE(cleaned, plain);
}

} // namespace

namespace {

TEST(VoiceDevices, NullDevicesKeepTheEngineWorkingWithoutSound) {
    // A 0 ms prebuffer lets the receiver start playing on the first data it gets.
    VoiceSettings settings{dataDir, true, [](const QByteArray&) { return 0; }};
    VoiceEngine sender(settings, createNullCapture(), createNullPlayback());
    VoiceEngine receiver(settings, createNullCapture(), createNullPlayback());
    QSignalSpy packets(&sender, &VoiceEngine::packetReady);
    sender.applyRoomCodec("GSM1");
    receiver.applyRoomCodec("GSM1");
    sender.setSoundConnected(true);
    ASSERT_TRUE(sender.startTalking());
    // The null capture delivers silence in real time: 0.4 s fill one low-quality packet.
    QTRY_VERIFY_WITH_TIMEOUT(!packets.isEmpty(), 3000);
    sender.stopTalking();
    QCoreApplication::processEvents();
    for (const auto& args : packets)
        receiver.receiveFrame(args.at(0).toByteArray());
    EXPECT_TRUE(receiver.playbackStarted());
    // The null playback consumes what was received.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.receivedBytes(), 0, 3000);
}

} // namespace
