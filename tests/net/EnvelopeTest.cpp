/*
 * Checks the enciphered envelope and its frame. Envelopes carry a two-character offset K, 24
 * digits shifted by K plus their position (a 16-digit key, then an 8-digit length), and a
 * Blowfish-enciphered, padded, usually compressed body. The helpers here undo that header by hand,
 * so the tests can check each layer of encodeCommand, encodeCommandRaw, buildEnvelope and
 * decodePayload on their own. That includes how decoding stops quietly on a damaged tail and
 * throws on a broken cipher length or key.
 */
#include "net/Blowfish.h"
#include "net/Command.h"
#include "net/Compression.h"
#include "net/Envelope.h"
#include "net/Frame.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRandomGenerator>

using namespace korvex::net;

namespace {

QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

// Frame body without its seven-digit header.
QByteArray bodyOf(const QByteArray& frame) {
    // The seven leading digits must equal the size of the rest of the frame.
    EXPECT_EQ(frame.left(7).toInt(), frame.size() - 7);
    return frame.mid(7);
}

// Offset K and the 24 header digits of the envelope starting at pos.
struct OpenedHeader {
    // The shift K, recovered from the first two bytes.
    int offset;
    // The 24 header digits after the shift is undone: 16 key digits, then 8 length digits.
    QByteArray digits;
};
OpenedHeader openHeader(const QByteArray& envelope, qsizetype pos = 0) {
    // Each of the first two bytes is an ASCII digit raised by 32. For example, 'S' and 'W' give 3
    // and 7, so K is 37.
    const int offset = (envelope[pos] - 32 - '0') * 10 + (envelope[pos + 1] - 32 - '0');
    QByteArray digits;
    // Byte i of the header was the digit plus K plus i+1. With K=4, the first key digit '1' is
    // stored as '1'+5.
    for (int i = 0; i < 24; ++i) digits.append(char(quint8(envelope[pos + 2 + i]) - offset - (i + 1)));
    return {offset, digits};
}

QByteArray decryptBody(const QByteArray& envelope) {
    const auto header = openHeader(envelope);
    // The cipher text starts at byte 26, after the 2 offset bytes and the 24 digits.
    QByteArray cipher = envelope.mid(26);
    // The key integer comes from the 16 key digits. The body is deciphered in place and returned
    // with its padding still attached.
    BlowfishCipher(messageKeyBytes(header.digits.left(16).toULongLong()))
        .decryptBlocks(cipher.data(), cipher.size());
    return cipher;
}

} // namespace

// The standard vectors, seen through the protocol's little-endian halves.
TEST(Blowfish, StandardVectors) {
    // Each case pairs a key and plain block with the expected cipher in its usual byte order.
    struct Case {
        QByteArray key, plain, standardCipher;
    };
    for (const auto& c : {Case{hex("0000000000000000"), hex("0000000000000000"), hex("4EF997456198DD78")},
                          Case{hex("FFFFFFFFFFFFFFFF"), hex("FFFFFFFFFFFFFFFF"), hex("51866FD5B85ECB8A")}}) {
        QByteArray block = c.plain;
        BlowfishCipher cipher(c.key);
        cipher.encryptBlocks(block.data(), block.size());
        QByteArray expected = c.standardCipher;
        // The protocol reads each 32-bit half as little-endian, so the expected bytes are reversed
        // within each half before they are compared.
        std::reverse(expected.begin(), expected.begin() + 4);
        std::reverse(expected.begin() + 4, expected.end());
        EXPECT_EQ(block.toHex(), expected.toHex());
        cipher.decryptBlocks(block.data(), block.size());
        EXPECT_EQ(block, c.plain);
    }
}

TEST(Envelope, KnownEnvelopeBytes) {
    // Computed independently with the openssl command line (legacy Blowfish, halves byte-swapped).
    const QByteArray plain = QByteArray("\x9Ap\x9C" "bob\x9C");
    // Fixing K at 37 and the key digits leaves nothing random, so the whole envelope can be pinned
    // byte for byte.
    const QByteArray envelope = buildEnvelope(plain, 37, "1234567890123456");
    EXPECT_EQ(envelope.toHex(), "535757595b5d5f616365675f61636567696b666768696a6b6c75fbb64d6ebf594f92");
    EXPECT_EQ(decodePayload(envelope), plain);
}

// Only the bare GetVersion command leaves the compression marker off. Adding any field, even an
// empty one, makes it compressed like every other command.
TEST(Envelope, VersionRequestUncompressedEverythingElseCompressed) {
    const QByteArray version = makeCommand("GetVersion");
    EXPECT_FALSE(decryptBody(bodyOf(encodeCommand(version))).startsWith(compressMarker));
    for (const QByteArray& text : {makeCommand("GetVersion", {""}), makeCommand("GetVersion", {"x"}),
                                   makeCommand("p", {"alice"}), makeCommand("Login", {"a", "b", "c", "d"})}) {
        const QByteArray plain = decryptBody(bodyOf(encodeCommand(text)));
        EXPECT_TRUE(plain.startsWith(compressMarker)) << text.toHex().constData();
    }
}

