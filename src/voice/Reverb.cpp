/*
 * Turns a preset into per-tap delays in samples and gains, and runs them over a circular float
 * line. rebuild sizes the line to the longest delay plus one and clears it. setPreset and
 * setSampleRate call rebuild; setLevels does not, so echoes in flight survive a level change.
 * Enabling after being off clears the line, so old echoes do not come back.
 */
#include "voice/Reverb.h"

#include <algorithm>
#include <cmath>

namespace korvex::voice {

Reverb::Reverb(int sampleRate) : m_rate(sampleRate) {
    rebuild();
}

void Reverb::setPreset(const ReverbPreset& preset) {
    m_preset = preset;
    rebuild();
}

void Reverb::setLevels(int inputGain, int outputGain, int feedBack) {
    m_preset.inputGain = inputGain;
    m_preset.outputGain = outputGain;
    m_preset.feedBack = std::clamp(feedBack, -99, 99);
}

void Reverb::setSampleRate(int rate) {
    m_rate = rate;
    rebuild();
}

void Reverb::setEnabled(bool on) {
    if (on && !m_enabled) reset();
    m_enabled = on;
}

void Reverb::reset() {
    std::fill(m_line.begin(), m_line.end(), 0.0f);
    m_pos = 0;
}

void Reverb::rebuild() {
    m_delays.clear();
    m_gains.clear();
    // Delays are limited to 0..10,000 ms, then each tap to the preset's own maximum.
    const int maxMs = std::clamp(m_preset.maxDelay, 0, 10000);
    std::size_t longest = 0;
    for (const ReverbTap& t : m_preset.taps) {
        const int ms = std::clamp(t.delayMs, 0, maxMs);
        // At 16000 Hz a 150 ms tap is 2,400 samples; the 64-bit product cannot overflow for any
        // rate.
        const std::size_t d = std::size_t(std::int64_t(ms) * m_rate / 1000);
        m_delays.push_back(d);
        m_gains.push_back(float(t.gainPercent) / 100.0f);
        longest = std::max(longest, d);
    }
    // One slot more than the longest delay, so a tap read never lands on the slot about to be
    // written.
    m_line.assign(longest + 1, 0.0f);
    m_pos = 0;
}

void Reverb::process(std::int16_t* pcm, std::size_t n) {
    if (!m_enabled) return;
    const float inGain = float(m_preset.inputGain) / 100.0f;
    const float outGain = float(m_preset.outputGain) / 100.0f;
    // setPreset stores feedBack as given, so it is clamped here as well.
    const float fb = float(std::clamp(m_preset.feedBack, -99, 99)) / 100.0f;
    const std::size_t size = m_line.size();
    for (std::size_t i = 0; i < n; ++i) {
        const float x = float(pcm[i]) * inGain;
        float taps = 0.0f;
        for (std::size_t k = 0; k < m_delays.size(); ++k) {
            const std::size_t d = m_delays[k];
            // A zero delay uses the current input; other taps read w from d samples back.
            const float w = d == 0 ? x : m_line[(m_pos + size - d) % size];
            taps += m_gains[k] * w;
        }
        // The loop gain of some presets is close to 1: keep the line finite whatever they do.
        m_line[m_pos] = std::clamp(x + fb * taps, -1.0e6f, 1.0e6f);
        m_pos = (m_pos + 1) % size;
        // Output is taken from x plus taps, not the fed-back line: x 1000, taps 500 and output
        // gain 100 % give 1500.
        const float y = std::round(outGain * (x + taps));
        // The flag stays set until takeOverflow reads it.
        if (y > 32767.0f || y < -32768.0f) m_overflow = true;
        pcm[i] = std::int16_t(std::clamp(y, -32768.0f, 32767.0f));
    }
}

bool Reverb::takeOverflow() {
    const bool o = m_overflow;
    m_overflow = false;
    return o;
}

} // namespace korvex::voice
