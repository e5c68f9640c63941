#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace korvex::voice {

// The device a running stream uses was removed (or another was made the default) and the stream moved on to
// the new default; the argument is the new device's description. Called on the device's thread.
using DeviceChangeHandler = std::function<void(const QString& device)>;

// Sound devices, always mono 16-bit. Callbacks may run on a thread of the device's own; the engine guards
// what they touch.
class AudioCapture {
public:
    using Sink = std::function<void(const std::int16_t* pcm, std::size_t samples)>;
    using ErrorHandler = std::function<void(const QString& message)>;
    virtual ~AudioCapture() = default;
    // Opens and starts the device; false with the reason in *error when it cannot.
    virtual bool start(int sampleRate, Sink sink, ErrorHandler onError, QString* error) = 0;
    virtual void stop() = 0;
    virtual bool isStarted() const = 0;
    // Set before start; devices that never change leave it unused.
    virtual void setDeviceChangeHandler(DeviceChangeHandler) {}
    // What records: "the sound server", "Qt Multimedia", "silent devices"; empty for a test's own device.
    virtual QString kind() const { return {}; }
};

class AudioPlayback {
public:
    // Fills up to `samples` samples and returns how many it wrote; the device plays silence for the rest.
    using Source = std::function<std::size_t(std::int16_t* pcm, std::size_t samples)>;
    using ErrorHandler = AudioCapture::ErrorHandler;
    virtual ~AudioPlayback() = default;
    virtual bool start(int sampleRate, Source source, ErrorHandler onError, QString* error) = 0;
    virtual void stop() = 0;
    virtual bool isStarted() const = 0;
    virtual void setDeviceChangeHandler(DeviceChangeHandler) {}
    virtual QString kind() const { return {}; }
};

// For machines without sound: capture delivers silence in real time, playback consumes in real time and
// discards. Driven by a timer of the thread that creates them.
std::unique_ptr<AudioCapture> createNullCapture();
std::unique_ptr<AudioPlayback> createNullPlayback();

// The sound server's default source and sink (PulseAudio's client library; PipeWire serves it too), each
// started device with a connection and a thread of its own that runs the callbacks. A start fails when the
// server cannot be reached; a running device reports through its error handler when the server or the device
// goes away, and a later start connects afresh. bufferMs: the device buffer requested.
std::unique_ptr<AudioCapture> createSoundServerCapture(int bufferMs = 40);
std::unique_ptr<AudioPlayback> createSoundServerPlayback(int bufferMs = 100);
// Whether a sound server answers a connection within `timeoutMs` (PULSE_SERVER or the desktop's own).
bool soundServerAnswers(int timeoutMs = 1000);

// Qt Multimedia (QAudioSource / QAudioSink) on the default devices, each in a thread of its own whose event
// loop runs the callbacks. bufferMs: the device buffer requested (Qt 6.4's sink stalls at 50 ms or less).
std::unique_ptr<AudioCapture> createQtCapture(int bufferMs = 40);
std::unique_ptr<AudioPlayback> createQtPlayback(int bufferMs = 100);
bool qtMultimediaHasDevices();

struct AudioDevices {
    std::unique_ptr<AudioCapture> capture;
    std::unique_ptr<AudioPlayback> playback;
};

// Where voice records and plays. The sound server's own client library when a server answers (small
// buffers: 10 ms capture fragments, 25 ms of playback queued); else Qt Multimedia when it lists a device
// (80 ms of playback: its sink stalls with less); else the silent null devices, so that a room still joins,
// talks and follows the floor without sound. KORVEX_NO_SOUND chooses the silent ones at once.
enum class AudioPath { SoundServer, QtMultimedia, Silent };
AudioPath chooseAudioPath();
AudioDevices devicesFor(AudioPath path, int captureMs, int playbackMs);
// For the window's status line, from the playback device: "Voice records and plays through the sound
// server." and the like; empty for devices that do not say what they are (a test's own).
QString describeAudioPath(const AudioDevices& devices);

} // namespace korvex::voice
