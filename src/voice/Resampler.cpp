/*
 * Wraps a one-channel speexdsp resampler. With equal rates, or if init fails, there is no state
 * and process copies input straight to out. Otherwise process feeds input in chunks, sizes room in
 * out from the rate ratio plus slack, and trims out to what was produced. reset clears the filter
 * memory and, if asked, skips the leading zeros again, as on a fresh start.
 */
#include "voice/Resampler.h"

#include <speex/speex_resampler.h>

namespace korvex::voice {

Resampler::Resampler(int inRate, int outRate, int quality, bool skipZeros)
    : m_in(inRate), m_out(outRate), m_skipZeros(skipZeros) {
    if (m_in != m_out) {
        int err = 0;
        // An init failure leaves m_state null, and samples then pass through unconverted.
        m_state = speex_resampler_init(1, spx_uint32_t(inRate), spx_uint32_t(outRate), quality, &err);
        if (m_state && m_skipZeros) speex_resampler_skip_zeros(m_state);
    }
}

Resampler::~Resampler() {
    if (m_state) speex_resampler_destroy(m_state);
}

void Resampler::process(const std::int16_t* in, std::size_t n, Pcm& out) {
    if (!m_state) {
        out.insert(out.end(), in, in + n);
        return;
    }
    while (n > 0) {
        const std::size_t at = out.size();
        // 320 input samples from 16000 to 48000 Hz get 960 + 64 slots.
        const std::size_t room = n * std::size_t(m_out) / std::size_t(m_in) + 64;
        out.resize(at + room);
        // One call takes at most 2^20 input samples; the loop feeds the remainder.
        spx_uint32_t inLen = spx_uint32_t(std::min<std::size_t>(n, 1u << 20));
        spx_uint32_t outLen = spx_uint32_t(room);
        speex_resampler_process_int(m_state, 0, in, &inLen, out.data() + at, &outLen);
        out.resize(at + outLen);
        // Stops if the resampler neither took nor gave anything, which would otherwise loop
        // forever.
        if (inLen == 0 && outLen == 0) break;
        in += inLen;
        n -= inLen;
    }
}

void Resampler::reset() {
    if (m_state) {
        speex_resampler_reset_mem(m_state);
        if (m_skipZeros) speex_resampler_skip_zeros(m_state);
    }
}

} // namespace korvex::voice
