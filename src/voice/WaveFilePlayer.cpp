#include "voice/WaveFilePlayer.h"

#include "voice/Codec.h"
#include "voice/WaveFile.h"

#include <QFile>
#include <QPointer>
#include <atomic>

namespace korvex::voice {

// The decoded samples are written only while the device is stopped; the device's thread reads them and moves
// `next`, which the owner's thread reads for the position.
struct WaveFilePlayer::State {
    std::unique_ptr<AudioPlayback> playback;
    Pcm samples;
    int rate = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> endPosted{false};
    quint64 generation = 0; // one per play(): an end notice of an earlier run is ignored
    bool playing = false;
};

WaveFilePlayer::WaveFilePlayer(std::unique_ptr<AudioPlayback> playback, QObject* parent)
    : QObject(parent), m_state(std::make_unique<State>()) {
    m_state->playback = std::move(playback);
}

WaveFilePlayer::~WaveFilePlayer() {
    stop();
}

bool WaveFilePlayer::open(const QString& path, QString* error) {
    close();
    const auto info = readWaveFileInfo(path, error);
    if (!info) return false;
    QString why;
    auto decoder = createDecoder(info->format, &why);
    if (!decoder) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(info->dataOffset)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // In pieces, so a file of any size is never held twice over in its encoded form.
    Pcm samples;
    qint64 left = info->dataBytes;
    while (left > 0) {
        const QByteArray chunk = file.read(std::min<qint64>(left, 65536));
        if (chunk.isEmpty()) break;
        decoder->decode(chunk.constData(), std::size_t(chunk.size()), samples);
        left -= chunk.size();
    }
    m_state->samples = std::move(samples);
    m_state->rate = int(info->format.samplesPerSec);
    m_state->next = 0;
    return true;
}

void WaveFilePlayer::close() {
    stop();
    m_state->samples.clear();
    m_state->samples.shrink_to_fit();
    m_state->rate = 0;
    m_state->next = 0;
}

qint64 WaveFilePlayer::lengthMs() const {
    return m_state->rate > 0 ? qint64(m_state->samples.size()) * 1000 / m_state->rate : 0;
}

bool WaveFilePlayer::play(qint64 fromMs, QString* error) {
    State& s = *m_state;
    stop();
    if (s.rate <= 0) {
        if (error) *error = QStringLiteral("no file open");
        return false;
    }
    if (!s.playback) {
        if (error) *error = QStringLiteral("no playback device");
        return false;
    }
    const qint64 from = std::clamp<qint64>(fromMs, 0, lengthMs()) * s.rate / 1000;
    s.next = std::min(std::size_t(from), s.samples.size());
    s.endPosted = false;
    const quint64 generation = ++s.generation;
    QPointer<WaveFilePlayer> self(this);
    const bool started = s.playback->start(
        s.rate,
        [&s, self, generation](std::int16_t* pcm, std::size_t n) -> std::size_t {
            const std::size_t at = s.next.load();
            const std::size_t take = std::min(n, s.samples.size() - std::min(at, s.samples.size()));
            std::copy_n(s.samples.data() + at, take, pcm);
            s.next.store(at + take);
            // The end is handled on the owner's thread: the device is stopped there, not from its callback.
            if (take < n && !s.endPosted.exchange(true)) {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, generation] {
                        if (!self || !self->m_state->playing || self->m_state->generation != generation)
                            return;
                        self->stop();
                        emit self->finished();
                    },
                    Qt::QueuedConnection);
            }
            return take;
        },
        {}, error);
    s.playing = started;
    return started;
}

void WaveFilePlayer::stop() {
    State& s = *m_state;
    if (s.playback && s.playback->isStarted()) s.playback->stop();
    s.playing = false;
}

bool WaveFilePlayer::playing() const {
    return m_state->playing;
}

qint64 WaveFilePlayer::positionMs() const {
    const State& s = *m_state;
    return s.rate > 0 ? qint64(s.next.load()) * 1000 / s.rate : 0;
}

} // namespace korvex::voice
