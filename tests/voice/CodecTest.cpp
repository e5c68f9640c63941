/*
 * Checks the voice codecs against the codec format files shipped in the data folder. Each named
 * format is loaded, pushed through its encoder and decoder, and the output is compared with the
 * input by correlation at the best lag. Format blocks must parse and serialise back to the same
 * bytes, and they are refused when sizes, fields or names are out of range. Decoders are fed
 * random bytes and must still decode after a reset. Where sox or mpg123 is installed, their
 * decoding of our stream must match ours bit for bit (GSM) or correlate with the input (MP3).
 */
#include "voice/Codec.h"

#include "Signals.h"
#include "voice/WaveFormat.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace korvex::voice;
using namespace korvex::voice::test;

namespace {

const QString dataDir = QStringLiteral(KORVEX_DATA_DIR);

// A missing or unreadable file records a failure with the loader's reason, then returns a default
// WaveFormat so the calling test carries on and fails on later checks.
WaveFormat shipped(const char* name) {
    QString why;
    const auto f = loadCodecFormat(dataDir, name, &why);
    EXPECT_TRUE(f) << name << ": " << why.toStdString();
    return f.value_or(WaveFormat{});
}

// Encodes in odd-sized pieces (so frames straddle calls), flushes, decodes in odd-sized pieces.
Pcm roundTrip(const WaveFormat& f, const Pcm& in, QByteArray* encodedOut = nullptr) {
    // One string collects the reason from whichever of the two creations fails; if either fails
    // the result is an empty Pcm.
    QString why;
    auto enc = createEncoder(f, &why);
    auto dec = createDecoder(f, &why);
    EXPECT_TRUE(enc && dec) << why.toStdString();
    if (!enc || !dec) return {};
    QByteArray encoded;
    for (std::size_t at = 0; at < in.size(); at += 441)
        enc->encode(in.data() + at, std::min<std::size_t>(441, in.size() - at), encoded);
    // Writes out what the encoder still holds, so the last partial frame of input is part of the
    // stream too.
    enc->flush(encoded);
    Pcm out;
    for (qsizetype at = 0; at < encoded.size(); at += 37)
        dec->decode(encoded.constData() + at, std::size_t(std::min<qsizetype>(37, encoded.size() - at)), out);
    if (encodedOut) *encodedOut = encoded;
    return out;
}

struct CodecCase {
    const char* name;
    double toneCorrelation; // 1 kHz tone
    double voiceCorrelation;
    // How far bestMatch searches for the offset between input and output; MP3 and Opus at high
    // rates need thousands of samples.
    int maxLag; // codec delay in samples at the codec's rate
};

void PrintTo(const CodecCase& c, std::ostream* os) {
    *os << c.name;
}

class CodecRoundTrip : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecRoundTrip, KeepsToneAndVoice) {
    const CodecCase c = GetParam();
    const WaveFormat f = shipped(c.name);
    const int rate = int(f.samplesPerSec);
    const Pcm tone = makeTone(rate, 1000, 1.0);
    const Pcm voice = voiceLike(rate, 1.5);

    QByteArray encoded;
    const Pcm toneOut = roundTrip(f, tone, &encoded);
    // Block codecs such as GSM (65 bytes a block) must never emit a partial block.
    if (f.blockAlign > 1) {
        EXPECT_EQ(encoded.size() % f.blockAlign, 0) << "whole blocks only";
    }
    // The stream's rate is the format's, within what an average-rate MP3 encoder allows.
    const double bytesPerSecond = double(encoded.size()) / 1.0;
    // The tone is exactly one second long, so the stream size is its byte rate. For GSM1 that is
    // 1625 against 1625 ± 162.5; MP3 gets ±60% because its bitrate is an average.
    EXPECT_NEAR(bytesPerSecond, f.avgBytesPerSec,
                f.avgBytesPerSec * (f.formatTag == kWaveFormatMpegLayer3 ? 0.6 : 0.1));
    const Match t = bestMatch(tone, toneOut, c.maxLag);
    EXPECT_GE(t.correlation, c.toneCorrelation) << c.name << " lag " << t.lag << " snr " << t.snrDb;

    const Pcm voiceOut = roundTrip(f, voice);
    // libmpg123 holds the newest MP3 frame back until the next one shows it complete.
    const std::size_t heldBack = f.formatTag == kWaveFormatMpegLayer3 ? 1152 : 0;
    EXPECT_GE(voiceOut.size() + heldBack, voice.size());
    const Match v = bestMatch(voice, voiceOut, c.maxLag);
    EXPECT_GE(v.correlation, c.voiceCorrelation) << c.name << " lag " << v.lag << " snr " << v.snrDb;
}

