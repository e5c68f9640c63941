/*
 * Runs a live echo: the capture device's callback pushes 16-bit mono samples into a fixed ring
 * buffer, and the playback device's callback pulls them out, scales them by the volume, passes
 * them through the reverb and keeps the last samples played for a spectrum. Both callbacks and the
 * owner's effect setters meet under one mutex. start() resets the ring, priming and effect, then
 * opens playback before capture, while stop() closes capture first. A device error is handed to
 * the owner's thread, which stops the loop-back and emits deviceFailed.
 */
#include "voice/EchoLoopback.h"

#include <QMetaObject>
#include <algorithm>

namespace korvex::voice {

namespace {

// Device buffers asked of Qt: capture in about one loop-back buffer (23 ms) so the chain is fed steadily;
// playback keeps 100 ms queued, which the sound server needs to play without gaps.
constexpr int kCaptureBufferMs = 23;
constexpr int kPlaybackBufferMs = 100;

} // namespace

LoopbackDevices createSoundServerLoopbackDevices() {
    return {createSoundServerCapture(kCaptureBufferMs), createSoundServerPlayback(kPlaybackBufferMs)};
}

LoopbackDevices createNullLoopbackDevices() {
    return {createNullCapture(), createNullPlayback()};
}

// Only a channel count of exactly 2 gets the second line about stereo; any other count, the mono
// kChannels included, gets the short text.
QString fullDuplexErrorText(int channels) {
    if (channels == 2)
        return QStringLiteral("You need a \"Full-Duplex\" device to run app\n\r"
                              "Some older devices do not support Full-Duplex in stereo.");
    return QStringLiteral("You need a \"Full-Duplex\" device to run app");
}

EchoLoopback::EchoLoopback(std::unique_ptr<AudioCapture> capture, std::unique_ptr<AudioPlayback> playback,
                           QObject* parent)
    : QObject(parent), m_capture(std::move(capture)), m_playback(std::move(playback)), m_ring(kRingFrames),
      m_played(kSpectrumLength), m_spectrumInput(kSpectrumLength) {
    // The effect is on from construction. m_played and m_spectrumInput start zero-filled, so
    // spectrum() before any playback yields the magnitudes of silence.
    m_reverb.setEnabled(true);
}

EchoLoopback::EchoLoopback(LoopbackDevices devices, QObject* parent)
    : EchoLoopback(std::move(devices.capture), std::move(devices.playback), parent) {}

EchoLoopback::~EchoLoopback() {
    // The device callbacks capture this, so both devices are closed before the members they reach
    // are destroyed.
    stop();
}

bool EchoLoopback::checkFullDuplex(QString* error) {
    // While running, both devices are already open together, which answers the question without
    // touching them.
    if (m_running) return true;
    if (!m_capture || !m_playback) {
        if (error) *error = QStringLiteral("no sound device");
        return false;
    }
    QString why;
    // The probe opens playback with a callback that supplies no frames and no error handler, then
    // tries capture only if playback opened. Whatever opened is closed again, capture first. why
    // holds the reason of the device that failed.
    const bool playing = m_playback->start(
        kSampleRate, [](std::int16_t*, std::size_t) { return std::size_t(0); }, {}, &why);
    const bool capturing = playing && m_capture->start(
                                          kSampleRate, [](const std::int16_t*, std::size_t) {}, {}, &why);
    if (capturing) m_capture->stop();
    if (playing) m_playback->stop();
    if (!capturing && error) *error = why;
    return capturing;
}

bool EchoLoopback::start(QString* error) {
    if (m_running) return true;
    if (!m_capture || !m_playback) {
        if (error) *error = QStringLiteral("no sound device");
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        // A new run starts empty and priming, with no echo tail and no played history left from
        // the previous run.
        m_ringRead = m_ringSize = 0;
        m_priming = true;
        m_reverb.reset();
        std::fill(m_played.begin(), m_played.end(), std::int16_t(0));
    }
    // Cleared so that the first clipping of this run emits overflowed() again.
    m_overflow.store(false);
    // The devices call back only between their start and stop, and stop() runs before the loop-back goes.
    auto onError = [this](const QString& message) { onDeviceError(message); };
    QString why;
    // Playback opens first; if capture then fails, playback is closed again, so a false return
    // leaves both devices closed.
    if (!m_playback->start(
            kSampleRate, [this](std::int16_t* out, std::size_t n) { return pullPlayback(out, n); }, onError,
            &why)) {
        if (error) *error = why;
        return false;
    }
    if (!m_capture->start(
            kSampleRate, [this](const std::int16_t* pcm, std::size_t n) { pushCaptured(pcm, n); }, onError,
            &why)) {
        m_playback->stop();
        if (error) *error = why;
        return false;
    }
    // Set only once both devices run, so running() never reports a half-open loop-back.
    m_running = true;
    return true;
}

void EchoLoopback::stop() {
    // Capture first: nothing more enters the ring buffer while playback drains its last pull.
    if (m_capture && m_capture->isStarted()) m_capture->stop();
    if (m_playback && m_playback->isStarted()) m_playback->stop();
    m_running = false;
    std::lock_guard lock(m_lock);
    // The played history is not cleared here; it stays for spectrum() until the next start().
    m_ringRead = m_ringSize = 0;
    m_priming = true;
    m_reverb.reset();
}

void EchoLoopback::onDeviceError(const QString& message) {
    // Called on a device's thread: the devices are stopped from the owner's thread, which owns them.
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            // A second queued error from the other device, or an error that arrives after the
            // owner already stopped, finds m_running false, so deviceFailed is emitted at most
            // once per run.
            if (!m_running) return;
            stop();
            emit deviceFailed(message);
        },
        Qt::QueuedConnection);
}

