// Noise suppression and automatic gain on the send path: voice with fan noise, through the capture chain, and
// how much louder the talk is than the pauses before and after.
#include "Signals.h"
#include "net/MediaPackets.h"
#include "voice/CaptureChain.h"
#include "voice/VoiceEngine.h"

#include <gtest/gtest.h>

using namespace korvex::voice;
using namespace korvex::voice::test;

namespace {

constexpr int kRate = 16000;
constexpr int kSeconds = 14;

// A fan: broadband noise with most of its power low (white noise through a one-pole low-pass at about
// 400 Hz) and the blade tone at 90 Hz with its second harmonic. Deterministic.
Pcm fanNoise(double seconds, double rms) {
    Pcm s(std::size_t(kRate * seconds));
    std::uint32_t seed = 12345;
    double low = 0;
    std::vector<double> raw(s.size());
    double power = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double white = double(seed >> 8) / double(1 << 24) * 2 - 1;
        low += 0.15 * (white - low);
        const double t = double(i) / kRate;
        raw[i] = low + 0.05 * std::sin(2 * M_PI * 90 * t) + 0.03 * std::sin(2 * M_PI * 180 * t);
        power += raw[i] * raw[i];
    }
    const double scale = rms / std::sqrt(power / double(s.size()));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(std::clamp(raw[i] * scale, -32768.0, 32767.0));
    return s;
}

// Talk in the odd seconds from the third on, fan noise throughout.
bool talking(std::size_t sample) {
    const std::size_t second = sample / kRate;
    return second >= 3 && second % 2 == 1;
}

Pcm mix() {
    const Pcm voice = voiceLike(kRate, kSeconds);
    Pcm noise = fanNoise(kSeconds, 800);
    for (std::size_t i = 0; i < noise.size(); ++i)
        if (talking(i)) noise[i] = std::int16_t(std::clamp(int(noise[i]) + int(voice[i]), -32768, 32767));
    return noise;
}

// Power of the talk over power of the pauses, in dB, from second 5 on (the suppressor has learnt the noise
// and the gain has settled by then), leaving out 100 ms at each edge.
double talkToNoiseDb(const Pcm& s) {
    double talk = 0, pause = 0;
    std::size_t nTalk = 0, nPause = 0;
    for (std::size_t i = 5 * kRate; i < s.size(); ++i) {
        const std::size_t inSecond = i % kRate;
        if (inSecond < kRate / 10 || inSecond >= kRate - kRate / 10) continue;
        const double x = double(s[i]) * s[i];
        if (talking(i)) {
            talk += x;
            ++nTalk;
        } else {
            pause += x;
            ++nPause;
        }
    }
    return 10 * std::log10((talk / double(nTalk)) / std::max(pause / double(nPause), 1e-9));
}

// What the chain sends, as samples: 16-bit PCM at 16 kHz is the send codec, so nothing else changes them.
Pcm throughTheChain(const Pcm& in, bool clean) {
    const WaveFormat pcm{kWaveFormatPcm, 1, kRate, 2 * kRate, 2, 16, {}};
    const auto gsm = loadCodecFormat(QStringLiteral(KORVEX_DATA_DIR), "GSM1");
    EXPECT_TRUE(gsm);
    CaptureChain chain;
    chain.setNoiseSuppression(clean);
    QString why;
    EXPECT_TRUE(chain.configure(pcm, "PCM16", *gsm, true, &why)) << why.toStdString();
    chain.start();
    QByteArray sent;
    const auto keep = [&](const QByteArray& packet, Packetiser::Kind kind) {
        if (kind == Packetiser::Kind::HighQuality) sent += korvex::net::parseVoicePacket(packet)->audio;
    };
    for (std::size_t at = 0; at < in.size(); at += 160)
        chain.process(in.data() + at, std::min<std::size_t>(160, in.size() - at), true, keep);
    chain.finish(true, keep);
    Pcm out(std::size_t(sent.size() / 2));
    std::memcpy(out.data(), sent.constData(), out.size() * 2);
    out.resize(in.size());
    return out;
}

TEST(CleanVoice, TalkStandsTenDecibelsFurtherAboveFanNoise) {
    const Pcm in = mix();
    const double before = talkToNoiseDb(in);
    const double clean = talkToNoiseDb(throughTheChain(in, true));
    const double plain = talkToNoiseDb(throughTheChain(in, false));
    std::printf("talk to noise: %.1f dB in, %.1f dB cleaned, %.1f dB with the switch off\n", before, clean,
                plain);
    EXPECT_GE(clean - before, 10.0);
    EXPECT_NEAR(plain, before, 0.5) << "without the switch the chain leaves the noise alone";
}

TEST(CleanVoice, OnByDefault) {
    VoiceEngine engine(VoiceSettings{QStringLiteral(KORVEX_DATA_DIR), true, {}}, nullptr, nullptr);
    EXPECT_TRUE(engine.noiseSuppression());
    EXPECT_EQ(engine.packetSize(), Packetiser::Size::LowLatency);
    VoiceSettings plain{QStringLiteral(KORVEX_DATA_DIR), true, {}};
    plain.cleanVoice = false;
    plain.packets = Packetiser::Size::Classic;
    VoiceEngine off(plain, nullptr, nullptr);
    EXPECT_FALSE(off.noiseSuppression());
    EXPECT_EQ(off.packetSize(), Packetiser::Size::Classic);
}

} // namespace