TEST(Envelope, StructureOfRandomEnvelopes) {
    for (int round = 0; round < 500; ++round) {
        const QByteArray text = makeCommand("ChatMsg", {"room", "nick", QByteArray(round, 'x')});
        // encodeCommandRaw gives an envelope with no frame prefix and no compression, and a fresh
        // offset and key each call.
        const QByteArray raw = encodeCommandRaw(text);
        // The first offset byte ranges over 'P'..'W' (digits 0-7) and the second over 'P'..'Y'
        // (digits 0-9). The decoded K must still fall within 4..75.
        ASSERT_GE(quint8(raw[0]), 'P');
        ASSERT_LE(quint8(raw[0]), 'W');
        ASSERT_GE(quint8(raw[1]), 'P');
        ASSERT_LE(quint8(raw[1]), 'Y');
        const auto header = openHeader(raw);
        ASSERT_GE(header.offset, 4);
        ASSERT_LE(header.offset, 75);
        for (char c : header.digits) ASSERT_TRUE(c >= '0' && c <= '9');
        ASSERT_NE(header.digits.left(16), QByteArray(16, '0'));
        const int length = header.digits.mid(16).toInt();
        // The eight length digits count exactly the cipher bytes that follow the header.
        ASSERT_EQ(length, raw.size() - 26);
        // Padding: 1 to 8 bytes of their own count.
        ASSERT_EQ(length, (text.size() / 8 + 1) * 8);
        const QByteArray plain = decryptBody(raw);
        // The last deciphered byte holds the padding count, and every padding byte repeats it.
        const int pad = plain.back();
        ASSERT_EQ(pad, length - text.size());
        ASSERT_EQ(plain.right(pad), QByteArray(pad, char(pad)));
        ASSERT_EQ(decodePayload(raw), text);
    }
}

// 7 bytes pad to 8, 8 to 16 and 16 to 24, each after the 26-byte header.
TEST(Envelope, PaddingSizes) {
    EXPECT_EQ(buildEnvelope(QByteArray(7, 'a'), 10, "1111111111111111").size(), 26 + 8);
    EXPECT_EQ(buildEnvelope(QByteArray(8, 'a'), 10, "1111111111111111").size(), 26 + 16);
    EXPECT_EQ(buildEnvelope(QByteArray(16, 'a'), 10, "1111111111111111").size(), 26 + 24);
}

// encodeCommandRaw leaves the last send time alone, while encodeCommand moves it forward from the
// epoch value set here.
TEST(Envelope, LastSendTimeMovesOnlyWithEncodeCommand) {
    setLastSendTime(QDateTime::fromMSecsSinceEpoch(0));
    encodeCommandRaw(makeCommand("Find", {"x"}));
    EXPECT_EQ(lastSendTime().toMSecsSinceEpoch(), 0);
    encodeCommand(makeCommand("p", {"x"}));
    EXPECT_GT(lastSendTime().toMSecsSinceEpoch(), 0);
}

TEST(DecodePayload, SeveralEnvelopesInOneFrame) {
    const QByteArray a = makeCommand("RLogin", {"OK"}), b = makeCommand("p");
    // Envelopes placed back to back in one body are decoded in turn, and their texts are joined.
    EXPECT_EQ(decodePayload(encodeCommandRaw(a) + encodeCommandRaw(b)), a + b);
    // Each compressed envelope is inflated on its own, so none of their commands is lost.
    EXPECT_EQ(decodePayload(bodyOf(encodeCommand(a)) + bodyOf(encodeCommand(b))), a + b);
    // The Find request arrives enciphered but not compressed.
    EXPECT_EQ(decodeFrameBody(encodeCommandRaw(a)), a);
}

// The ten-byte body is too short to hold a 26-byte header. decodePayload still maps it to the
// pinned text, but nextCommand finds no command in it, so no handler would run.
TEST(DecodePayload, ShortMarkedPacketYieldsNoCommand) {
    const QByteArray body = QByteArray("\xAA\xB4\xBE" "1234567", 10);
    const QByteArray text = decodePayload(body);
    EXPECT_EQ(text, QByteArray("\xAEp\xA9" "1234567\xA9"));
    ParsedCommand cmd;
    QByteArray copy = text;
    EXPECT_FALSE(nextCommand(copy, cmd));
}

// A body too short for an envelope comes back unchanged.
TEST(DecodePayload, ShortBodiesArePlainText) {
    EXPECT_EQ(decodeFrameBody("\x9Ap\x9C"), "\x9Ap\x9C");
    EXPECT_EQ(decodeFrameBody("ab"), "ab");
}

