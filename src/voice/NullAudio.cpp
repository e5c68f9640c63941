/*
 * Provides capture and playback devices that touch no hardware: capture hands out silence, and
 * playback pulls samples and drops them. Both run on a RealTimePump. On each 20 ms timer tick the
 * pump compares the wall time since start with the samples it has already moved and passes on the
 * difference, so the long-run rate stays exact despite timer jitter. start always succeeds and
 * never uses the error handler.
 */
#include "voice/AudioDevice.h"

#include <QElapsedTimer>
#include <QTimer>
#include <vector>

namespace korvex::voice {

namespace {

constexpr int kTickMs = 20;

// Moves `rate` samples per second of wall time through the callback, whatever the timer's jitter.
class RealTimePump {
public:
    template <typename F> void start(int rate, F&& tick) {
        m_rate = rate;
        // A restart counts from zero, so a pump that was stopped does not catch up on the time it
        // was off.
        m_done = 0;
        m_clock.start();
        m_timer.setInterval(kTickMs);
        // Dropping the old connection keeps a restarted pump from also calling the previous
        // callback.
        QObject::disconnect(m_conn);
        m_conn = QObject::connect(&m_timer, &QTimer::timeout, [this, tick = std::forward<F>(tick)] {
            // With a rate of 8000 and 45 ms elapsed, 360 samples are due; with 160 already done,
            // the callback gets 200.
            const qint64 due = m_clock.elapsed() * m_rate / 1000;
            if (due > m_done) {
                tick(std::size_t(due - m_done));
                m_done = due;
            }
        });
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    bool running() const { return m_timer.isActive(); }

private:
    QTimer m_timer;
    QMetaObject::Connection m_conn;
    QElapsedTimer m_clock;
    qint64 m_done = 0;
    int m_rate = 0;
};

class NullCapture : public AudioCapture {
public:
    bool start(int sampleRate, Sink sink, ErrorHandler, QString*) override {
        m_pump.start(sampleRate, [this, sink = std::move(sink)](std::size_t n) {
            // assign both resizes and zeroes, so the sink gets n silent samples every time.
            m_silence.assign(n, 0);
            sink(m_silence.data(), n);
        });
        return true;
    }
    void stop() override { m_pump.stop(); }
    bool isStarted() const override { return m_pump.running(); }
    QString kind() const override { return QStringLiteral("silent devices"); }

private:
    RealTimePump m_pump;
    std::vector<std::int16_t> m_silence;
};

class NullPlayback : public AudioPlayback {
public:
    bool start(int sampleRate, Source source, ErrorHandler, QString*) override {
        m_pump.start(sampleRate, [this, source = std::move(source)](std::size_t n) {
            // Only resized: the source fills it, and whatever it writes is dropped.
            m_buf.resize(n);
            source(m_buf.data(), n);
        });
        return true;
    }
    void stop() override { m_pump.stop(); }
    bool isStarted() const override { return m_pump.running(); }
    QString kind() const override { return QStringLiteral("silent devices"); }

private:
    RealTimePump m_pump;
    std::vector<std::int16_t> m_buf;
};

} // namespace

std::unique_ptr<AudioCapture> createNullCapture() {
    return std::make_unique<NullCapture>();
}
std::unique_ptr<AudioPlayback> createNullPlayback() {
    return std::make_unique<NullPlayback>();
}

} // namespace korvex::voice
