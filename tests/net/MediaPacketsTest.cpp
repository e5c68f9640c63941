/*
 * Checks the byte layouts of the sound and video packets: each build function is compared with
 * exact bytes, and each parse function is fed valid and malformed input. Handshakes are 0x9A
 * followed by fields that each end in 0x9C. Voice packets carry an 18-byte header (0x9A, a 16-byte
 * blank-padded codec name, 0x9C) before the raw audio. Video frames put the JPEG bytes first and a
 * 32-byte blank-padded user name last. Parsers return an empty optional on rejection, so fields
 * are read only after the result is checked.
 */
#include "net/MediaPackets.h"

#include <gtest/gtest.h>

using namespace korvex::net;

TEST(SoundHandshake, BytesAndParse) {
    EXPECT_EQ(buildSoundHandshake({"Lobby", true, "GSM2"}), "\x9ALobby\x9C" "1\x9CGSM2\x9C");
    // highSpeed is written as "1" or "0", and an empty codec still gets its closing 0x9C.
    EXPECT_EQ(buildSoundHandshake({"Lobby", false, ""}), "\x9ALobby\x9C" "0\x9C\x9C");
    const auto parsed = parseSoundHandshake("\x9ALobby\x9C" "0\x9CGSM1\x9C");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->room, "Lobby");
    EXPECT_FALSE(parsed->highSpeed);
    EXPECT_EQ(parsed->codec, "GSM1");
    // A handshake without the opening 0x9A is rejected, and so is an empty text.
    EXPECT_FALSE(parseSoundHandshake("Lobby\x9C" "1\x9C"));
    EXPECT_FALSE(parseSoundHandshake(""));
}

TEST(VoicePacket, HeaderBytes) {
    // "GSM2" plus 12 blanks fills the 16-byte name, so the header is 1 + 16 + 1 = 18 bytes before
    // the audio "AB".
    EXPECT_EQ(buildVoicePacket("GSM2", "AB"), "\x9AGSM2            \x9C" "AB");
    EXPECT_EQ(buildVoicePacket("ABCDEFGHIJKLMNOPQR", ""), "\x9A" "ABCDEFGHIJKLMNOP\x9C"); // cut to 16
    // The low-quality form is codec GSM1 with '~' in the name's last byte; the parser reports it
    // as lowQuality and keeps "GSM1" as the codec.
    EXPECT_EQ(buildLowQualityVoicePacket("z"), "\x9AGSM1           ~\x9Cz");
}

TEST(VoicePacket, ParseTable) {
    struct Case {
        const char* what;
        QByteArray frame;
        bool valid;
        QByteArray codec;
        bool low;
        QByteArray audio;
    };
    // The header rules covered: byte 0 must be 0x9A, byte 17 must be 0x9C, and the frame needs at
    // least 18 bytes; the name is trimmed of blanks and ends at the first NUL.
    const Case cases[] = {
        {"low quality mark", "\x9AGSM1           ~\x9C" "data", true, "GSM1", true, "data"},
        {"padded name", "\x9AGSM2            \x9C" "x", true, "GSM2", false, "x"},
        {"exactly 18 bytes", "\x9AGSM2            \x9C", true, "GSM2", false, ""},
        {"NUL ends name", QByteArray("\x9ASPX\0garbage12345\x9C" "y", 19), true, "SPX", false, "y"},
        {"leading blanks", "\x9A  MP3_20        \x9C", true, "MP3_20", false, ""},
        {"17 bytes", "\x9AGSM2            ", false, "", false, ""},
        {"byte 17 not 9C", "\x9AGSM2            Xdata", false, "", false, ""},
        {"byte 0 not 9A", "XGSM2            \x9C" "data", false, "", false, ""},
    };
    for (const auto& c : cases) {
        const auto p = parseVoicePacket(c.frame);
        // ASSERT stops at the first case whose validity is wrong, labelled by its description.
        ASSERT_EQ(p.has_value(), c.valid) << c.what;
        if (!p) continue;
        EXPECT_EQ(p->codec, c.codec) << c.what;
        EXPECT_EQ(p->lowQuality, c.low) << c.what;
        EXPECT_EQ(p->audio, c.audio) << c.what;
    }
}

TEST(VideoPackets, HandshakeAndFrames) {
    EXPECT_EQ(buildVideoHandshake({"Lobby", "alice"}), "\x9ALobby\x9C" "alice\x9C");
    const auto hs = parseVideoHandshake("\x9ALobby\x9C" "alice\x9C");
    ASSERT_TRUE(hs);
    EXPECT_EQ(hs->user, "alice");

    const QByteArray frame = buildVideoFrame("JPEGDATA", "alice");
    // "alice" is 5 bytes, so 27 blanks complete the 32-byte user field behind the JPEG bytes.
    EXPECT_EQ(frame, "JPEGDATA" "alice" + QByteArray(27, ' '));
    const auto parsed = parseVideoFrame(frame);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->jpeg, "JPEGDATA");
    EXPECT_EQ(parsed->user, "alice");
    // A 40-byte name is cut to 32, so an empty JPEG gives exactly 32 bytes.
    EXPECT_EQ(buildVideoFrame("", QByteArray(40, 'n')).size(), 32);
    // 31 bytes cannot hold the user field; 32 blanks parse to an empty JPEG and a user trimmed to
    // nothing.
    EXPECT_FALSE(parseVideoFrame(QByteArray(31, ' ')));
    const auto empty = parseVideoFrame(QByteArray(32, ' '));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->jpeg.isEmpty());
    EXPECT_TRUE(empty->user.isEmpty());
}