// A good envelope followed by a damaged one. In each case decoding stops at the damage without
// throwing, and the good command is kept.
TEST(DecodePayload, SilentStops) {
    const QByteArray good = encodeCommandRaw(makeCommand("p"));
    QByteArray badOffset = good;
    // 'A' lies below 'P', so the offset digit comes out negative.
    badOffset[0] = 'A';
    QByteArray zeroOffset = good;
    // 'P' encodes digit 0 in both places, which makes K zero.
    zeroOffset[0] = zeroOffset[1] = char('0' + 32);
    // A length field of zeros: rewrite the 8 length digits of a K=4 envelope.
    QByteArray zeroLength = buildEnvelope(makeCommand("p"), 4, "1234567890123456");
    // Writes digit '0' into all eight length positions for K=4: byte 2+i becomes '0'+4+(i+1).
    for (int i = 16; i < 24; ++i) zeroLength[2 + i] = char('0' + 4 + i + 1);
    QByteArray zeroKey = buildEnvelope(makeCommand("p"), 4, "1234567890123456");
    // The same rewrite applied to the sixteen key positions.
    for (int i = 0; i < 16; ++i) zeroKey[2 + i] = char('0' + 4 + i + 1);

    for (const QByteArray& tail : {badOffset, zeroOffset, zeroLength, zeroKey, QByteArray(20, 'x')})
        EXPECT_EQ(decodePayload(good + tail), makeCommand("p")); // what came before is kept
}

TEST(DecodePayload, Errors) {
    // Length field 16 with only 12 cipher bytes present.
    QByteArray truncated = buildEnvelope(QByteArray(10, 'a'), 20, "9999999999999999");
    truncated.chop(4);
    try {
        decodePayload(truncated);
        FAIL() << "expected an error";
    } catch (const EnvelopeError& e) {
        EXPECT_STREQ(e.what(), "Ciphertext is not a multiple of 8 bytes.");
    }
    // A key field that is not all digits fails integer parsing, and the exception quotes the
    // field.
    QByteArray badKey = buildEnvelope("abc", 20, "12345678901234x6");
    try {
        decodePayload(badKey);
        FAIL() << "expected an error";
    } catch (const EnvelopeError& e) {
        EXPECT_STREQ(e.what(), "'12345678901234x6' is not a valid integer value");
    }
    QString error;
    // With an error pointer, decodeFrameBody returns an empty result and the message instead of
    // throwing.
    EXPECT_TRUE(decodeFrameBody(truncated, &error).isEmpty());
    EXPECT_EQ(error, "Ciphertext is not a multiple of 8 bytes.");
}

// A body that carries the compression marker but fails to inflate decodes to nothing.
TEST(DecodePayload, BrokenOrOversizedZlibYieldsNothing) {
    EXPECT_TRUE(
        decodePayload(buildEnvelope(compressMarker + "not zlib at all", 30, "5555555555555555")).isEmpty());
    // 20 MiB of zeros compresses to about 20 KiB; inflating it must stop at the bound.
    const QByteArray bomb = zlibCompress(QByteArray(20 * 1024 * 1024, '\0'));
    EXPECT_TRUE(decodePayload(buildEnvelope(compressMarker + bomb, 30, "5555555555555555")).isEmpty());
    // The decompressor itself reports the bound by returning no value.
    EXPECT_FALSE(zlibDecompress(bomb.constData(), bomb.size()).has_value());
}

// Random commands survive encode -> random split -> reassembly -> decode -> parse.
TEST(EnvelopeProperty, RoundTripThroughRandomSplits) {
    // A fixed seed makes every failure reproducible.
    QRandomGenerator rng(20261211);
    for (int round = 0; round < 200; ++round) {
        QList<QByteArray> texts;
        QByteArray stream;
        const int count = 1 + int(rng.bounded(5));
        for (int c = 0; c < count; ++c) {
            QByteArray field(qsizetype(rng.bounded(3000)), Qt::Uninitialized);
            for (char& ch : field) ch = char(rng.bounded(256));
            // The random field goes through escapeChunk so that neither marker can appear in it
            // and break the command apart.
            const QByteArray text = makeCommand("Cmd" + QByteArray::number(c), {escapeChunk(field), "x"});
            texts << text;
            stream += encodeCommand(text);
        }
        FrameAssembler assembler;
        QList<QByteArray> decoded;
        for (qsizetype pos = 0; pos < stream.size();) {
            // Chunks of 1 to 700 bytes split headers, bodies and frame boundaries at random
            // places.
            const qsizetype n = 1 + qsizetype(rng.bounded(700));
            assembler.feed(stream.mid(pos, n),
                           [&](const QByteArray& body) { decoded << decodePayload(body); });
            pos += n;
        }
        // Every frame must be delivered exactly once and in send order.
        ASSERT_EQ(decoded, texts);
        ParsedCommand cmd;
        QByteArray first = decoded.front();
        ASSERT_TRUE(nextCommand(first, cmd));
        ASSERT_EQ(cmd.name, "Cmd0");
    }
}
