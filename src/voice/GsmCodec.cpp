#include "voice/Codecs.h"

extern "C" {
#include <gsm.h>
}

namespace korvex::voice {

namespace {

// Microsoft's GSM 6.10 packing: 320 samples make one 65-byte block holding two GSM frames, the first in 32
// bytes and the second in 33 (half a byte of the first travels at the start of the second). libgsm does the
// bit packing when GSM_OPT_WAV49 is on; it expects the two halves in that order.
constexpr std::size_t kFrameSamples = 160;
constexpr std::size_t kBlockSamples = 2 * kFrameSamples;
constexpr std::size_t kBlockBytes = 65;

struct GsmHandle {
    GsmHandle() : h(create()) {}
    ~GsmHandle() {
        if (h) gsm_destroy(h);
    }
    // libgsm has no reset: a new state is the only way back to zero filter and long-term-predictor memory.
    void renew() {
        if (h) gsm_destroy(h);
        h = create();
    }
    static gsm create() {
        gsm g = gsm_create();
        int one = 1;
        if (g) gsm_option(g, GSM_OPT_WAV49, &one);
        return g;
    }
    GsmHandle(const GsmHandle&) = delete;
    GsmHandle& operator=(const GsmHandle&) = delete;
    gsm h;
};

class GsmEncoder : public VoiceEncoder {
public:
    GsmEncoder() : m_frames(kBlockSamples) {}
    void encode(const std::int16_t* pcm, std::size_t samples, QByteArray& out) override {
        m_frames.feed(pcm, samples, [&](const std::int16_t* block) { encodeBlock(block, out); });
    }
    void flush(QByteArray& out) override {
        m_frames.flush([&](const std::int16_t* block) { encodeBlock(block, out); });
    }

private:
    void encodeBlock(const std::int16_t* block, QByteArray& out) {
        gsm_signal in[kBlockSamples];
        std::copy(block, block + kBlockSamples, in);
        const qsizetype at = out.size();
        out.resize(at + qsizetype(kBlockBytes));
        auto* dst = reinterpret_cast<gsm_byte*>(out.data() + at);
        gsm_encode(m_gsm.h, in, dst);
        gsm_encode(m_gsm.h, in + kFrameSamples, dst + 32);
    }
    GsmHandle m_gsm;
    FrameCollector m_frames;
};

class GsmDecoder : public VoiceDecoder {
public:
    GsmDecoder() : m_blocks(kBlockBytes) {}
    void decode(const char* data, std::size_t size, Pcm& out) override {
        m_blocks.feed(data, size, [&](const char* block) {
            gsm_byte bytes[kBlockBytes];
            std::copy(block, block + kBlockBytes, reinterpret_cast<char*>(bytes));
            const std::size_t at = out.size();
            out.resize(at + kBlockSamples);
            // A damaged frame makes gsm_decode return -1 and leave its output untouched: keep silence then.
            std::fill(out.begin() + std::ptrdiff_t(at), out.end(), std::int16_t(0));
            gsm_decode(m_gsm.h, bytes, out.data() + at);
            gsm_decode(m_gsm.h, bytes + 33, out.data() + at + kFrameSamples);
        });
    }
    void reset() override {
        m_blocks.reset();
        // The next talk starts from the encoder's zero state: with the last talk's predictor memory left in,
        // its first frames (40-50 ms) came out louder than the rest, and clipped. A fresh state also starts
        // the next block with its first half.
        m_gsm.renew();
    }

private:
    GsmHandle m_gsm;
    BlockCollector m_blocks;
};

bool check(const WaveFormat& f, QString& error) {
    if (f.channels != 1 || f.blockAlign != kBlockBytes) {
        error = QStringLiteral("GSM 6.10 needs mono and a block align of 65");
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<VoiceEncoder> makeGsmEncoder(const WaveFormat& f, QString& error) {
    if (!check(f, error)) return nullptr;
    return std::make_unique<GsmEncoder>();
}

std::unique_ptr<VoiceDecoder> makeGsmDecoder(const WaveFormat& f, QString& error) {
    if (!check(f, error)) return nullptr;
    return std::make_unique<GsmDecoder>();
}

} // namespace korvex::voice
