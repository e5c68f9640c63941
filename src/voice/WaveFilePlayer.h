#pragma once

#include "voice/AudioDevice.h"

#include <QObject>
#include <QString>
#include <memory>

namespace korvex::voice {

// Plays a wave file of any codec format we have (the voicemail listen window and the recorder's "Play"):
// the file is decoded whole when opened (four minutes of 24 kHz mono are 11 MB), then played from any
// position.
class WaveFilePlayer : public QObject {
    Q_OBJECT
public:
    explicit WaveFilePlayer(std::unique_ptr<AudioPlayback> playback, QObject* parent = nullptr);
    ~WaveFilePlayer() override;

    bool open(const QString& path, QString* error);
    void close();
    qint64 lengthMs() const;
    bool play(qint64 fromMs, QString* error);
    void stop();
    bool playing() const;
    qint64 positionMs() const;

signals:
    // Playback reached the end of the file (not emitted by stop()).
    void finished();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace korvex::voice
