#include "voice/VoicemailRecorder.h"

#include "voice/Codec.h"
#include "voice/Resampler.h"
#include "voice/WaveFile.h"

#include <QFile>
#include <QPointer>
#include <mutex>

namespace korvex::voice {

// What the capture thread touches (encoders, resampler, files, counters) is guarded by `mutex`; the rest
// belongs to the owner's thread.
struct VoicemailRecorder::Chain {
    QString programDir;
    std::unique_ptr<AudioCapture> capture;
    std::optional<WaveFormat> high, low;
    bool monitoring = false; // the device runs (owner's thread)

    std::mutex mutex;
    bool recording = false;
    quint64 generation = 0; // one per recording: a limit notice of an earlier one is ignored
    bool limitPosted = false;
    std::unique_ptr<VoiceEncoder> highEncoder, lowEncoder;
    std::unique_ptr<Resampler> resampler;
    WaveFileWriter highFile, lowFile;
    QString highPath, lowPath; // where a take with sound in it goes when it ends
    QByteArray encoded;
    Pcm lowPcm;

    std::atomic<qint64> recordedSamples{0};
    std::atomic<float> level{0};

    int rate() const { return high ? int(high->samplesPerSec) : 0; }
    qint64 limitSamples() const { return kLimitMs * rate() / 1000; }
};

namespace {

// The encoder's last blocks go into the file. LAME holds its delay (about 1100 samples) and a partial frame
// back, and its no-gap flush does not pad them out: 100 ms of silence pushes the end of the message through,
// so the file decodes to the whole recording (the frame count says where it ends).
void finishEncoding(const WaveFormat& format, VoiceEncoder& encoder, WaveFileWriter& file,
                    QByteArray& buffer) {
    buffer.clear();
    if (format.formatTag == kWaveFormatMpegLayer3) {
        const Pcm silence(format.samplesPerSec / 10, 0);
        encoder.encode(silence.data(), silence.size(), buffer);
    }
    encoder.flush(buffer);
    file.write(buffer);
}

} // namespace

VoicemailRecorder::VoicemailRecorder(QString programDir, std::unique_ptr<AudioCapture> capture,
                                     QObject* parent)
    : QObject(parent), m_chain(std::make_unique<Chain>()) {
    m_chain->programDir = std::move(programDir);
    m_chain->capture = std::move(capture);
    if (m_chain->capture) {
        QPointer<VoicemailRecorder> self(this);
        m_chain->capture->setDeviceChangeHandler([self](const QString& device) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, device] {
                    if (self) emit self->deviceChanged(device);
                },
                Qt::QueuedConnection);
        });
    }
}

VoicemailRecorder::~VoicemailRecorder() {
    // The owner is going too: nothing is told any more.
    blockSignals(true);
    stop();
}

bool VoicemailRecorder::setFormats(const QByteArray& highCodec, const QByteArray& lowCodec, QString* error) {
    QString why;
    const auto high = loadCodecFormat(m_chain->programDir, highCodec, &why);
    if (!high) {
        if (error) *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(highCodec), why);
        return false;
    }
    const auto low = loadCodecFormat(m_chain->programDir, lowCodec, &why);
    if (!low) {
        if (error) *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(lowCodec), why);
        return false;
    }
    // Both must have an encoder before anything is recorded with them.
    for (const auto* f : {&*high, &*low}) {
        if (!createEncoder(*f, &why)) {
            if (error) *error = why;
            return false;
        }
    }
    // The device runs at the high-quality rate: a running one is started again with the new formats.
    const bool wasMonitoring = m_chain->monitoring;
    stop();
    m_chain->high = high;
    m_chain->low = low;
    return !wasMonitoring || startMonitoring(error);
}

