/*
 * Gathers encoded audio into voice packets. bufferReady appends each buffer to m_pending and cuts
 * a packet once the threshold is reached. The threshold is the kind's classic size or, in
 * low-latency mode, kLowLatencyMs of audio rounded up to whole blocks. In low-latency mode an MP3
 * stream is cut only on a frame boundary. While disconnected the due bytes are still removed, so
 * pending does not grow offline.
 */
#include "voice/Packetiser.h"

#include "net/MediaPackets.h"
#include "voice/Mp3Frames.h"

namespace korvex::voice {

Packetiser::Packetiser(Kind kind) : m_kind(kind), m_codec(net::lowQualityCodec) {}

void Packetiser::setSize(Size size, const WaveFormat& format) {
    m_size = size;
    m_lowLatencyBytes = lowLatencyBytes(format);
    m_mp3Frames = format.formatTag == kWaveFormatMpegLayer3;
}

int Packetiser::lowLatencyBytes(const WaveFormat& format) {
    // An avgBytesPerSec of 0 yields 0, which threshold() reads as "no low-latency size".
    if (format.avgBytesPerSec == 0) return 0;
    const qint64 block = std::max<qint64>(1, format.blockAlign);
    // The bytes for kLowLatencyMs are rounded up to whole blocks, with at least one block, and
    // capped at 64 KiB.
    const qint64 bytes = qint64(kLowLatencyMs) * format.avgBytesPerSec / 1000;
    const qint64 blocks = std::max<qint64>(1, (bytes + block - 1) / block);
    return int(std::min<qint64>(blocks * block, 64 * 1024));
}

int Packetiser::classicThreshold() const {
    return m_kind == Kind::HighQuality ? kHighQualityThreshold : kLowQualityThreshold;
}

int Packetiser::threshold() const {
    // A format so rich that 40 ms exceed the classic size keeps the classic packets: nothing is gained.
    if (m_size == Size::LowLatency && m_lowLatencyBytes > 0)
        return std::min(m_lowLatencyBytes, classicThreshold());
    return classicThreshold();
}

QByteArray Packetiser::build(const QByteArray& audio) const {
    return m_kind == Kind::HighQuality ? net::buildVoicePacket(m_codec, audio)
                                       : net::buildLowQualityVoicePacket(audio);
}

qsizetype Packetiser::due() const {
    const qsizetype limit = threshold();
    if (m_pending.size() < limit) return 0;
    // Other formats, and classic sizing, send everything pending, which may end in the middle of a
    // frame.
    if (!m_mp3Frames || m_size != Size::LowLatency) return m_pending.size();
    const qsizetype whole = wholeMp3FramesPrefix(m_pending);
    if (whole >= limit) return whole;
    // A stream that is not MP3 after all (or a frame longer than a second) goes out as it is.
    return m_pending.size() > kMaxMp3Wait ? m_pending.size() : 0;
}

std::optional<QByteArray> Packetiser::bufferReady(const QByteArray& buffer, bool connected) {
    // A buffer of exactly kCaptureBufferSize bytes is not appended and produces nothing.
    if (buffer.size() == kCaptureBufferSize) return std::nullopt;
    m_pending.append(buffer);
    const qsizetype n = due();
    if (n == 0) return std::nullopt;
    std::optional<QByteArray> packet;
    // left(n) sends only whole MP3 frames; the partial frame after them stays pending for the next
    // packet.
    if (connected) packet = build(n == m_pending.size() ? m_pending : m_pending.left(n));
    m_pending.remove(0, n);
    return packet;
}

std::optional<QByteArray> Packetiser::flush(bool connected) {
    std::optional<QByteArray> packet;
    // Flushing clears pending even when nothing can be sent.
    if (connected && !m_pending.isEmpty()) packet = build(m_pending);
    m_pending.clear();
    return packet;
}

} // namespace korvex::voice
