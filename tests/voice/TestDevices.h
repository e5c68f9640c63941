#pragma once

// Sound devices for tests: wrappers that change what a real device captures or keep what it plays, and
// scripted devices that start, refuse or fail on demand.

#include "Signals.h"
#include "voice/AudioDevice.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace korvex::voice::test {

// A capture device over another: each buffer goes through `change` before it is delivered.
class ChangedCapture : public AudioCapture {
public:
    using Change = std::function<void(std::int16_t* pcm, std::size_t n)>;
    ChangedCapture(std::unique_ptr<AudioCapture> inner, Change change)
        : m_inner(std::move(inner)), m_change(std::move(change)) {}
    ~ChangedCapture() override { m_inner->stop(); }
    bool start(int sampleRate, Sink sink, ErrorHandler onError, QString* error) override {
        return m_inner->start(
            sampleRate,
            [this, sink = std::move(sink)](const std::int16_t* pcm, std::size_t n) {
                m_buffer.assign(pcm, pcm + n);
                m_change(m_buffer.data(), n);
                sink(m_buffer.data(), n);
            },
            std::move(onError), error);
    }
    void stop() override { m_inner->stop(); }
    bool isStarted() const override { return m_inner->isStarted(); }

private:
    std::unique_ptr<AudioCapture> m_inner;
    Change m_change;
    std::vector<std::int16_t> m_buffer;
};

// What a RecordingPlayback was given to play; read from the test's thread while the device's thread adds.
struct Recording {
    std::vector<std::int16_t> samples() const {
        std::lock_guard lock(mutex);
        return played;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex);
        return played.size();
    }
    mutable std::mutex mutex;
    std::vector<std::int16_t> played;
    std::atomic<int> rate{0}; // of the last start
};

// A playback device over another that keeps every sample the source gave it.
class RecordingPlayback : public AudioPlayback {
public:
    RecordingPlayback(std::unique_ptr<AudioPlayback> inner, std::shared_ptr<Recording> recording)
        : m_inner(std::move(inner)), m_recording(std::move(recording)) {}
    ~RecordingPlayback() override { m_inner->stop(); }
    bool start(int sampleRate, Source source, ErrorHandler onError, QString* error) override {
        m_recording->rate = sampleRate;
        return m_inner->start(
            sampleRate,
            [rec = m_recording, source = std::move(source)](std::int16_t* pcm, std::size_t n) {
                const std::size_t got = source(pcm, n);
                std::lock_guard lock(rec->mutex);
                rec->played.insert(rec->played.end(), pcm, pcm + got);
                return got;
            },
            std::move(onError), error);
    }
    void stop() override { m_inner->stop(); }
    bool isStarted() const override { return m_inner->isStarted(); }

private:
    std::unique_ptr<AudioPlayback> m_inner;
    std::shared_ptr<Recording> m_recording;
};

// The state of a scripted device, kept by the test after the device is gone.
struct DeviceScript {
    bool refuse = false; // start fails with `reason`
    QString reason = QStringLiteral("device busy");
    bool started = false;
    int starts = 0;
    int rate = 0;
    std::function<void(const QString&)> onError; // the handler of the last start: fails the running device
};

template <typename Base, typename Callback> class ScriptedDevice : public Base {
public:
    explicit ScriptedDevice(std::shared_ptr<DeviceScript> script) : m_script(std::move(script)) {}
    ~ScriptedDevice() override { m_script->started = false; }
    bool start(int sampleRate, Callback callback, typename Base::ErrorHandler onError,
               QString* error) override {
        if (m_script->refuse) {
            if (error) *error = m_script->reason;
            return false;
        }
        m_callback = std::move(callback);
        m_script->onError = std::move(onError);
        m_script->started = true;
        m_script->rate = sampleRate;
        ++m_script->starts;
        return true;
    }
    void stop() override { m_script->started = false; }
    bool isStarted() const override { return m_script->started; }

private:
    std::shared_ptr<DeviceScript> m_script;
    Callback m_callback;
};
using ScriptedCapture = ScriptedDevice<AudioCapture, AudioCapture::Sink>;

// A capture device whose samples the test pushes, in the test's own time: four minutes take no four minutes.
// The state is shared with the test, which keeps it after the device is gone.
class PushCapture : public AudioCapture {
public:
    struct State {
        AudioCapture::Sink sink;
        AudioCapture::ErrorHandler onError; // as the device reports a failure
        DeviceChangeHandler onDeviceChange; // as the sound server reports a move to another device
        int rate = 0;
        int starts = 0;
        // Pushes `seconds` of a 440 Hz tone in 4096-byte buffers, as the device delivers them.
        void pushTone(double seconds) {
            const std::vector<std::int16_t> tone = makeTone(rate, 440, seconds);
            for (std::size_t at = 0; at < tone.size() && sink; at += 2048)
                sink(tone.data() + at, std::min<std::size_t>(2048, tone.size() - at));
        }
    };
    explicit PushCapture(std::shared_ptr<State> state = std::make_shared<State>())
        : state(std::move(state)) {}
    ~PushCapture() override { state->sink = nullptr; }
    bool start(int sampleRate, Sink sink, ErrorHandler onError, QString*) override {
        state->sink = std::move(sink);
        state->onError = std::move(onError);
        state->rate = sampleRate;
        ++state->starts;
        return true;
    }
    void stop() override { state->sink = nullptr; }
    bool isStarted() const override { return bool(state->sink); }
    void setDeviceChangeHandler(DeviceChangeHandler handler) override {
        state->onDeviceChange = std::move(handler);
    }
    void pushTone(double seconds) { state->pushTone(seconds); }
    int rate() const { return state->rate; }
    int starts() const { return state->starts; }
    std::shared_ptr<State> state;
};

// A playback device the test pulls samples from, in its own time.
class PullPlayback : public AudioPlayback {
public:
    struct State {
        AudioPlayback::Source source;
        int rate = 0;
        std::vector<std::int16_t> played;
        // Asks the source for `seconds` of sound in device-sized pieces; returns the samples it gave.
        std::size_t pull(double seconds) {
            std::size_t got = 0;
            std::vector<std::int16_t> buf(1024);
            for (std::size_t left = std::size_t(rate * seconds); left > 0 && source;) {
                const std::size_t n = std::min(left, buf.size());
                const std::size_t g = source(buf.data(), n);
                played.insert(played.end(), buf.begin(), buf.begin() + std::ptrdiff_t(g));
                got += g;
                left -= n;
            }
            return got;
        }
    };
    explicit PullPlayback(std::shared_ptr<State> state = std::make_shared<State>())
        : state(std::move(state)) {}
    ~PullPlayback() override { state->source = nullptr; }
    bool start(int sampleRate, Source source, ErrorHandler, QString*) override {
        state->source = std::move(source);
        state->rate = sampleRate;
        return true;
    }
    void stop() override { state->source = nullptr; }
    bool isStarted() const override { return bool(state->source); }
    std::shared_ptr<State> state;
};
using ScriptedPlayback = ScriptedDevice<AudioPlayback, AudioPlayback::Source>;

} // namespace korvex::voice::test
