/*
 * Wraps command text into the wire envelope and opens it again. encodeCommand compresses the text
 * (except the exact version request), encrypts it with Blowfish under a random 16-digit key,
 * writes a header of key and length shifted by a random offset, prefixes the frame length and
 * records the send time. decodeFrameBody walks the envelopes of a received body, undoes the shift,
 * decrypts and inflates each, and joins their texts; an EnvelopeError becomes an error text and an
 * empty result.
 */
#include "Envelope.h"

#include "Blowfish.h"
#include "Clock.h"
#include "Compression.h"
#include "Frame.h"

#include <QRandomGenerator>

#include <atomic>

namespace korvex::net {

namespace {

constexpr int kEnvelopeHeaderSize = 26; // offset pair + 24 scrambled digits
constexpr int kKeyDigits = 16;
const QByteArray versionRequest = QByteArrayLiteral("\x9AGetVersion\x9C");

// Starts at the program's start, as if a message had just gone out.
std::atomic<qint64> g_lastSendMs{QDateTime::currentMSecsSinceEpoch()};
std::atomic<qint64>& lastSendMs() { return g_lastSendMs; }

QByteArray randomKeyDigits() {
    QByteArray digits(kKeyDigits, Qt::Uninitialized);
    auto* rng = QRandomGenerator::global();
    do {
        // 16 decimal digits from two draws below 10^8: uniform per digit, two calls instead of sixteen.
        quint32 halves[2] = {rng->bounded(100'000'000u), rng->bounded(100'000'000u)};
        for (int h = 0; h < 2; ++h)
            for (int i = 7; i >= 0; --i) {
                // Writes each half's digits from the right, so a draw of 42 yields 00000042 with
                // its leading zeros.
                digits[h * 8 + i] = char('0' + halves[h] % 10);
                halves[h] /= 10;
            }
    } while (digits == QByteArray(kKeyDigits, '0')); // the decoder stops at key 0, so never send it
    return digits;
}

std::uint64_t digitsToKey(const char* digits) {
    std::uint64_t key = 0;
    // Reads 16 characters as decimal digits; 16 digits stay below 10^16, within 64 bits.
    for (int i = 0; i < kKeyDigits; ++i) key = key * 10 + std::uint64_t(digits[i] - '0');
    return key;
}

// The key field as the receiver reads it: optional blanks, an optional sign, then decimal digits. Anything else
// is an error whose text names the field.
qint64 parseKeyField(const QByteArray& field) {
    qsizetype i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    // Blanks or a sign with no digits after them, including an empty field, give the same error as
    // a non-digit.
    if (i == field.size()) throw EnvelopeError(QStringLiteral("'%1' is not a valid integer value")
                                                   .arg(QString::fromLatin1(field))
                                                   .toStdString());
    qint64 value = 0;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c < '0' || c > '9')
            throw EnvelopeError(QStringLiteral("'%1' is not a valid integer value")
                                    .arg(QString::fromLatin1(field))
                                    .toStdString());
        value = value * 10 + (c - '0'); // 16 digits cannot overflow 63 bits
    }
    return negative ? -value : value;
}

int parseDigits(const char* p, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        // Any non-digit makes the whole value 0, which decodePayload treats as a zero length and
        // stops.
        if (p[i] < '0' || p[i] > '9') return 0;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

QByteArray encrypt(const QByteArray& plain, std::uint64_t key) {
    // Always pads 1 to 8 bytes, each holding the pad count: 13 bytes get 3 bytes of 3, and 16
    // bytes get a whole block of 8s.
    const int pad = 8 - int(plain.size() % 8);
    QByteArray cipher(plain.size() + pad, Qt::Uninitialized);
    std::copy_n(plain.constData(), plain.size(), cipher.data());
    std::fill_n(cipher.data() + plain.size(), pad, char(pad));
    BlowfishCipher(messageKeyBytes(key)).encryptBlocks(cipher.data(), cipher.size());
    return cipher;
}

// Plain text of one envelope, with its own compression undone: a frame holding several compressed envelopes
// then yields all of their commands.
QByteArray openEnvelope(const char* cipherData, qsizetype size, std::uint64_t key) {
    if (size == 0 || size % 8 != 0) throw EnvelopeError("Ciphertext is not a multiple of 8 bytes.");
    QByteArray plain(cipherData, size);
    BlowfishCipher(messageKeyBytes(key)).decryptBlocks(plain.data(), plain.size());
    // The last byte gives the padding length; chopping at most the whole text means a value larger
    // than the text empties it.
    const int pad = quint8(plain.back());
    plain.chop(std::min<qsizetype>(pad, plain.size()));
    if (plain.startsWith(compressMarker)) {
        auto inflated =
            zlibDecompress(plain.constData() + compressMarker.size(), plain.size() - compressMarker.size());
        // A stream that fails to inflate or exceeds the size limit contributes no text.
        return inflated ? *inflated : QByteArray();
    }
    return plain;
}

} // namespace