bool VoicemailRecorder::startMonitoring(QString* error) {
    Chain& c = *m_chain;
    if (c.monitoring) return true;
    if (!c.high || !c.low) {
        if (error) *error = QStringLiteral("no recording formats set");
        return false;
    }
    if (!c.capture) {
        if (error) *error = QStringLiteral("no capture device");
        return false;
    }
    QPointer<VoicemailRecorder> self(this);
    const bool started = c.capture->start(
        c.rate(),
        [&c, self](const std::int16_t* pcm, std::size_t n) {
            int peak = 0;
            for (std::size_t i = 0; i < n; ++i)
                peak = std::max(peak, std::abs(int(pcm[i])));
            c.level.store(float(std::min(peak, 32767)) / 32767.0f);

            std::lock_guard lock(c.mutex);
            if (!c.recording) return;
            const qint64 left = c.limitSamples() - c.recordedSamples.load();
            const std::size_t take = std::size_t(std::clamp<qint64>(qint64(n), 0, std::max<qint64>(left, 0)));
            if (take > 0) {
                c.encoded.clear();
                c.highEncoder->encode(pcm, take, c.encoded);
                c.highFile.write(c.encoded);
                c.highFile.addSampleFrames(qint64(take));
                c.lowPcm.clear();
                c.resampler->process(pcm, take, c.lowPcm);
                c.encoded.clear();
                c.lowEncoder->encode(c.lowPcm.data(), c.lowPcm.size(), c.encoded);
                c.lowFile.write(c.encoded);
                c.lowFile.addSampleFrames(qint64(c.lowPcm.size()));
                c.recordedSamples.fetch_add(qint64(take));
            }
            // Four minutes are in the files: nothing more is written, and the owner's thread ends the
            // recording (the device cannot be stopped from inside its own callback).
            if (c.recordedSamples.load() >= c.limitSamples() && !c.limitPosted) {
                c.limitPosted = true;
                const quint64 generation = c.generation;
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, generation] {
                        if (!self) return;
                        {
                            std::lock_guard lock(self->m_chain->mutex);
                            if (!self->m_chain->recording || self->m_chain->generation != generation) return;
                        }
                        self->stop();
                        emit self->limitReached();
                    },
                    Qt::QueuedConnection);
            }
        },
        [self](const QString& message) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, message] {
                    if (!self) return;
                    // The device is gone: the next recording (or the window) starts it afresh instead of
                    // trusting a stream that delivers nothing.
                    if (self->m_chain->capture) self->m_chain->capture->stop();
                    self->m_chain->monitoring = false;
                    emit self->captureError(message);
                },
                Qt::QueuedConnection);
        },
        error);
    c.monitoring = started;
    return started;
}

bool VoicemailRecorder::startRecording(const QString& highPath, const QString& lowPath, QString* error) {
    Chain& c = *m_chain;
    if (!c.high || !c.low) {
        if (error) *error = QStringLiteral("no recording formats set");
        return false;
    }
    if (recording()) stop();
    auto highEncoder = createEncoder(*c.high, error);
    auto lowEncoder = highEncoder ? createEncoder(*c.low, error) : nullptr;
    if (!highEncoder || !lowEncoder) return false;
    {
        std::lock_guard lock(c.mutex);
        if (!c.highFile.open(partPath(highPath), *c.high, error)) return false;
        if (!c.lowFile.open(partPath(lowPath), *c.low, error)) {
            c.highFile.close(nullptr);
            QFile::remove(partPath(highPath));
            return false;
        }
        c.highPath = highPath;
        c.lowPath = lowPath;
        c.highEncoder = std::move(highEncoder);
        c.lowEncoder = std::move(lowEncoder);
        c.resampler = std::make_unique<Resampler>(int(c.high->samplesPerSec), int(c.low->samplesPerSec));
        c.recordedSamples = 0;
        c.limitPosted = false;
        ++c.generation;
        c.recording = true;
    }
    if (!startMonitoring(error)) {
        std::lock_guard lock(c.mutex);
        c.recording = false;
        c.highFile.close(nullptr);
        c.lowFile.close(nullptr);
        QFile::remove(partPath(highPath));
        QFile::remove(partPath(lowPath));
        return false;
    }
    return true;
}

void VoicemailRecorder::stop() {
    Chain& c = *m_chain;
    // The device first: once stop() returns no callback runs, so the last blocks below are the last ones.
    if (c.capture && c.monitoring) c.capture->stop();
    c.monitoring = false;
    c.level = 0;
    QString why;
    bool empty = false;
    {
        std::lock_guard lock(c.mutex);
        if (!c.recording) return;
        c.recording = false;
        finishEncoding(*c.high, *c.highEncoder, c.highFile, c.encoded);
        finishEncoding(*c.low, *c.lowEncoder, c.lowFile, c.encoded);
        const bool closed = c.highFile.close(&why) && c.lowFile.close(&why);
        if (!closed) c.lowFile.close(nullptr);
        c.highEncoder.reset();
        c.lowEncoder.reset();
        c.resampler.reset();
        empty = c.recordedSamples.load() == 0;
        if (closed && !empty) {
            // The new take replaces the previous one only now that it holds sound.
            for (const QString& path : {c.highPath, c.lowPath}) {
                QFile::remove(path);
                if (!QFile::rename(partPath(path), path))
                    why = QStringLiteral("The recording cannot be moved to \"%1\".").arg(path);
            }
        } else {
            QFile::remove(partPath(c.highPath));
            QFile::remove(partPath(c.lowPath));
        }
    }
    if (!why.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, why] { emit captureError(why); }, Qt::QueuedConnection);
    else if (empty)
        QMetaObject::invokeMethod(
            this, [this] { emit nothingRecorded(); }, Qt::QueuedConnection);
}

bool VoicemailRecorder::monitoring() const {
    return m_chain->monitoring;
}

bool VoicemailRecorder::recording() const {
    std::lock_guard lock(m_chain->mutex);
    return m_chain->recording;
}

qint64 VoicemailRecorder::recordedMs() const {
    const int rate = m_chain->rate();
    if (rate <= 0 || !recording()) return 0;
    return m_chain->recordedSamples.load() * 1000 / rate;
}

double VoicemailRecorder::level() const {
    return m_chain->level.load();
}

} // namespace korvex::voice