// The generator makes each case's format name its test name, matching PrintTo above.
INSTANTIATE_TEST_SUITE_P(
    Shipped, CodecRoundTrip,
    ::testing::Values(CodecCase{"GSM1", 0.95, 0.85, 400}, CodecCase{"GSM2", 0.95, 0.85, 400},
                      CodecCase{"GSM3", 0.95, 0.85, 400}, CodecCase{"MP3_20_12000S", 0.9, 0.8, 3000},
                      CodecCase{"MP3_32_16000M", 0.9, 0.8, 3000},
                      CodecCase{"LMP3_128_48000S", 0.95, 0.9, 4000}, CodecCase{"SPEEX_NB", 0.8, 0.6, 800},
                      CodecCase{"SPEEX_WB", 0.8, 0.6, 800}, CodecCase{"SPEEX_UWB", 0.8, 0.6, 1600},
                      CodecCase{"OPUS_16000M", 0.8, 0.6, 1200}, CodecCase{"OPUS_48000M", 0.8, 0.6, 3600}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecFormats, EveryShippedFileParsesRoundTripsAndHasACodec) {
    const QStringList files = QDir(dataDir + "/Data/ini").entryList({"*.dat"}, QDir::Files);
    // Guards against an empty or wrong data folder passing the loop vacuously.
    ASSERT_GE(files.size(), 3);
    for (const QString& file : files) {
        QFile in(dataDir + "/Data/ini/" + file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        QString why;
        const auto f = parseWaveFormat(bytes, &why);
        ASSERT_TRUE(f) << file.toStdString() << ": " << why.toStdString();
        // Parsing must keep every byte, including the extra bytes after the header, for the
        // re-serialised block to equal the file.
        EXPECT_EQ(serializeWaveFormat(*f), bytes) << file.toStdString();
        EXPECT_TRUE(createEncoder(*f, &why)) << file.toStdString() << ": " << why.toStdString();
        EXPECT_TRUE(createDecoder(*f, &why)) << file.toStdString() << ": " << why.toStdString();
    }
}

TEST(CodecFormats, GsmFilesAreMicrosoftGsm610) {
    // All three GSM rates share 65-byte blocks of 320 samples, so the byte rate is rate × 65 /
    // 320: 8000 gives 1625, 16000 gives 3250, 32000 gives 6500.
    for (const auto& [name, rate] : {std::pair{"GSM1", 8000u}, {"GSM2", 16000u}, {"GSM3", 32000u}}) {
        const WaveFormat f = shipped(name);
        EXPECT_EQ(f.formatTag, kWaveFormatGsm610);
        EXPECT_EQ(f.samplesPerSec, rate);
        EXPECT_EQ(f.blockAlign, 65);
        EXPECT_EQ(f.avgBytesPerSec, rate * 65 / 320);
        EXPECT_EQ(qFromLittleEndian<quint16>(f.extra.constData()), 320); // samples per block
    }
    EXPECT_EQ(shipped("GSM1").avgBytesPerSec, 1625u);
}

TEST(CodecFormats, BadBlocksAreRefused) {
    // Each case breaks one thing in a valid GSM1 block. The offsets follow the WAVEFORMATEX
    // layout: channels at 2, block align at 12 and the extra-byte count (cbSize) at 16.
    const QByteArray good = serializeWaveFormat(shipped("GSM1"));
    QByteArray extraTooLong = good;
    extraTooLong.append('x');
    QByteArray extraTooShort = good;
    extraTooShort.chop(1);
    QByteArray huge = good;
    qToLittleEndian<quint16>(quint16(kMaxFormatFileSize - kWaveFormatHeaderSize + 1),
                             extraTooLong.data() + 16);
    huge.append(QByteArray(kMaxFormatFileSize, 'x'));
    // The count is made consistent with the appended bytes, so only the total size over the limit
    // can make this block fail.
    qToLittleEndian<quint16>(quint16(huge.size() - kWaveFormatHeaderSize), huge.data() + 16);
    QByteArray noChannels = good;
    noChannels[2] = 0;
    QByteArray noBlock = good;
    noBlock[12] = 0;
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"header cut", good.left(17)},
        {"extra bytes beyond cbSize", extraTooLong},
        {"cbSize beyond the file", extraTooShort},
        {"over 512 bytes", huge},
        {"no channels", noChannels},
        {"block align 0", noBlock},
    };
    for (const auto& [what, bytes] : cases) {
        QString why;
        EXPECT_FALSE(parseWaveFormat(bytes, &why)) << what;
        // Every refusal must also give a reason.
        EXPECT_FALSE(why.isEmpty()) << what;
    }
    // Exactly 512 bytes is still a format block.
    QByteArray max =
        good.left(kWaveFormatHeaderSize) + QByteArray(kMaxFormatFileSize - kWaveFormatHeaderSize, 'e');
    qToLittleEndian<quint16>(quint16(kMaxFormatFileSize - kWaveFormatHeaderSize), max.data() + 16);
    EXPECT_TRUE(parseWaveFormat(max));
}

