// Cost of enveloping and opening one command, against a baseline assembled directly from the fastest parts on
// this machine: OpenSSL's Blowfish key schedule on a fresh random key, deflate level 9 on a reused stream, ECB
// with the protocol's byte order; and for opening, key schedule + ECB + inflate on a reused stream.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "net/Command.h"
#include "net/Envelope.h"
#include "support/Ratio.h"

#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>
#include <zlib.h>

#include <QtEndian>

#include <random>

using namespace korvex::net;

namespace {

// Command texts of the four sizes: a chat line's worth of markup (compressible) and a random file chunk.
QByteArray commandOfSize(int size) {
    // Of the four sizes only 6200 takes this branch: a SendFile command carrying 4,600 random
    // bytes from a fixed seed, escaped and cut to the size. The smaller sizes instead repeat one
    // English phrase inside chat markup.
    if (size >= 6000) {
        std::mt19937 rng(6200);
        QByteArray chunk(4600, Qt::Uninitialized);
        for (char& c : chunk) c = char(rng());
        QByteArray text = makeCommand("SendFile", {"alice", "bob", "photo.jpg", "123456", "0", "4600", "77",
                                                   escapeChunk(chunk)});
        return text.left(size);
    }
    QByteArray html = "<b><font size=\"3\" face=\"Tahoma\" color=\"#000080\">";
    while (html.size() < size) html += "hello there, how are you doing today? ";
    QByteArray text = makeCommand("ChatMsg", {"Lobby", "alice", html});
    // The text is cut one byte short of the size and a field separator is added, so it is exactly
    // size bytes and still ends like a whole command. For example, 40 gives 39 bytes of command
    // plus the separator.
    text.truncate(size - 1);
    return text + char(kFieldSep);
}

const int sizes[] = {40, 300, 2000, 6200};

// The zero-initialised z_stream lets deflateInit and inflateInit use zlib's default allocators.
// Each call resets the stream and reuses it rather than setting one up again.
struct ReusedDeflate {
    z_stream s{};
    ReusedDeflate() { deflateInit(&s, 9); }
    ~ReusedDeflate() { deflateEnd(&s); }
};
struct ReusedInflate {
    z_stream s{};
    ReusedInflate() { inflateInit(&s); }
    ~ReusedInflate() { inflateEnd(&s); }
};

// Works in place on 8-byte blocks, reading each half as a little-endian 32-bit word. size must be
// a multiple of 8, which the padding in baselineEncode guarantees.
void ecb(BF_KEY& key, unsigned char* data, size_t size, int enc) {
    for (size_t i = 0; i < size; i += 8) {
        BF_LONG w[2] = {qFromLittleEndian<quint32>(data + i), qFromLittleEndian<quint32>(data + i + 4)};
        enc ? BF_encrypt(w, &key) : BF_decrypt(w, &key);
        qToLittleEndian<quint32>(quint32(w[0]), data + i);
        qToLittleEndian<quint32>(quint32(w[1]), data + i + 4);
    }
}

// Baseline encoder; returns the padded cipher text so the decode baseline has real input.
std::vector<unsigned char> baselineEncode(const QByteArray& text, ReusedDeflate& d, std::mt19937_64& rng) {
    deflateReset(&d.s);
    // Sixteen bytes beyond deflateBound are kept out of avail_out, so the padding always fits
    // after the compressed data.
    std::vector<unsigned char> buf(deflateBound(&d.s, uLong(text.size())) + 16);
    d.s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    d.s.avail_in = uInt(text.size());
    d.s.next_out = buf.data();
    d.s.avail_out = uInt(buf.size() - 16);
    deflate(&d.s, Z_FINISH);
    size_t size = d.s.total_out;
    // The pad is 1 to 8 bytes, each holding the count. 37 compressed bytes get 3, giving 40; 40
    // bytes get a whole block of 8, giving 48. The last byte therefore always tells the decoder
    // how much to strip.
    const size_t pad = 8 - size % 8;
    std::fill_n(buf.data() + size, pad, static_cast<unsigned char>(pad));
    size += pad;
    buf.resize(size);
    // A new key on every call puts BF_set_key's key schedule inside every timed iteration.
    const std::uint64_t keyValue = rng();
    unsigned char key[8];
    std::memcpy(key, &keyValue, 8);
    BF_KEY schedule;
    BF_set_key(&schedule, 8, key);
    ecb(schedule, buf.data(), size, BF_ENCRYPT);
    return buf;
}

void BM_EncodeCommand(benchmark::State& state) {
    const QByteArray text = commandOfSize(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(encodeCommand(text));
}

void BM_BaselineEncode(benchmark::State& state) {
    const QByteArray text = commandOfSize(int(state.range(0)));
    ReusedDeflate d;
    std::mt19937_64 rng(1);
    for (auto _ : state) benchmark::DoNotOptimize(baselineEncode(text, d, rng));
}

void BM_DecodePayload(benchmark::State& state) {
    const QByteArray body = encodeCommand(commandOfSize(int(state.range(0)))).mid(7);
    for (auto _ : state) benchmark::DoNotOptimize(decodePayload(body));
}

void BM_BaselineDecode(benchmark::State& state) {
    const QByteArray text = commandOfSize(int(state.range(0)));
    ReusedDeflate d;
    ReusedInflate inf;
    std::mt19937_64 rng(1);
    // The first draw of a generator seeded with 1 equals the key baselineEncode draws from rng
    // just below, so decryption uses the same key without it being returned.
    const std::uint64_t keyValue = std::mt19937_64(1)();
    const std::vector<unsigned char> cipher = baselineEncode(text, d, rng);
    std::vector<unsigned char> plain(cipher.size()), out(size_t(text.size()) + 64);
    for (auto _ : state) {
        unsigned char key[8];
        std::memcpy(key, &keyValue, 8);
        BF_KEY schedule;
        BF_set_key(&schedule, 8, key);
        // ecb decrypts in place, so the cipher text is copied back on each iteration, and the copy
        // is timed.
        plain = cipher;
        ecb(schedule, plain.data(), plain.size(), BF_DECRYPT);
        inflateReset(&inf.s);
        inf.s.next_in = plain.data();
        // The last plaintext byte is the pad length, so only the compressed data is fed to
        // inflate.
        inf.s.avail_in = uInt(plain.size() - plain.back());
        inf.s.next_out = out.data();
        inf.s.avail_out = uInt(out.size());
        if (inflate(&inf.s, Z_FINISH) != Z_STREAM_END) state.SkipWithError("baseline inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

int main(int argc, char** argv) {
    for (const int size : sizes) {
        const std::string n = std::to_string(size);
        // Arg appends the size again to a name that already ends in it, hence the doubled size in
        // the names the ratios refer to.
        benchmark::RegisterBenchmark(("EncodeCommand/" + n).c_str(), BM_EncodeCommand)->Arg(size);
        benchmark::RegisterBenchmark(("BaselineEncode/" + n).c_str(), BM_BaselineEncode)->Arg(size);
        benchmark::RegisterBenchmark(("DecodePayload/" + n).c_str(), BM_DecodePayload)->Arg(size);
        benchmark::RegisterBenchmark(("BaselineDecode/" + n).c_str(), BM_BaselineDecode)->Arg(size);
        korvex::bench::declareRatio("envelope_encode_" + n, "BaselineEncode/" + n + "/" + n,
                                    "EncodeCommand/" + n + "/" + n);
        korvex::bench::declareRatio("envelope_decode_" + n, "BaselineDecode/" + n + "/" + n,
                                    "DecodePayload/" + n + "/" + n);
    }
    return korvex::bench::runWithRatios(argc, argv);
}
