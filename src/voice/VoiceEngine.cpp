#include "voice/VoiceEngine.h"

#include "net/Clock.h"
#include "net/MediaPackets.h"

namespace korvex::voice {

namespace {
constexpr int kPlaybackRate = PlaybackChain::kOutputRate;
constexpr int kUnknownCodecBufferMs = 2500;
// Packets longer than this start a talk with one more in hand.
constexpr qint64 kLongPacketMs = 100;
} // namespace

VoiceEngine::VoiceEngine(VoiceSettings settings, std::unique_ptr<AudioCapture> capture,
                         std::unique_ptr<AudioPlayback> playback, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_captureDevice(std::move(capture)),
      m_playbackDevice(std::move(playback)) {
    m_capture.setPacketSize(m_settings.packets);
    m_capture.setNoiseSuppression(m_settings.cleanVoice);
    // The sound server moved a stream to the new default device: the user hears (or speaks) elsewhere now.
    const auto moved = [this](const char* what) {
        return [this, what](const QString& device) {
            QMetaObject::invokeMethod(
                this, [this, what, device] { emit deviceStatus(QString::fromLatin1(what).arg(device)); },
                Qt::QueuedConnection);
        };
    };
    if (m_captureDevice) m_captureDevice->setDeviceChangeHandler(moved("The microphone is now \"%1\"."));
    if (m_playbackDevice) m_playbackDevice->setDeviceChangeHandler(moved("The speakers are now \"%1\"."));
}

VoiceEngine::~VoiceEngine() {
    if (m_captureDevice) m_captureDevice->stop();
    if (m_playbackDevice) m_playbackDevice->stop();
}

int VoiceEngine::bufferSizeFor(const QByteArray& codec) const {
    return m_settings.codecBufferSize ? m_settings.codecBufferSize(codec) : kUnknownCodecBufferMs;
}

void VoiceEngine::applyRoomCodec(const QByteArray& codec) {
    stopAudio();
    if (!m_settings.restrictNoVoice) setupCodec(codec, false);
}

void VoiceEngine::setupCodec(const QByteArray& codec, bool fromSoundConnection) {
    const QString& dir = m_settings.programDir;
    m_prebufferMs = bufferSizeFor(codec);
    // A name that is not a plain codec name, or has no format file, never reaches a path: it becomes "GSM2".
    QByteArray name = codecFormatExists(dir, codec) ? codec : fallbackCodec;

    if (fromSoundConnection) {
        // Another speaker's codec changes what we play, never what we record.
        if (name != m_playbackCodec) {
            if (const auto format = loadCodecFormat(dir, name)) {
                stopPlayback();
                m_received.clear();
                setupPlayback(name, *format);
            }
        }
        updateCap();
        return;
    }

    if (!m_settings.highSpeed) name = net::lowQualityCodec;
    QString why;
    auto format = loadCodecFormat(dir, name, &why);
    auto low = format ? loadCodecFormat(dir, net::lowQualityCodec, &why) : std::nullopt;
    if (!format || !low) {
        // The room cannot be heard or spoken to without its codec; the rest of the program carries on.
        m_disabled = true;
        const QByteArray missing = format ? net::lowQualityCodec : name;
        emit voiceError(
            QStringLiteral("No codec ini file found for codec \"%1\" - voice is disabled for this room.")
                .arg(QString::fromLatin1(missing)));
        emit debugLog(why.toLocal8Bit());
        return;
    }
    m_sendFormat = *format;
    m_lowFormat = *low;
    m_sendCodec = name;
    if (!m_capture.configure(m_sendFormat, m_sendCodec, m_lowFormat, m_settings.highSpeed, &why)) {
        m_disabled = true;
        emit voiceError(QStringLiteral("Codec \"%1\" cannot be used: %2 - voice is disabled for this room.")
                            .arg(QString::fromLatin1(name), why));
        return;
    }
    m_disabled = false;
    if (name != m_playbackCodec || !m_playback.configured()) {
        stopPlayback();
        m_received.clear();
        setupPlayback(name, m_sendFormat);
    }
    updateCap();
}

bool VoiceEngine::setupPlayback(const QByteArray& name, const WaveFormat& format) {
    QString why;
    if (!m_playback.configure(format, &why)) {
        emit debugLog("Cannot play codec " + name + ": " + why.toLocal8Bit());
        return false;
    }
    m_playbackCodec = name;
    m_playbackFormat = format;
    m_largestPacket = 0;
    m_packetBytes = 0;
    m_packetSamples = 0;
    m_basePackets = 1;
    return true;
}

void VoiceEngine::updateCap() {
    const qint64 cap = prebufferTarget() + qint64(kCapSeconds) * m_playbackFormat.avgBytesPerSec;
    m_received.setCap(m_playbackFormat.avgBytesPerSec ? qsizetype(cap) : 0, m_playbackFormat.blockAlign);
}

qint64 VoiceEngine::prebufferTarget() const {
    // The rate of the codec that is actually buffered: the send codec's rate would mis-size the prebuffer by
    // the ratio of the two (2.5 s of an MP3 rate is over 10 s of "GSM1").
    return qint64(m_prebufferMs) * qint64(m_playbackFormat.avgBytesPerSec) / 1000;
}

void VoiceEngine::stopAudio() {
    if (m_captureDevice && m_captureDevice->isStarted()) m_captureDevice->stop();
    m_talking = false;
    stopPlayback();
}

void VoiceEngine::stopPlayback() {
    if (m_playbackDevice && m_playbackDevice->isStarted()) m_playbackDevice->stop();
    // The device is stopped: its path is not running, so this thread may reset what it keeps.
    m_talkPlaying = false;
    m_waited = 0;
    m_margin.stopped();
    if (m_playing) {
        m_playing = false;
        emit playbackStateChanged(false);
    }
    m_playback.reset();
}

void VoiceEngine::startPlayback() {
    if (m_playing || !m_playback.configured()) return;
    QString why;
    if (m_playbackDevice &&
        !m_playbackDevice->start(
            kPlaybackRate, [this](std::int16_t* out, std::size_t n) { return readPlayback(out, n); },
            [this](const QString& message) {
                QMetaObject::invokeMethod(
                    this, [this, message] { playbackFailed(message); }, Qt::QueuedConnection);
            },
            &why)) {
        emit debugLog("Playback cannot start: " + why.toLocal8Bit());
        // What was collected for it is stale by the time a device plays again: the next talk collects anew.
        m_received.clear();
        if (!m_playbackLost) {
            m_playbackLost = true;
            emit deviceStatus(
                QStringLiteral("The speakers cannot play (%1); trying again every second.").arg(why));
        }
        return;
    }
    m_playing = true;
    emit playbackStateChanged(true);
    if (m_playbackLost) {
        m_playbackLost = false;
        emit deviceStatus(QStringLiteral("The speakers play again."));
    }
}

void VoiceEngine::playbackFailed(const QString& why) {
    emit debugLog("Playback failed: " + why.toLocal8Bit());
    if (!m_playing) return; // stopped meanwhile: the next start finds out for itself
    stopPlayback();
    m_received.clear();
    m_playbackLost = true;
    emit deviceStatus(QStringLiteral("The speakers cannot play (%1); trying again every second.").arg(why));
}

void VoiceEngine::retryLostDevices() {
    if (m_playbackLost && !m_playing) startPlayback();
}

void VoiceEngine::captureFailed(const QString& why) {
    m_captureLost = true;
    emit waveInError(why);
}

bool VoiceEngine::startTalking() {
    if (m_disabled || !m_capture.configured()) return false;
    m_capture.start();
    stopPlayback();
    QString why;
    if (m_captureDevice && !m_captureDevice->start(
                               m_capture.captureRate(),
                               [this](const std::int16_t* pcm, std::size_t n) { captureSamples(pcm, n); },
                               [this](const QString& message) {
                                   QMetaObject::invokeMethod(
                                       this, [this, message] { captureFailed(message); },
                                       Qt::QueuedConnection);
                               },
                               &why)) {
        captureFailed(why);
        return false;
    }
    m_talking = true;
    if (m_captureLost) {
        m_captureLost = false;
        emit deviceStatus(QStringLiteral("The microphone records again."));
    }
    return true;
}

void VoiceEngine::stopTalking() {
    if (m_captureDevice && m_captureDevice->isStarted()) m_captureDevice->stop();
    if (!m_talking) return;
    m_talking = false;
    m_capture.finish(m_connected, [this](const QByteArray& p, Packetiser::Kind k) { emitPacket(p, k); });
}

namespace {
// Samples times a gain of 0..1 (no overflow is possible below unity).
void scale(std::int16_t* pcm, std::size_t n, float gain) {
    for (std::size_t i = 0; i < n; ++i)
        pcm[i] = std::int16_t(float(pcm[i]) * gain);
}
} // namespace

void VoiceEngine::captureSamples(const std::int16_t* pcm, std::size_t n) {
    if (const float gain = m_captureGain; gain < 1.0f) {
        m_scaled.assign(pcm, pcm + n);
        scale(m_scaled.data(), n, gain);
        pcm = m_scaled.data();
    }
    m_capture.process(pcm, n, m_connected,
                      [this](const QByteArray& p, Packetiser::Kind k) { emitPacket(p, k); });
}

void VoiceEngine::emitPacket(const QByteArray& packet, Packetiser::Kind kind) {
    if (kind == Packetiser::Kind::HighQuality && !m_settings.highSpeed) return;
    // Sockets belong to the owner's thread: the packet crosses over as a queued call.
    QMetaObject::invokeMethod(
        this, [this, packet] { emit packetReady(packet); }, Qt::QueuedConnection);
}

bool VoiceEngine::receiveFrame(const QByteArray& frame) {
    if (frame.isEmpty()) return false;
    const auto packet = net::parseVoicePacket(frame);
    if (!packet) {
        emit debugLog("Invalid sound data - ignoring.");
        return false;
    }
    emit debugLog("NewCode=" + packet->codec);
    setupCodec(packet->codec, true);
    if (!packet->audio.isEmpty()) {
        noteTalkStart(packet->audio.size());
        if (const qsizetype dropped = m_received.append(packet->audio); dropped > 0)
            emit debugLog("Receive buffer full: dropped " + QByteArray::number(dropped) + " old bytes");
    }
    playbackStartCheck();
    return true;
}

void VoiceEngine::playbackStartCheck() {
    if (m_playing) return;
    if (m_received.size() >= prebufferTarget()) startPlayback();
}

void VoiceEngine::startPlaybackIfBuffered() {
    if (!m_playing && m_received.size() > 0) startPlayback();
}

QByteArray VoiceEngine::takePlaybackChunk() {
    return m_received.drain(qsizetype(m_playbackFormat.avgBytesPerSec));
}

void VoiceEngine::noteTalkStart(qsizetype packetBytes) {
    if (packetBytes <= m_largestPacket) return;
    m_largestPacket = packetBytes;
    const qint64 rate = m_playbackFormat.avgBytesPerSec;
    m_packetBytes = packetBytes;
    m_packetSamples = rate > 0 ? std::size_t(qint64(packetBytes) * kPlaybackRate / rate) : 0;
    // A long packet late by a little leaves a gap of its own length's worth of waiting: those start with a
    // packet interval in hand from the first talk on. Short ones start on one and learn from underruns.
    m_basePackets = rate > 0 && qint64(packetBytes) * 1000 / rate > kLongPacketMs ? 2 : 1;
}

int VoiceEngine::startMarginPackets() {
    return m_margin.packets(net::Clock::currentMs());
}

qsizetype VoiceEngine::talkStartBytes() {
    return (m_basePackets + startMarginPackets()) * m_packetBytes;
}

std::size_t VoiceEngine::readPlayback(std::int16_t* out, std::size_t n) {
    if (!m_talkPlaying) {
        const qsizetype queued = m_received.size();
        if (queued == 0) {
            m_waited = 0;
            return 0;
        }
        if (m_waited == 0) {
            // Audio again: a talk that ran dry a moment ago was starved, and the margin learns of it.
            const qint64 now = net::Clock::currentMs();
            m_margin.resumed(now);
            m_startPackets = m_basePackets + m_margin.packets(now);
        }
        m_waited += n;
        const qsizetype startBytes = m_startPackets * m_packetBytes;
        const std::size_t startWait = std::size_t(m_startPackets) * m_packetSamples;
        if (queued < startBytes && m_waited < startWait) return 0;
        // Nothing of the last talk may reach this one: no decoder or resampler memory, no decoded samples.
        m_playback.reset();
        m_talkPlaying = true;
        m_waited = 0;
    }
    const std::size_t got = m_playback.read(out, n, [this] { return takePlaybackChunk(); });
    if (got < n) {
        m_talkPlaying = false;
        m_margin.ranDry(net::Clock::currentMs());
    }
    if (const float gain = m_playbackGain; gain < 1.0f) scale(out, got, gain);
    return got;
}

BufferStatus VoiceEngine::displayBufferStatus(bool othersHoldMic) const {
    BufferStatus s;
    s.visible = othersHoldMic;
    s.shape = m_playing ? BufferStatus::Shape::Circle : BufferStatus::Shape::Square;
    const qint64 target = prebufferTarget();
    s.fillLevel = target > 0 ? int(qint64(m_received.size()) * 100 / target) : 100;
    s.colour = s.fillLevel >= 40  ? BufferStatus::Colour::Lime
               : s.fillLevel >= 1 ? BufferStatus::Colour::Yellow
                                  : BufferStatus::Colour::Red;
    return s;
}

} // namespace korvex::voice