void EchoLoopback::setVolume(int volume) {
    // For example, -5 becomes 0 and 40000 becomes 32768.
    m_volume.store(std::clamp(volume, 0, kMaxVolume));
}

void EchoLoopback::setPreset(const ReverbPreset& preset) {
    std::lock_guard lock(m_lock);
    m_reverb.setPreset(preset);
}

ReverbPreset EchoLoopback::preset() const {
    std::lock_guard lock(m_lock);
    return m_reverb.preset();
}

void EchoLoopback::setInputGain(int percent) {
    std::lock_guard lock(m_lock);
    const ReverbPreset& p = m_reverb.preset();
    // Each single-level setter changes one level and carries the other two over from the current
    // preset.
    m_reverb.setLevels(percent, p.outputGain, p.feedBack);
}

void EchoLoopback::setOutputGain(int percent) {
    std::lock_guard lock(m_lock);
    const ReverbPreset& p = m_reverb.preset();
    m_reverb.setLevels(p.inputGain, percent, p.feedBack);
}

void EchoLoopback::setFeedBack(int percent) {
    std::lock_guard lock(m_lock);
    const ReverbPreset& p = m_reverb.preset();
    m_reverb.setLevels(p.inputGain, p.outputGain, percent);
}

void EchoLoopback::pushCaptured(const std::int16_t* pcm, std::size_t n) {
    std::lock_guard lock(m_lock);
    // More than the ring holds: only the newest part can be kept.
    if (n > kRingFrames) {
        // Example: n = 50000 against 40960 ring frames skips the first 9040 samples.
        pcm += n - kRingFrames;
        n = kRingFrames;
    }
    // Room is made by dropping the oldest samples. With 40000 buffered and n = 2048, excess is
    // 1088, so the read index moves 1088 frames ahead.
    const std::size_t excess = m_ringSize + n > kRingFrames ? m_ringSize + n - kRingFrames : 0;
    m_ringRead = (m_ringRead + excess) % kRingFrames;
    m_ringSize -= excess;
    // Writing starts right after the newest stored sample, and the loop copies in at most two
    // parts when it wraps past the end.
    std::size_t write = (m_ringRead + m_ringSize) % kRingFrames;
    for (std::size_t done = 0; done < n;) {
        const std::size_t part = std::min(n - done, kRingFrames - write);
        std::copy_n(pcm + done, part, m_ring.begin() + std::ptrdiff_t(write));
        done += part;
        write = (write + part) % kRingFrames;
    }
    m_ringSize += n;
}

std::size_t EchoLoopback::pullPlayback(std::int16_t* out, std::size_t n) {
    bool clipped = false;
    {
        std::lock_guard lock(m_lock);
        // Priming ends once 2048 frames wait. A pull of 1024 with 1500 buffered while still
        // priming takes nothing, so only silence goes to the effect.
        if (m_priming && m_ringSize >= kPrimeFrames) m_priming = false;
        const std::size_t take = m_priming ? 0 : std::min(n, m_ringSize);
        // A short ring restarts priming. With 600 buffered and n = 1024, it takes 600, zero-fills
        // the other 424, and waits for 2048 frames again.
        if (take < n) m_priming = true;
        for (std::size_t done = 0; done < take;) {
            const std::size_t part = std::min(take - done, kRingFrames - m_ringRead);
            std::copy_n(m_ring.begin() + std::ptrdiff_t(m_ringRead), part, out + done);
            done += part;
            m_ringRead = (m_ringRead + part) % kRingFrames;
        }
        m_ringSize -= take;
        std::fill(out + take, out + n, std::int16_t(0));

        const int volume = m_volume.load();
        if (volume != kUnityVolume) {
            for (std::size_t i = 0; i < take; ++i) {
                // Integer gain: with volume 24576, a sample of 20000 becomes 30000, while 30000
                // gives 45000 and is clipped to 32767. The zero fill is left untouched.
                const std::int32_t v = (std::int32_t(out[i]) * volume) / kUnityVolume;
                out[i] = std::int16_t(std::clamp<std::int32_t>(v, -32768, 32767));
            }
        }
        // All n samples go through the effect, the silence included, so echo tails keep decaying
        // while the ring is short.
        m_reverb.process(out, n);
        clipped = m_reverb.takeOverflow();

        // Only the last min(n, 256) samples enter the history. For n = 1024 the loop starts at i =
        // 768.
        for (std::size_t i = n > m_played.size() ? n - m_played.size() : 0; i < n; ++i) {
            m_played[m_playedPos] = out[i];
            m_playedPos = (m_playedPos + 1) % m_played.size();
        }
    }
    // Announced once until the owner clears the flag, outside the lock: a direct connection may call back.
    if (clipped && !m_overflow.exchange(true)) emit overflowed();
    return n;
}

std::size_t EchoLoopback::bufferedFrames() const {
    std::lock_guard lock(m_lock);
    return m_ringSize;
}

std::vector<float> EchoLoopback::spectrum() {
    {
        std::lock_guard lock(m_lock);
        const std::size_t size = m_played.size();
        // m_playedPos is the oldest slot, so this unrolls the circle oldest-first into a linear
        // copy.
        for (std::size_t i = 0; i < size; ++i)
            m_spectrumInput[i] = m_played[(m_playedPos + i) % size];
    }
    // The analysis runs on the copy outside the lock, so the playback thread is not held up by it.
    return m_analyser.magnitudes(m_spectrumInput.data());
}

} // namespace korvex::voice
