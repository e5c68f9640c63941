#pragma once

#include "voice/WaveFormat.h"

#include <QByteArray>
#include <optional>

namespace korvex::voice {

// Collects encoder output into voice packets. A packet goes out when the collected bytes reach the threshold,
// with everything collected: encoder output arrives in whole codec blocks, so a packet never splits one. MP3
// is the exception: the encoder hands out its byte stream wherever it is, so a low-latency MP3 packet takes
// the whole frames collected (at least the threshold's worth) and keeps the rest for the next one.
//
// Two sizes. Classic: 1,250 bytes for the high-quality stream and 625 for the "GSM1" copy, 400 ms of "GSM1"
// waiting in the sender before a word leaves it. Low latency: the fewest whole blocks that hold 40 ms of
// audio (one 65-byte "GSM1" block, two 20 ms Opus or Speex frames). Receivers append every packet's audio
// whatever its size, so both reach every peer; the cost is the header: 18 bytes 25 times a second instead of
// 2.5 (450 instead of 45 bytes a second, 7 % of a "GSM1" stream) and ten times the frames for the relay.
class Packetiser {
public:
    enum class Kind { HighQuality, LowQuality };
    enum class Size { LowLatency, Classic };
    // A buffer of exactly this many bytes is a raw capture buffer, not encoder output, and is ignored.
    static constexpr int kCaptureBufferSize = 1024;
    static constexpr int kHighQualityThreshold = 1250;
    static constexpr int kLowQualityThreshold = 625;
    // The audio a low-latency packet holds at least.
    static constexpr int kLowLatencyMs = 40;
    // Collected MP3 bytes beyond this go out whether or not they end at a frame.
    static constexpr qsizetype kMaxMp3Wait = 16 * 1024;

    explicit Packetiser(Kind kind);

    Kind kind() const { return m_kind; }
    void setCodec(const QByteArray& codec) { m_codec = codec; }
    const QByteArray& codec() const { return m_codec; }
    // The packet size and the format of the stream this packetiser carries (its block align and rate size a
    // low-latency packet). A format without a rate gets the classic threshold.
    void setSize(Size size, const WaveFormat& format);
    Size size() const { return m_size; }
    int threshold() const;
    // The low-latency threshold of a format: whole blocks of at least 40 ms; 0 when the format has no rate.
    static int lowLatencyBytes(const WaveFormat& format);

    // The buffer-ready handler: appends and, at the threshold, returns the whole packet (header and all the
    // collected bytes) and starts over. `connected`: without the sound connection the bytes are dropped.
    std::optional<QByteArray> bufferReady(const QByteArray& buffer, bool connected);
    // What is left when talking stops, as a last shorter packet; nullopt when nothing is left.
    std::optional<QByteArray> flush(bool connected);
    void clear() { m_pending.clear(); }
    qsizetype pending() const { return m_pending.size(); }

private:
    QByteArray build(const QByteArray& audio) const;
    int classicThreshold() const;
    // How many of the collected bytes go into the packet due now (0: none yet).
    qsizetype due() const;

    Kind m_kind;
    Size m_size = Size::Classic;
    int m_lowLatencyBytes = 0;
    bool m_mp3Frames = false; // cut low-latency packets at MP3 frame boundaries
    QByteArray m_codec;
    QByteArray m_pending;
};

} // namespace korvex::voice
