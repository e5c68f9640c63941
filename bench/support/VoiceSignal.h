#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace korvex::bench {

// Voice-like audio for the voice benchmarks: a gliding 120-180 Hz fundamental with its harmonics below
// 3.4 kHz, at a syllable rate of four a second. Deterministic, so runs compare.
inline std::vector<std::int16_t> voiceLike(int rate, double seconds) {
    std::vector<std::int16_t> s(std::size_t(rate * seconds));
    double phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / rate, f0 = 150 + 30 * std::sin(2 * M_PI * 1.3 * t);
        phase += 2 * M_PI * f0 / rate;
        double v = 0;
        for (int h = 1; h * f0 < 3400 && h < 30; ++h)
            v += std::sin(h * phase) / h;
        s[i] = std::int16_t(4000 * (0.55 + 0.45 * std::sin(2 * M_PI * 4 * t)) * v);
    }
    return s;
}

} // namespace korvex::bench
