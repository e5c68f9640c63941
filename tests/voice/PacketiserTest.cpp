/*
 * Tests the Packetiser, which collects encoder output until its threshold and then returns one
 * packet made of an 18-byte header (the codec name between two marker bytes) followed by every
 * collected byte, and the ReceiveBuffer, which hands queued audio out in order and caps its size.
 * Packetiser tests feed bytes through bufferReady and flush; ReceiveBuffer tests use append, drain
 * and setCap, one of them from two threads at once.
 */
#include "voice/Packetiser.h"

#include "voice/ReceiveBuffer.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <thread>

using namespace korvex::voice;

namespace {

// The threshold is 1250 bytes for high quality and 625 for low. A block that crosses it is not
// cut: 1249 + 65 gives one packet with all 1314 bytes.
TEST(Packetiser, SendsEverythingCollectedOnceTheThresholdIsReached) {
    struct Case {
        Packetiser::Kind kind;
        int threshold;
        QByteArray header;
    };
    const Case cases[] = {
        {Packetiser::Kind::HighQuality, 1250,
         "\x9A"
         "MP3_20_12000S   "
         "\x9C"},
        {Packetiser::Kind::LowQuality, 625,
         "\x9A"
         "GSM1           ~"
         "\x9C"},
    };
    for (const Case& c : cases) {
        Packetiser p(c.kind);
        if (c.kind == Packetiser::Kind::HighQuality) p.setCodec("MP3_20_12000S");
        EXPECT_FALSE(p.bufferReady(QByteArray(c.threshold - 1, 'a'), true)) << c.threshold;
        EXPECT_EQ(p.pending(), c.threshold - 1);
        const auto packet = p.bufferReady(QByteArray(65, 'b'), true);
        ASSERT_TRUE(packet) << c.threshold;
        // Only the high-quality packetiser is given a codec name; the low-quality header is
        // checked as it comes by default.
        EXPECT_EQ(packet->left(18), c.header);
        EXPECT_EQ(packet->mid(18), QByteArray(c.threshold - 1, 'a') + QByteArray(65, 'b'));
        EXPECT_EQ(p.pending(), 0);
    }
}

TEST(Packetiser, CaptureSizedBuffersAreIgnored) {
    for (const auto kind : {Packetiser::Kind::HighQuality, Packetiser::Kind::LowQuality}) {
        Packetiser p(kind);
        // A buffer of exactly 1024 bytes is skipped whole, so nothing is left pending.
        EXPECT_FALSE(p.bufferReady(QByteArray(1024, 'x'), true));
        EXPECT_EQ(p.pending(), 0);
    }
    // One byte less or more is encoder output and counts.
    Packetiser p(Packetiser::Kind::HighQuality);
    EXPECT_FALSE(p.bufferReady(QByteArray(1023, 'x'), true));
    EXPECT_FALSE(p.bufferReady(QByteArray(1024, 'y'), true));
    const auto packet = p.bufferReady(QByteArray(1025, 'z'), true);
    ASSERT_TRUE(packet);
    // The 1024-byte buffer in the middle is left out: 1023 + 1025 = 2048 bytes, past 1250, so the
    // packet is 18 + 2048 bytes.
    EXPECT_EQ(packet->size(), 18 + 1023 + 1025);
}

TEST(Packetiser, WithoutTheConnectionTheBytesAreDropped) {
    Packetiser p(Packetiser::Kind::LowQuality);
    // With the connection down, bytes are dropped rather than kept for later, so flush has nothing
    // to send.
    EXPECT_FALSE(p.bufferReady(QByteArray(700, 'x'), false));
    EXPECT_EQ(p.pending(), 0);
    p.bufferReady(QByteArray(100, 'x'), false);
    EXPECT_FALSE(p.flush(false));
    EXPECT_EQ(p.pending(), 0);
}

TEST(Packetiser, FlushSendsTheRestAsAShorterPacket) {
    Packetiser p(Packetiser::Kind::HighQuality);
    p.setCodec("A_CODEC_NAME_LONGER_THAN_16");
    EXPECT_FALSE(p.flush(true)) << "nothing collected, nothing sent";
    p.bufferReady(QByteArray(130, 'z'), true);
    const auto packet = p.flush(true);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->size(), 18 + 130);
    // Header bytes 1 to 16 hold the codec name, cut to 16 characters.
    EXPECT_EQ(packet->mid(1, 16), "A_CODEC_NAME_LON"); // cut to 16
    EXPECT_EQ(p.pending(), 0);
}

TEST(ReceiveBuffer, DrainsInOrderAndCapsByDroppingTheOldestWholeBlocks) {
    ReceiveBuffer b;
    b.append("0123456789");
    EXPECT_EQ(b.drain(4), "0123");
    EXPECT_EQ(b.drain(100), "456789");
    EXPECT_EQ(b.drain(100), "");
    b.setCap(10, 4);
    EXPECT_EQ(b.append("abcdefgh"), 0);
    // With a cap of 10 and blocks of 4, 8 + 5 = 13 bytes is over the cap. One whole block is
    // dropped, leaving 9, and append returns the 4 dropped bytes.
    EXPECT_EQ(b.append("ijklm"), 4); // 13 bytes: drop one 4-byte block
    EXPECT_EQ(b.size(), 9);
    EXPECT_EQ(b.drain(100), "efghijklm");
    b.append("xyz");
    b.clear();
    EXPECT_EQ(b.size(), 0);
}

TEST(ReceiveBuffer, ConcurrentAppendAndDrainLoseNothing) {
    ReceiveBuffer b;
    constexpr int Packets = 20000;
    // The writer appends packets of 1 to 97 bytes with a counting pattern. Matching the drained
    // bytes one by one shows that none were lost or reordered.
    std::thread writer([&] {
        for (int i = 0; i < Packets; ++i) {
            QByteArray p(1 + i % 97, '\0');
            for (qsizetype k = 0; k < p.size(); ++k)
                p[k] = char((i + k) & 0xFF);
            b.append(p);
        }
    });
    QByteArray expected;
    for (int i = 0; i < Packets; ++i)
        for (int k = 0; k < 1 + i % 97; ++k)
            expected.append(char((i + k) & 0xFF));
    QByteArray got;
    while (got.size() < expected.size())
        got += b.drain(1625);
    writer.join();
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(b.size(), 0);
}

} // namespace
