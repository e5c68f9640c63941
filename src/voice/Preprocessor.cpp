/*
 * Runs microphone samples through speexdsp's preprocessor in frames of one hundredth of the sample
 * rate. Denoise, a fixed noise attenuation and automatic gain are set once, at construction.
 * process fills m_frame across calls, runs each full frame in place and appends it to out. Output
 * therefore comes only in whole frames and can lag the input by up to one frame.
 */
#include "voice/Preprocessor.h"

#include <speex/speex_preprocess.h>

namespace korvex::voice {

// 16000 Hz gives 160-sample frames.
Preprocessor::Preprocessor(int sampleRate, bool denoise, bool agc) : m_frame(std::size_t(sampleRate / 100)) {
    m_state = speex_preprocess_state_init(int(m_frame.size()), sampleRate);
    int on = denoise ? 1 : 0;
    speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DENOISE, &on);
    int attenuationDb = kNoiseAttenuationDb;
    speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &attenuationDb);
    on = agc ? 1 : 0;
    speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_AGC, &on);
}

Preprocessor::~Preprocessor() {
    if (m_state) speex_preprocess_state_destroy(m_state);
}

void Preprocessor::process(const std::int16_t* in, std::size_t n, Pcm& out) {
    while (n > 0) {
        // Takes only what fits in the rest of the frame; m_fill carries a partial frame over to
        // the next call.
        const std::size_t take = std::min(n, m_frame.size() - m_fill);
        std::copy(in, in + take, m_frame.begin() + std::ptrdiff_t(m_fill));
        m_fill += take;
        in += take;
        n -= take;
        // Only a full frame is processed and emitted, then the fill restarts from zero.
        if (m_fill == m_frame.size()) {
            speex_preprocess_run(m_state, m_frame.data());
            out.insert(out.end(), m_frame.begin(), m_frame.end());
            m_fill = 0;
        }
    }
}

} // namespace korvex::voice
