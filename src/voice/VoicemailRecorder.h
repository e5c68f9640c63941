#pragma once

#include "voice/AudioDevice.h"
#include "voice/WaveFormat.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

namespace korvex::voice {

// Records one spoken message in two qualities at once: the capture device runs at the high-quality format's
// rate, and every captured buffer is encoded to the high-quality wave file ("MP3_56_24000S") and, resampled,
// to the low-quality one ("GSM1"). The device runs from startMonitoring on so the level meter moves before
// recording; nothing is written until startRecording.
class VoicemailRecorder : public QObject {
    Q_OBJECT
public:
    // A recording ends by itself when it reaches four minutes.
    static constexpr qint64 kLimitMs = 240000;

    VoicemailRecorder(QString programDir, std::unique_ptr<AudioCapture> capture, QObject* parent = nullptr);
    ~VoicemailRecorder() override;

    // Loads the two formats from "Data/ini/<name>.dat"; false with the engine's message when one is missing
    // or names no codec we have.
    bool setFormats(const QByteArray& highCodec, const QByteArray& lowCodec, QString* error);
    bool startMonitoring(QString* error);
    // Starts a new take of both files; the recorded time counts from here. The take is written beside them
    // (partPath) and replaces them only when it ends with sound in it, so a take the microphone gave nothing
    // to (or that failed) leaves the previous one as it was.
    bool startRecording(const QString& highPath, const QString& lowPath, QString* error);
    // Ends recording (the encoders' last blocks are written and the files closed) and closes the device.
    void stop();
    static QString partPath(const QString& path) { return path + QStringLiteral(".new"); }

    bool monitoring() const;
    bool recording() const;
    // Milliseconds recorded since startRecording (0 when not recording).
    qint64 recordedMs() const;
    // Peak of the last captured buffer, 0..1, for the level meter.
    double level() const;

signals:
    // The recording reached kLimitMs and was stopped.
    void limitReached();
    // The device failed (it is closed; a recording in progress is still the owner's to stop).
    void captureError(const QString& message);
    // A take ended without a single sample: the previous take is kept.
    void nothingRecorded();
    // The sound server moved the capture to another device (the description), e.g. the microphone in use was
    // unplugged and the default one took over.
    void deviceChanged(const QString& device);

private:
    struct Chain;
    std::unique_ptr<Chain> m_chain;
};

} // namespace korvex::voice
