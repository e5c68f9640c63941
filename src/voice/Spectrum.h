#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace korvex::voice {

// Magnitudes of a real FFT over a fixed number of 16-bit samples, for a level display. A Hann window keeps a
// tone between two bins from smearing over the whole display; magnitudes are scaled so that a full-scale sine
// on a bin reads 1.0 there.
class SpectrumAnalyser {
public:
    explicit SpectrumAnalyser(int length);
    ~SpectrumAnalyser();
    SpectrumAnalyser(const SpectrumAnalyser&) = delete;
    SpectrumAnalyser& operator=(const SpectrumAnalyser&) = delete;

    int length() const { return m_length; }
    // length / 2 + 1 values: bin k is the frequency k * rate / length, from 0 to half the rate.
    int bins() const { return m_length / 2 + 1; }
    // `samples` holds length() samples, oldest first.
    std::vector<float> magnitudes(const std::int16_t* samples);

private:
    struct Plan;
    int m_length;
    std::unique_ptr<Plan> m_plan;
    std::vector<float> m_window;
    std::vector<float> m_input;
};

} // namespace korvex::voice
