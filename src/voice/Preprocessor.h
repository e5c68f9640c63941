#pragma once

#include "voice/Codec.h"

struct SpeexPreprocessState_;

namespace korvex::voice {

// Noise suppression and automatic gain (speexdsp) for the microphone, in 10 ms frames (the capture device's
// fragment: with 20 ms frames the stage held a word's onset back by 20 ms, with 10 ms by 10). Samples that do
// not fill a frame wait for the next call.
class Preprocessor {
public:
    // How far noise is pushed down at most (speexdsp's default is -15 dB; a fan behind the talker stayed
    // audible in the pauses at that).
    static constexpr int kNoiseAttenuationDb = -30;

    explicit Preprocessor(int sampleRate, bool denoise = true, bool agc = true);
    ~Preprocessor();
    Preprocessor(const Preprocessor&) = delete;
    Preprocessor& operator=(const Preprocessor&) = delete;

    void process(const std::int16_t* in, std::size_t n, Pcm& out);

private:
    SpeexPreprocessState_* m_state = nullptr;
    Pcm m_frame;
    std::size_t m_fill = 0;
};

} // namespace korvex::voice
