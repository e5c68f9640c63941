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
    // Starts writing both files afresh (they are replaced); the recorded time counts from here.
    bool startRecording(const QString& highPath, const QString& lowPath, QString* error);
    // Ends recording (the encoders' last blocks are written and the files closed) and closes the device.
    void stop();

    bool monitoring() const;
    bool recording() const;
    // Milliseconds recorded since startRecording (0 when not recording).
    qint64 recordedMs() const;
    // Peak of the last captured buffer, 0..1, for the level meter.
    double level() const;

signals:
    // The recording reached kLimitMs and was stopped.
    void limitReached();
    void captureError(const QString& message);

private:
    struct Chain;
    std::unique_ptr<Chain> m_chain;
};

} // namespace korvex::voice