TEST(CodecFormats, OversizedFileOnDiskIsRefused) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Data/ini");
    QFile f(dir.path() + "/Data/ini/BIG.dat");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 600 extra bytes with a matching count make a well-formed block that is only too large, so
    // the refusal has to come from the size check, whose reason names 512.
    QByteArray big = serializeWaveFormat(shipped("GSM1")) + QByteArray(600, 'x');
    qToLittleEndian<quint16>(quint16(big.size() - kWaveFormatHeaderSize), big.data() + 16);
    f.write(big);
    f.close();
    QString why;
    EXPECT_FALSE(loadCodecFormat(dir.path(), "BIG", &why));
    EXPECT_TRUE(why.contains("512")) << why.toStdString();
}

TEST(CodecFormats, CodecNamesNeverBecomeOtherPaths) {
    // Parent steps, an empty name, a space, 16 characters, an embedded NUL, an absolute path and a
    // file extension are each refused before any path is built.
    for (const QByteArray& name :
         {QByteArray("../GSM1"), QByteArray("GSM1/../GSM1"), QByteArray(""), QByteArray("GSM 1"),
          QByteArray("ABCDEFGHIJKLMNOP"), QByteArray("GSM1\0x", 6), QByteArray("/etc/passwd"),
          QByteArray("GSM1.dat")}) {
        EXPECT_FALSE(isValidCodecName(name)) << name.toStdString();
        EXPECT_TRUE(codecFormatPath(dataDir, name).isEmpty());
        EXPECT_FALSE(loadCodecFormat(dataDir, name));
    }
    // Fifteen characters is the longest name accepted.
    EXPECT_TRUE(isValidCodecName("ABCDEFGHIJKLMNO")); // 15 characters
    EXPECT_TRUE(isValidCodecName("LMP3_128_48000S"));
    // Found without regard to case, as names arrive upper-cased from the codec table.
    EXPECT_TRUE(loadCodecFormat(dataDir, "gsm1"));
}

TEST(CodecFormats, FormatsACodecCannotUseAreRefused) {
    // Each variant changes one field of a valid format: a GSM block size other than 65, an unknown
    // tag, a Speex rate and block size that don't fit, and stereo Opus.
    WaveFormat gsm = shipped("GSM1");
    gsm.blockAlign = 64;
    WaveFormat unknown = shipped("GSM1");
    unknown.formatTag = 0x1234;
    WaveFormat speexOddRate = shipped("SPEEX_NB");
    speexOddRate.samplesPerSec = 11025;
    WaveFormat speexOddBlock = shipped("SPEEX_NB");
    speexOddBlock.blockAlign = 39;
    WaveFormat opusStereo = shipped("OPUS_16000M");
    opusStereo.channels = 2;
    for (const WaveFormat& f : {gsm, unknown, speexOddRate, speexOddBlock, opusStereo}) {
        QString why;
        EXPECT_FALSE(createEncoder(f, &why));
        EXPECT_FALSE(why.isEmpty());
    }
}

TEST(Codecs, DecodingGarbageNeverCrashes) {
    // A fixed seed makes the garbage the same on every run.
    QRandomGenerator rng(7);
    for (const char* name : {"GSM1", "MP3_20_12000S", "LMP3_128_48000S", "SPEEX_WB", "OPUS_16000M"}) {
        auto dec = createDecoder(shipped(name));
        ASSERT_TRUE(dec);
        Pcm out;
        for (int round = 0; round < 50; ++round) {
            // Between 1 and 1999 random bytes per round, 50 rounds per codec, all into one decoder
            // without a reset in between.
            QByteArray junk(int(rng.bounded(1, 2000)), Qt::Uninitialized);
            for (char& c : junk)
                c = char(rng.bounded(256));
            dec->decode(junk.constData(), std::size_t(junk.size()), out);
        }
        // After garbage and a reset the decoder still decodes real audio.
        dec->reset();
        auto enc = createEncoder(shipped(name));
        const Pcm tone = makeTone(int(shipped(name).samplesPerSec), 1000, 0.5);
        QByteArray good;
        enc->encode(tone.data(), tone.size(), good);
        enc->flush(good);
        Pcm again;
        dec->decode(good.constData(), std::size_t(good.size()), again);
        // More than half of the decoded signal's power must sit at the 1 kHz tone.
        EXPECT_GT(toneShare(again, int(shipped(name).samplesPerSec), 1000), 0.5) << name;
    }
}

