// Packets of a whole talk through the capture chain, for each shipped codec and both packet sizes: whole
// codec blocks (MP3: whole frames in low-latency packets), the expected size of each packet, and the same
// encoded bytes in both.
#include "Signals.h"
#include "net/MediaPackets.h"
#include "voice/CaptureChain.h"

#include <QList>
#include <gtest/gtest.h>

using namespace korvex::voice;
using namespace korvex::voice::test;

namespace {

const QString dataDir = QStringLiteral(KORVEX_DATA_DIR);

// The length of the MPEG audio layer III frame that starts at `at`, or 0 when no frame header is there.
int mp3FrameLength(const QByteArray& bytes, qsizetype at) {
    if (at + 4 > bytes.size()) return 0;
    const auto b = [&](qsizetype i) { return std::uint8_t(bytes[at + i]); };
    if (b(0) != 0xFF || (b(1) & 0xE0) != 0xE0 || ((b(1) >> 1) & 3) != 1) return 0; // sync, layer III
    const int version = (b(1) >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    static const int rates1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int hz[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const int kbps = (version == 3 ? rates1 : rates2)[b(2) >> 4];
    const int rateIndex = (b(2) >> 2) & 3;
    if (kbps == 0 || rateIndex == 3 || version == 1) return 0;
    const int samples = version == 3 ? 144 : 72;
    return samples * kbps * 1000 / hz[version][rateIndex] + ((b(2) >> 1) & 1);
}

// True when the bytes are one or more whole frames, end to end.
bool wholeMp3Frames(const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const int n = mp3FrameLength(bytes, at);
        if (n == 0) return false;
        at += n;
    }
    return at == bytes.size() && at > 0;
}

struct Talk {
    QList<QByteArray> high, low; // the packets' audio
    QByteArray highStream, lowStream;
};

// Three seconds of voice pushed in 10 ms capture fragments, as the sound server hands them over.
Talk talk(const QByteArray& codec, Packetiser::Size size) {
    const auto send = loadCodecFormat(dataDir, codec);
    const auto low = loadCodecFormat(dataDir, "GSM1");
    EXPECT_TRUE(send && low) << codec.toStdString();
    CaptureChain chain;
    chain.setPacketSize(size);
    QString why;
    EXPECT_TRUE(chain.configure(*send, codec, *low, true, &why)) << why.toStdString();
    Talk t;
    const auto keep = [&](const QByteArray& packet, Packetiser::Kind kind) {
        const auto p = korvex::net::parseVoicePacket(packet);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->lowQuality, kind == Packetiser::Kind::LowQuality);
        EXPECT_EQ(p->codec, kind == Packetiser::Kind::LowQuality ? QByteArray("GSM1") : codec);
        (p->lowQuality ? t.low : t.high) << p->audio;
        (p->lowQuality ? t.lowStream : t.highStream) += p->audio;
    };
    chain.start();
    const int rate = int(send->samplesPerSec);
    const Pcm voice = voiceLike(rate, 3.0);
    const std::size_t fragment = std::size_t(rate / 100);
    for (std::size_t at = 0; at < voice.size(); at += fragment)
        chain.process(voice.data() + at, std::min(fragment, voice.size() - at), true, keep);
    chain.finish(true, keep);
    return t;
}

TEST(PacketSize, WholeBlocksOfTheExpectedSizeInBothSettings) {
    struct Case {
        QByteArray codec;
        int block;      // bytes of one block; 0: MP3 frames
        int lowLatency; // the high-quality stream's packet in low latency (at least, for MP3)
        int classic;    // and in classic packets: what collecting up to 1,250 bytes gives
    };
    const Case cases[] = {
        {"GSM1", 65, 65, 1300},         {"GSM2", 65, 130, 1300},        {"SPEEX_WB", 70, 140, 1260},
        {"OPUS_16000M", 60, 120, 1260}, {"OPUS_48000M", 80, 160, 1280}, {"MP3_56_24000S", 0, 280, 1250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec.toStdString());
        const Talk fast = talk(c.codec, Packetiser::Size::LowLatency);
        const Talk classic = talk(c.codec, Packetiser::Size::Classic);
        ASSERT_GE(fast.high.size(), 2);
        ASSERT_GE(classic.high.size(), 2);
        for (const Talk* t : {&fast, &classic}) {
            const bool isFast = t == &fast;
            for (qsizetype i = 0; i < t->high.size(); ++i) {
                const QByteArray& audio = t->high[i];
                const bool last = i == t->high.size() - 1;
                if (c.block > 0) {
                    EXPECT_EQ(audio.size() % c.block, 0) << "packet " << i;
                    if (!last) {
                        EXPECT_EQ(audio.size(), isFast ? c.lowLatency : c.classic) << "packet " << i;
                    }
                } else {
                    // Classic packets cut the encoder's byte stream wherever 1,250 bytes are reached, as
                    // before; low-latency ones at frames.
                    if (isFast) {
                        EXPECT_TRUE(wholeMp3Frames(audio)) << "packet " << i << " of " << audio.size();
                    }
                    if (!last) {
                        EXPECT_GE(audio.size(), isFast ? c.lowLatency : c.classic) << "packet " << i;
                    }
                }
            }
            // The "GSM1" copy: one block a packet, or ten (625 bytes reached at the tenth).
            for (qsizetype i = 0; i + 1 < t->low.size(); ++i)
                EXPECT_EQ(t->low[i].size(), isFast ? 65 : 650) << "low-quality packet " << i;
            EXPECT_EQ(t->low.last().size() % 65, 0);
        }
        // The same encoder output cut in other places: the classic setting sends today's bytes.
        EXPECT_TRUE(fast.highStream == classic.highStream);
        EXPECT_TRUE(fast.lowStream == classic.lowStream);
        if (c.block > 0) {
            EXPECT_GT(fast.high.size(), 5 * classic.high.size());
        }
    }
}

// The low-latency size of a format: the fewest whole blocks holding 40 ms, never more than the classic size.
TEST(PacketSize, LowLatencyThresholdsFollowTheFormat) {
    const struct {
        WaveFormat format;
        int bytes;
    } cases[] = {
        {{kWaveFormatGsm610, 1, 8000, 1625, 65, 0, {}}, 65},   // one 40 ms block
        {{kWaveFormatOpus, 1, 16000, 3000, 60, 0, {}}, 120},   // two 20 ms frames
        {{kWaveFormatGsm610, 1, 8000, 1625, 130, 0, {}}, 130}, // a block longer than 40 ms: one
        {{kWaveFormatPcm, 1, 16000, 32000, 2, 16, {}}, 1280},  // 40 ms of samples
        {{kWaveFormatMpegLayer3, 2, 24000, 7000, 1, 0, {}}, 280},
        {{kWaveFormatPcm, 1, 0, 0, 2, 16, {}}, 0}, // no rate: no low-latency size
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Packetiser::lowLatencyBytes(c.format), c.bytes) << c.format.avgBytesPerSec;
        Packetiser p(Packetiser::Kind::HighQuality);
        p.setSize(Packetiser::Size::LowLatency, c.format);
        // Never above the classic size; the classic one when the format gives none.
        EXPECT_EQ(p.threshold(), c.bytes > 0 ? std::min(c.bytes, 1250) : 1250);
    }
}

} // namespace
