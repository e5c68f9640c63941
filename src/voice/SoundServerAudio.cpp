/*
 * Provides capture and playback devices on top of the PulseAudio client library. ServerCapture and
 * ServerPlayback each own one ServerStream: start opens it, and stop or destruction closes it. A
 * ServerStream runs its own threaded main loop and connects a context plus one mono 16-bit stream
 * to the default source or sink. Under the loop lock it waits for both to become ready within one
 * shared three-second deadline, then moves samples through the Readable or Writable callback on
 * the loop's thread. Failures after opening reach the error handler at most once per open.
 * soundServerAnswers probes the server with a separate, blocking, non-threaded loop.
 */
#include "voice/AudioDevice.h"

#include <QByteArray>
#include <atomic>
#include <cstring>
#include <pulse/pulseaudio.h>
#include <vector>

// The sound devices talk to the sound server (PulseAudio, or PipeWire's PulseAudio service) through its own
// client library, one connection per started device. Qt 6.4's audio classes share one connection for the
// whole program and give it up for good when the server is away at their single retry three seconds after a
// restart; a connection of our own per start lets a device come back whenever the server does.

namespace korvex::voice {

namespace {

// How long a start may wait for the server to answer; a hung server must not hang the program.
constexpr pa_usec_t kConnectTimeoutUs = 3 * PA_USEC_PER_SEC;

// Holds the threaded loop's lock for one scope. The loop's handlers run only while no other thread
// holds this lock.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_loop); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

// One stream on the server's default source or sink, in a main loop thread of its own. The data callbacks
// and the handlers run on that thread with the loop's lock held.
class ServerStream {
public:
    using Readable = std::function<void(const std::int16_t* pcm, std::size_t samples)>;
    using Writable = std::function<std::size_t(std::int16_t* pcm, std::size_t samples)>;

    // Closing here stops the loop thread before the members its callbacks use are destroyed.
    ~ServerStream() { close(); }

    bool openRecord(int rate, int bufferMs, Readable readable, AudioCapture::ErrorHandler onError,
                    DeviceChangeHandler onChange, QString* error) {
        // The callback is stored before open; open's first close does not clear it.
        m_readable = std::move(readable);
        return open(true, rate, bufferMs, std::move(onError), std::move(onChange), error);
    }
    bool openPlayback(int rate, int bufferMs, Writable writable, AudioCapture::ErrorHandler onError,
                      DeviceChangeHandler onChange, QString* error) {
        m_writable = std::move(writable);
        return open(false, rate, bufferMs, std::move(onError), std::move(onChange), error);
    }

    void close() {
        // With no loop there is nothing to undo, so a repeated close, or a close after a failed
        // open, returns at once.
        if (!m_loop) return;
        {
            MainloopLock lock(m_loop);
            // Clearing m_open and every callback before disconnecting keeps the teardown from
            // reporting itself as a server or device loss.
            m_open = false;
            if (m_stream) {
                pa_stream_set_state_callback(m_stream, nullptr, nullptr);
                pa_stream_set_read_callback(m_stream, nullptr, nullptr);
                pa_stream_set_write_callback(m_stream, nullptr, nullptr);
                pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
                pa_stream_disconnect(m_stream);
                pa_stream_unref(m_stream);
                m_stream = nullptr;
            }
            if (m_context) {
                pa_context_set_state_callback(m_context, nullptr, nullptr);
                pa_context_disconnect(m_context);
                pa_context_unref(m_context);
                m_context = nullptr;
            }
        }
        // The lock scope above has ended: the loop thread is stopped only after the lock is
        // released.
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        // Clearing the carried byte keeps an odd byte from the old stream out of the next one.
        // Resetting m_failed lets the next open report its own failure.
        m_carry.clear();
        m_failed = false;
    }

private:
    bool open(bool record, int rate, int bufferMs, AudioCapture::ErrorHandler onError,
              DeviceChangeHandler onChange, QString* error) {
        // Opening always starts from nothing, so a second open replaces the first stream rather
        // than adding one.
        close();
        m_record = record;
        m_onError = std::move(onError);
        m_onChange = std::move(onChange);
        // Every failure path goes through close, so a half-built loop, context or stream never
        // survives a failed open.
        const auto fail = [&](const QString& why) {
            if (error) *error = why;
            close();
            return false;
        };
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) return fail(QStringLiteral("the sound server's client cannot start"));
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            // This loop never ran, so it is freed directly instead of through close, which would
            // lock and stop it.
            pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
            return fail(QStringLiteral("the sound server's client cannot start"));
        }
        QString why;
        {
            // Connecting is done under the lock because waitFor's pa_threaded_mainloop_wait
            // releases it while waiting and takes it back on each signal.
            MainloopLock lock(m_loop);
            why = connectLocked(rate, bufferMs);
        }
        if (!why.isEmpty()) return fail(why);
        return true;
    }

