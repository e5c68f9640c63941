#pragma once

#include "voice/Codec.h"

struct SpeexResamplerState_;

namespace korvex::voice {

// Mono 16-bit sample rate conversion (speexdsp). Equal rates pass the samples through untouched.
class Resampler {
public:
    // skipZeros: drop the filter's leading zeros (no added delay, but the first call gives that many samples
    // fewer than the rate ratio); without it every input sample yields its exact share of output samples.
    Resampler(int inRate, int outRate, int quality = 3, bool skipZeros = true);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    int inRate() const { return m_in; }
    int outRate() const { return m_out; }
    void process(const std::int16_t* in, std::size_t n, Pcm& out);
    void reset();

private:
    int m_in;
    int m_out;
    bool m_skipZeros;
    SpeexResamplerState_* m_state = nullptr;
};

} // namespace korvex::voice