QByteArray buildEnvelope(const QByteArray& plainText, int offset, const QByteArray& keyDigits) {
    const QByteArray cipher = encrypt(plainText, digitsToKey(keyDigits.constData()));
    QByteArray length = QByteArray::number(cipher.size());
    // Length is zero-padded to 8 digits, making the header 24 bytes: 16 cipher bytes become
    // 00000016.
    if (length.size() < 8) length.prepend(8 - length.size(), '0');
    const QByteArray header = keyDigits + length;

    QByteArray envelope;
    envelope.reserve(kEnvelopeHeaderSize + cipher.size() + (header.size() - 24));
    // The offset goes out as two digit characters raised by 32, and each header byte i is raised
    // by offset plus i+1; decodePayload subtracts the same amounts.
    envelope.append(char('0' + offset / 10 + 32));
    envelope.append(char('0' + offset % 10 + 32));
    for (int i = 0; i < header.size(); ++i) envelope.append(char(quint8(header[i]) + offset + i + 1));
    envelope.append(cipher);
    return envelope;
}

QByteArray encodeCommandRaw(const QByteArray& commandText) {
    // bounded(72) plus 4 gives an offset from 4 to 75, never zero, so the leading pair never reads
    // as 00, where decodePayload stops.
    const int offset = int(QRandomGenerator::global()->bounded(72u)) + 4;
    return buildEnvelope(commandText, offset, randomKeyDigits());
}

QByteArray encodeCommand(const QByteArray& commandText) {
    const QByteArray plain =
        commandText == versionRequest ? commandText : compressMarker + zlibCompress(commandText);
    QByteArray frame = prefixLength(encodeCommandRaw(plain));
    lastSendMs().store(Clock::currentMs(), std::memory_order_relaxed);
    return frame;
}

QByteArray decodePayload(const QByteArray& body) {
    // A short packet marked AA B4 BE carries no command; keep its text form so nothing parses out of it.
    if (body.size() >= 4 && body.size() <= 19 && body.startsWith("\xAA\xB4\xBE"))
        return QByteArray("\xAEp\xA9") + body.mid(3) + QByteArray("\xA9");

    QByteArray text;
    qsizetype pos = 0;
    const char* d = body.constData();
    // Each pass needs a full header plus at least one body byte; fewer remaining bytes end the
    // walk.
    while (body.size() - pos >= kEnvelopeHeaderSize + 1) {
        const int hi = quint8(d[pos]) - 32 - '0', lo = quint8(d[pos + 1]) - 32 - '0';
        // Bytes that do not form two shifted digits end decoding without an error, keeping the
        // text of earlier envelopes.
        if (hi < 0 || hi > 9 || lo < 0 || lo > 9) break;
        const int offset = hi * 10 + lo;
        if (offset == 0) break;
        char header[24];
        for (int i = 0; i < 24; ++i) header[i] = char(quint8(d[pos + 2 + i]) - offset - (i + 1));
        // Only the key field can throw; a malformed length reads as 0 and stops the loop instead.
        const qint64 key = parseKeyField(QByteArray(header, kKeyDigits));
        if (key <= 0) break;
        const int length = parseDigits(header + kKeyDigits, 8);
        if (length == 0) break;
        // A length beyond the body is cut to the bytes present; openEnvelope then throws if those
        // are not whole blocks.
        const qsizetype available = std::min<qsizetype>(length, body.size() - pos - kEnvelopeHeaderSize);
        text += openEnvelope(d + pos + kEnvelopeHeaderSize, available, std::uint64_t(key));
        // Advances by the declared length, not by the bytes read, so after a short final envelope
        // the loop condition fails and the walk ends.
        pos += kEnvelopeHeaderSize + length;
    }
    return text;
}

QByteArray decodeFrameBody(const QByteArray& body, QString* error) {
    if (body.size() <= 3) return body;
    try {
        return decodePayload(body);
    } catch (const EnvelopeError& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return {};
    }
}

QDateTime lastSendTime() {
    return QDateTime::fromMSecsSinceEpoch(lastSendMs().load(std::memory_order_relaxed));
}

void setLastSendTime(const QDateTime& when) {
    lastSendMs().store(when.toMSecsSinceEpoch(), std::memory_order_relaxed);
}

} // namespace korvex::net