// A WAV file of Microsoft GSM 6.10 (format 0x0031) as Windows writes it.
QByteArray gsmWav(const QByteArray& blocks, quint32 rate, quint32 samples) {
    // le32 writes the low half first, then the high half, giving little-endian order.
    auto le16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto le32 = [&](QByteArray& b, quint32 v) { le16(b, quint16(v)), le16(b, quint16(v >> 16)); };
    QByteArray fmt;
    // The fmt chunk holds tag 0x31, one channel, the rate, rate × 65 / 320 bytes per second,
    // 65-byte blocks, 0 bits per sample, then 2 extra bytes holding 320 samples per block.
    le16(fmt, 0x31), le16(fmt, 1), le32(fmt, rate), le32(fmt, rate * 65 / 320), le16(fmt, 65), le16(fmt, 0);
    le16(fmt, 2), le16(fmt, 320);
    QByteArray w = "RIFF";
    // The RIFF size counts "WAVE" (4), the fmt chunk header (8) and body, the fact chunk (12), and
    // the data chunk header (8) and body.
    le32(w, quint32(4 + 8 + fmt.size() + 12 + 8 + blocks.size()));
    w += "WAVEfmt ";
    le32(w, quint32(fmt.size()));
    w += fmt + "fact";
    le32(w, 4), le32(w, samples);
    w += "data";
    le32(w, quint32(blocks.size()));
    return w + blocks;
}

TEST(Codecs, GsmOutputIsDecodedBySoxBitIdentically) {
    const QString sox = QStandardPaths::findExecutable("sox");
    if (sox.isEmpty()) GTEST_SKIP() << "sox is not installed (scripts/deps/voice.txt lists it)";
    const WaveFormat f = shipped("GSM1");
    const Pcm voice = voiceLike(8000, 2.0);
    QByteArray encoded;
    const Pcm ours = roundTrip(f, voice, &encoded);

    QTemporaryDir dir;
    QFile wav(dir.filePath("voice.wav"));
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    // The sample count covers whole blocks only: 2 s at 8000 Hz encodes to 50 blocks of 65 bytes,
    // so 3250 / 65 × 320 = 16000 samples.
    wav.write(gsmWav(encoded, 8000, quint32(encoded.size() / 65 * 320)));
    wav.close();
    QProcess p;
    p.start(sox,
            {wav.fileName(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", dir.filePath("out.raw")});
    ASSERT_TRUE(p.waitForFinished(20000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile raw(dir.filePath("out.raw"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray theirs = raw.readAll();
    // sox must decode exactly as many 16-bit samples as our decoder, and memcmp then compares them
    // byte for byte.
    ASSERT_EQ(theirs.size(), qsizetype(ours.size() * 2));
    EXPECT_EQ(std::memcmp(theirs.constData(), ours.data(), std::size_t(theirs.size())), 0);
}

TEST(Codecs, Mp3StreamIsDecodedByMpg123) {
    const QString mpg123 = QStandardPaths::findExecutable("mpg123");
    if (mpg123.isEmpty()) GTEST_SKIP() << "mpg123 is not installed (scripts/deps/voice.txt lists it)";
    for (const char* name : {"MP3_24_12000S", "LMP3_48_32000M"}) {
        const WaveFormat f = shipped(name);
        const Pcm voice = voiceLike(int(f.samplesPerSec), 2.0);
        QByteArray encoded;
        roundTrip(f, voice, &encoded);
        QTemporaryDir dir;
        QFile mp3(dir.filePath("voice.mp3"));
        ASSERT_TRUE(mp3.open(QIODevice::WriteOnly));
        mp3.write(encoded);
        mp3.close();
        QProcess p;
        // The flags ask for quiet, mono, signed 16-bit samples written to standard output, which
        // are read below as raw PCM.
        p.start(mpg123, {"-q", "-m", "-e", "s16", "-s", mp3.fileName()});
        ASSERT_TRUE(p.waitForFinished(20000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QByteArray raw = p.readAllStandardOutput();
        Pcm theirs(std::size_t(raw.size() / 2));
        std::memcpy(theirs.data(), raw.constData(), theirs.size() * 2);
        // The same allowance of one held-back MP3 frame as in the round-trip test.
        EXPECT_GE(theirs.size() + 1152, voice.size()) << name;
        const Match m = bestMatch(voice, theirs, 4000);
        EXPECT_GE(m.correlation, 0.8) << name << " lag " << m.lag;
    }
}

} // namespace
