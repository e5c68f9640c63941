#pragma once

#include "voice/AudioDevice.h"
#include "voice/Reverb.h"
#include "voice/Spectrum.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace korvex::voice {

// The two devices of a loop-back: what a window asks its device factory for.
struct LoopbackDevices {
    std::unique_ptr<AudioCapture> capture;
    std::unique_ptr<AudioPlayback> playback;
};
using LoopbackDeviceFactory = std::function<LoopbackDevices()>;
LoopbackDevices createSoundServerLoopbackDevices();
LoopbackDevices createNullLoopbackDevices();

// The text shown when capture and playback cannot run together in the loop-back's format.
QString fullDuplexErrorText(int channels);

// The user hears himself through the echo effect: capture → ring buffer → volume → reverb → playback, with
// the played sound kept for a spectrum display. Captured samples arrive on the capture device's thread and
// the playback device pulls on its own; both meet in the ring buffer under one lock, which also guards the
// effect that the owner's thread sets.
class EchoLoopback : public QObject {
    Q_OBJECT
public:
    static constexpr int kSampleRate = 44100;
    // The project's sound devices are mono; a stereo device would change the full-duplex error text.
    static constexpr int kChannels = 1;
    // One device buffer: 1024 frames, 23 ms at 44,100 Hz (4096 bytes of 16-bit stereo).
    static constexpr std::size_t kBufferFrames = 1024;
    // The ring buffer holds 40 device buffers (0.93 s); when playback falls that far behind, the oldest
    // captured sound is dropped so that the delay the user hears stays bounded.
    static constexpr std::size_t kRingFrames = kBufferFrames * 40;
    // Playback takes captured sound once two device buffers (46 ms) wait in the ring, and again only after
    // it refilled that far when it ran dry: capture arrives in whole buffers, and a ring drained to the last
    // sample would break the sound up at every pull that comes just before the next buffer.
    static constexpr std::size_t kPrimeFrames = kBufferFrames * 2;
    // Volume 0..32768: the gain is volume / 16384, so 16384 leaves the sound as captured and 32768 doubles
    // it (+6 dB). Samples that the volume pushes past 16 bits are clipped.
    static constexpr int kUnityVolume = 16384;
    static constexpr int kMaxVolume = 32768;
    static constexpr int kSpectrumLength = 256;

    EchoLoopback(std::unique_ptr<AudioCapture> capture, std::unique_ptr<AudioPlayback> playback,
                 QObject* parent = nullptr);
    explicit EchoLoopback(LoopbackDevices devices, QObject* parent = nullptr);
    ~EchoLoopback() override;

    // Whether capture and playback can both run at once in the loop-back's format: starts both and closes
    // them again (true at once while the loop-back runs). The reason goes to *error.
    bool checkFullDuplex(QString* error = nullptr);
    // Starts playback, then capture. False (both closed, reason in *error) when either cannot start.
    bool start(QString* error = nullptr);
    // Closes capture and playback and forgets what the ring buffer and the effect still held.
    void stop();
    bool running() const { return m_running; }

    void setVolume(int volume); // clamped to 0..kMaxVolume
    int volume() const { return m_volume.load(); }

    // The effect: a preset (its taps, gains and feedback), or single levels of the current one.
    void setPreset(const ReverbPreset& preset);
    ReverbPreset preset() const;
    void setInputGain(int percent);
    void setOutputGain(int percent);
    void setFeedBack(int percent);

    // Set from the first clipping of the effect until cleared; overflowed() announces each time it is set.
    bool overflow() const { return m_overflow.load(); }
    void clearOverflow() { m_overflow.store(false); }

    // Magnitudes of the last kSpectrumLength samples played (kSpectrumLength / 2 + 1 bins, see
    // SpectrumAnalyser); all zero before anything was played.
    std::vector<float> spectrum();

    // The two ends of the chain as the devices call them; public for tests that drive the chain without
    // devices.
    void pushCaptured(const std::int16_t* pcm, std::size_t n);
    // Always fills all n samples: while the ring buffer is short (see kPrimeFrames), silence goes through the
    // effect, so echoes keep sounding in real time.
    std::size_t pullPlayback(std::int16_t* out, std::size_t n);
    std::size_t bufferedFrames() const;

signals:
    // The effect clipped (emitted on the playback thread; connect queued or auto).
    void overflowed();
    // A device failed while running; the loop-back has been stopped when the owner's thread receives it.
    void deviceFailed(const QString& message);

private:
    void onDeviceError(const QString& message);

    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<AudioPlayback> m_playback;
    bool m_running = false;
    std::atomic<int> m_volume{kUnityVolume};
    std::atomic<bool> m_overflow{false};

    mutable std::mutex m_lock;
    std::vector<std::int16_t> m_ring; // kRingFrames, circular
    std::size_t m_ringRead = 0;
    std::size_t m_ringSize = 0;
    bool m_priming = true;
    Reverb m_reverb{kSampleRate};
    std::vector<std::int16_t> m_played; // the last kSpectrumLength samples played, circular
    std::size_t m_playedPos = 0;

    SpectrumAnalyser m_analyser{kSpectrumLength};
    std::vector<std::int16_t> m_spectrumInput;
};

} // namespace korvex::voice
