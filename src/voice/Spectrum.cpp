#include "voice/Spectrum.h"

#include <cmath>
#include <kiss_fftr.h>
#include <stdexcept>

namespace korvex::voice {

struct SpectrumAnalyser::Plan {
    kiss_fftr_cfg cfg = nullptr;
    std::vector<kiss_fft_cpx> out;
    ~Plan() { kiss_fftr_free(cfg); }
};

SpectrumAnalyser::SpectrumAnalyser(int length) : m_length(length), m_plan(std::make_unique<Plan>()) {
    // The real transform works on even lengths only.
    if (length < 2 || length % 2 != 0) throw std::invalid_argument("spectrum length must be even");
    m_plan->cfg = kiss_fftr_alloc(length, 0, nullptr, nullptr);
    if (!m_plan->cfg) throw std::bad_alloc();
    m_plan->out.resize(std::size_t(bins()));
    m_window.resize(std::size_t(length));
    for (int i = 0; i < length; ++i)
        m_window[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * i / length));
    m_input.resize(std::size_t(length));
}

SpectrumAnalyser::~SpectrumAnalyser() = default;

std::vector<float> SpectrumAnalyser::magnitudes(const std::int16_t* samples) {
    for (std::size_t i = 0; i < m_input.size(); ++i)
        m_input[i] = float(samples[i]) / 32768.0f * m_window[i];
    kiss_fftr(m_plan->cfg, m_input.data(), m_plan->out.data());
    // A sine of amplitude A on bin k gives |X[k]| = A * length / 4 through the Hann window (its mean is 1/2,
    // and the sine's power splits between k and -k).
    const float scale = 4.0f / float(m_length);
    std::vector<float> mags(m_plan->out.size());
    for (std::size_t k = 0; k < mags.size(); ++k)
        mags[k] = std::hypot(m_plan->out[k].r, m_plan->out[k].i) * scale;
    return mags;
}

} // namespace korvex::voice