    // Empty on success, else why not.
    QString connectLocked(int rate, int bufferMs) {
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Korvex");
        if (!m_context) return QStringLiteral("the sound server's client cannot start");
        pa_context_set_state_callback(m_context, &ServerStream::contextState, this);
        // PA_CONTEXT_NOAUTOSPAWN means no server is started when none is running; the connect
        // fails instead.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return unreachable();
        m_timedOut = false;
        // The deadline covers both the context wait and the stream wait: three seconds in all, not
        // three for each.
        pa_time_event* deadline = pa_context_rttime_new(m_context, pa_rtclock_now() + kConnectTimeoutUs,
                                                        &ServerStream::timeout, this);
        // Loops until ready() holds. It gives up when good() turns false or the deadline has
        // fired, and otherwise sleeps until contextState, streamState or timeout signals.
        const auto waitFor = [&](auto ready, auto good) {
            for (;;) {
                if (ready()) return true;
                if (!good() || m_timedOut) return false;
                pa_threaded_mainloop_wait(m_loop);
            }
        };
        const bool connected = waitFor([&] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; },
                                       [&] { return PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)); });
        if (!connected) {
            freeDeadline(deadline);
            return m_timedOut ? QStringLiteral("the sound server does not answer") : unreachable();
        }
        // Samples are signed 16-bit little-endian, one channel, at the caller's rate.
        const pa_sample_spec spec{PA_SAMPLE_S16LE, std::uint32_t(rate), 1};
        m_stream = pa_stream_new(m_context, m_record ? "Microphone" : "Voice", &spec, nullptr);
        if (!m_stream) {
            freeDeadline(deadline);
            return serverError();
        }
        pa_stream_set_state_callback(m_stream, &ServerStream::streamState, this);
        pa_stream_set_moved_callback(m_stream, &ServerStream::moved, this);
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr); // every field "server's choice"
        // Bytes for bufferMs of mono 16-bit audio, at least 1: 48000 Hz and 20 ms give 48000 × 2 ×
        // 20 / 1000 = 1920 bytes, i.e. 960 samples.
        const std::uint32_t bytes = std::uint32_t(std::max(1, rate * 2 * bufferMs / 1000));
        // No device is named: the stream goes to the default one and, like every other program's stream,
        // moves to the new default when its device is removed or the default is changed in the settings.
        int rc = 0;
        if (m_record) {
            // Recording asks for fragments of that size; playback, below, asks for that much
            // queued audio as its target length.
            attr.fragsize = bytes;
            pa_stream_set_read_callback(m_stream, &ServerStream::readable, this);
            rc = pa_stream_connect_record(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY);
        } else {
            attr.tlength = bytes;
            pa_stream_set_write_callback(m_stream, &ServerStream::writable, this);
            rc = pa_stream_connect_playback(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                            nullptr);
        }
        if (rc < 0) {
            freeDeadline(deadline);
            return serverError();
        }
        const bool ready = waitFor([&] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; },
                                   [&] { return PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)); });
        freeDeadline(deadline);
        if (!ready) return m_timedOut ? QStringLiteral("the sound server does not answer") : serverError();
        // m_open turns true only once the stream is ready, so state changes during connecting just
        // wake the wait and are reported through the returned text instead.
        m_open = true;
        return {};
    }

    void freeDeadline(pa_time_event* deadline) {
        // A null deadline means the timer could not be made, and there is nothing to free.
        if (deadline) pa_threaded_mainloop_get_api(m_loop)->time_free(deadline);
    }
    // Describes the context's last error as the library words it.
    QString serverError() const { return QString::fromUtf8(pa_strerror(pa_context_errno(m_context))); }
    QString unreachable() const {
        return QStringLiteral("the sound server cannot be reached: %1").arg(serverError());
    }
    void failed(const QString& why) {
        // The exchange lets only the first failure per open reach the handler; later ones return
        // until close resets the flag.
        if (m_failed.exchange(true)) return;
        if (m_onError) m_onError(why);
    }

    static void timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* s = static_cast<ServerStream*>(self);
        s->m_timedOut = true;
        // Setting the flag alone would not end the wait; the signal wakes waitFor so it sees the
        // flag.
        pa_threaded_mainloop_signal(s->m_loop, 0);
    }
    static void contextState(pa_context* c, void* self) {
        auto* s = static_cast<ServerStream*>(self);
        // Every context state change wakes waitFor so it can re-check, whether or not the stream
        // is open.
        pa_threaded_mainloop_signal(s->m_loop, 0);
        const pa_context_state_t state = pa_context_get_state(c);
        if (s->m_open && (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED))
            s->failed(QStringLiteral("the sound server went away"));
    }
    static void streamState(pa_stream* stream, void* self) {
        auto* s = static_cast<ServerStream*>(self);
        pa_threaded_mainloop_signal(s->m_loop, 0);
        // A stream is killed when its device goes and there is no other to move to.
        if (s->m_open && pa_stream_get_state(stream) == PA_STREAM_FAILED)
            s->failed(s->m_record ? QStringLiteral("the microphone went away")
                                  : QStringLiteral("the speakers went away"));
    }
    static void moved(pa_stream* stream, void* self) {
        auto* s = static_cast<ServerStream*>(self);
        // The move callback gives only the device name; its description is fetched asynchronously
        // and arrives through sourceInfo or sinkInfo.
        const char* name = pa_stream_get_device_name(stream);
        if (!name || !s->m_onChange) return;
        // The description ("USB Headset Analog Mono") is what the sound settings show.
        pa_operation* op =
            s->m_record ? pa_context_get_source_info_by_name(s->m_context, name, &ServerStream::sourceInfo, s)
                        : pa_context_get_sink_info_by_name(s->m_context, name, &ServerStream::sinkInfo, s);
        // The operation is released at once because its result comes only through the info
        // callback.
        if (op) pa_operation_unref(op);
    }
    static void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* self) {
        // The lookup ends with a call where eol is nonzero and there is no info; only a real entry
        // is passed on.
        if (eol == 0 && info) static_cast<ServerStream*>(self)->changed(info->description, info->name);
    }
    static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
        if (eol == 0 && info) static_cast<ServerStream*>(self)->changed(info->description, info->name);
    }
    void changed(const char* description, const char* name) {
        // Falls back to the device name when the description is null or empty, and reports nothing
        // once the stream is closed.
        if (m_open && m_onChange)
            m_onChange(QString::fromUtf8(description && *description ? description : name));
    }
    static void readable(pa_stream* stream, std::size_t, void* self) {
        auto* s = static_cast<ServerStream*>(self);
        // Drains everything readable in one call, pairing each peek with a drop. A peek of zero
        // bytes means nothing is left to read.
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0) {
                s->failed(s->serverError());
                return;
            }
            if (bytes == 0) return;
            // A hole (data lost by the server) carries no samples: it is skipped.
            if (data) s->deliver(static_cast<const char*>(data), bytes);
            pa_stream_drop(stream);
        }
    }
    // Only whole samples are passed on, and an odd trailing byte is kept for next time. For
    // example, 5 bytes give 2 samples and keep 1; 3 more bytes make 4 again, giving 2 samples.
    void deliver(const char* data, std::size_t bytes) {
        m_carry.append(data, qsizetype(bytes));
        const qsizetype whole = m_carry.size() / 2 * 2;
        if (whole == 0) return;
        m_samples.resize(std::size_t(whole / 2));
        // Copying into the reused vector hands the callback aligned int16 storage whatever the
        // alignment of the server's buffer.
        std::memcpy(m_samples.data(), m_carry.constData(), std::size_t(whole));
        m_carry.remove(0, whole);
        if (m_readable) m_readable(m_samples.data(), m_samples.size());
    }
    static void writable(pa_stream* stream, std::size_t bytes, void* self) {
        auto* s = static_cast<ServerStream*>(self);
        void* buffer = nullptr;
        std::size_t size = bytes;
        // The server may grant a size other than the one it asked for, so the sample count comes
        // from the granted size.
        if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer) {
            s->failed(s->serverError());
            return;
        }
        const std::size_t samples = size / 2;
        auto* pcm = static_cast<std::int16_t*>(buffer);
        // Playback keeps running on an empty receive buffer: what the engine has not got is silence.
        const std::size_t got = s->m_writable ? std::min(s->m_writable(pcm, samples), samples) : 0;
        // Whatever the callback did not fill is zeroed, and its count is capped at the buffer
        // size: asked for 480 and given 300, the last 180 samples are silence.
        std::fill(pcm + got, pcm + samples, std::int16_t(0));
        // Writes the whole granted buffer as one write, at the current position.
        if (pa_stream_write(stream, buffer, samples * 2, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            s->failed(s->serverError());
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    bool m_record = true;
    // True only between a successful connect and close; the handlers report failures only while it
    // is set.
    bool m_open = false;
    bool m_timedOut = false;
    // Atomic because both a data callback and a state handler may report a failure.
    std::atomic<bool> m_failed{false};
    Readable m_readable;
    Writable m_writable;
    AudioCapture::ErrorHandler m_onError;
    DeviceChangeHandler m_onChange;
    // Holds a trailing odd byte between reads, so at most one byte is ever carried over.
    QByteArray m_carry;
    std::vector<std::int16_t> m_samples;
};

class ServerCapture : public AudioCapture {
public:
    // bufferMs is fixed for this device's lifetime and used at each start.
    explicit ServerCapture(int bufferMs) : m_bufferMs(bufferMs) {}
    ~ServerCapture() override { stop(); }
    bool start(int sampleRate, Sink sink, ErrorHandler onError, QString* error) override {
        // The change handler is handed to the stream at start, so a handler set later takes effect
        // only at the next start.
        m_started = m_stream.openRecord(sampleRate, m_bufferMs, std::move(sink), std::move(onError),
                                        m_onChange, error);
        return m_started;
    }
    void stop() override {
        // Closing waits for the loop thread to stop, so no sink call runs after stop returns.
        m_stream.close();
        m_started = false;
    }
    bool isStarted() const override { return m_started; }
    QString kind() const override { return QStringLiteral("the sound server"); }
    void setDeviceChangeHandler(DeviceChangeHandler handler) override { m_onChange = std::move(handler); }

private:
    int m_bufferMs;
    std::atomic<bool> m_started{false};
    DeviceChangeHandler m_onChange;
    ServerStream m_stream;
};

class ServerPlayback : public AudioPlayback {
public:
    // bufferMs sets the playback target length used at each start.
    explicit ServerPlayback(int bufferMs) : m_bufferMs(bufferMs) {}
    ~ServerPlayback() override { stop(); }
    bool start(int sampleRate, Source source, ErrorHandler onError, QString* error) override {
        // As with capture, the change handler is taken at start, and the source is called on the
        // loop's thread.
        m_started = m_stream.openPlayback(sampleRate, m_bufferMs, std::move(source), std::move(onError),
                                          m_onChange, error);
        return m_started;
    }
    void stop() override {
        m_stream.close();
        m_started = false;
    }
    bool isStarted() const override { return m_started; }
    QString kind() const override { return QStringLiteral("the sound server"); }
    void setDeviceChangeHandler(DeviceChangeHandler handler) override { m_onChange = std::move(handler); }

private:
    int m_bufferMs;
    std::atomic<bool> m_started{false};
    DeviceChangeHandler m_onChange;
    ServerStream m_stream;
};

} // namespace

// Reports whether a server accepts a connection within timeoutMs, using a blocking loop of its
// own; only the ready state counts as an answer.
bool soundServerAnswers(int timeoutMs) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Korvex");
    bool ready = false;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // For example, a timeoutMs of 500 puts the deadline 500,000 µs after now.
        const pa_usec_t deadline = pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) ready = true;
            if (ready || !PA_CONTEXT_IS_GOOD(state) || pa_rtclock_now() >= deadline) break;
            // Waits at most 10 ms for the next event, so a server that never answers cannot hold the start.
            pa_mainloop_prepare(loop, 10'000);
            pa_mainloop_poll(loop);
            pa_mainloop_dispatch(loop);
        }
        // Disconnect runs only for a context that began connecting; release and freeing happen on
        // every path.
        pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

// Nothing connects here; the server is first contacted when start is called.
std::unique_ptr<AudioCapture> createSoundServerCapture(int bufferMs) {
    return std::make_unique<ServerCapture>(bufferMs);
}
std::unique_ptr<AudioPlayback> createSoundServerPlayback(int bufferMs) {
    return std::make_unique<ServerPlayback>(bufferMs);
}

} // namespace korvex::voice
