// CPU cost of the echo set-up's loop-back per second of audio: captured buffers into the ring, pulled through
// volume and reverb as the playback device does, and the spectrum display's FFT 20 times a second.
#include "support/Ratio.h"
#include "support/VoiceSignal.h"
#include "voice/EchoLoopback.h"
#include "voice/ReverbPresets.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace korvex::voice;

namespace {

using korvex::bench::voiceLike;

// One second of audio per iteration with the preset of the most taps ("Cathedral 2": eight, up to 700 ms).
void BM_EchoLoopback(benchmark::State& state, const char* preset) {
    const auto p = ReverbPresetFile(ReverbPresetFile::pathIn(QStringLiteral(KORVEX_DATA_DIR))).load(preset);
    if (!p) return state.SkipWithError("preset missing");
    EchoLoopback loop(nullptr, nullptr);
    loop.setPreset(*p);
    loop.setVolume(20000);
    constexpr int rate = EchoLoopback::kSampleRate;
    const auto audio = voiceLike(rate, 1.0);
    const std::size_t chunk = EchoLoopback::kBufferFrames;
    const std::size_t displayEvery = rate / 20;
    std::vector<std::int16_t> out(chunk);
    float shown = 0;
    for (auto _ : state) {
        std::size_t sinceDisplay = 0;
        for (std::size_t at = 0; at + chunk <= audio.size(); at += chunk) {
            loop.pushCaptured(audio.data() + at, chunk);
            loop.pullPlayback(out.data(), chunk);
            sinceDisplay += chunk;
            if (sinceDisplay >= displayEvery) {
                sinceDisplay = 0;
                shown += loop.spectrum()[3];
            }
        }
    }
    benchmark::DoNotOptimize(shown);
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("EchoLoopback/cathedral2", BM_EchoLoopback, "Cathedral 2")
        ->Unit(benchmark::kMillisecond);
    korvex::bench::declareFigure("echo_loopback_realtime", "EchoLoopback/cathedral2", "audio_s_per_cpu_s",
                                 "audio_s/cpu_s");
    return korvex::bench::runWithRatios(argc, argv);
}
