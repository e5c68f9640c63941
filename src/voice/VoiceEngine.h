#pragma once

#include "voice/AudioDevice.h"
#include "voice/CaptureChain.h"
#include "voice/ReceiveBuffer.h"
#include "voice/StartMargin.h"
#include "voice/WaveFormat.h"

#include <QObject>
#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

namespace korvex::voice {

// What the engine needs from the session, passed in by the owner.
struct VoiceSettings {
    QString programDir; // holds "Data/ini/<codec>.dat"
    bool highSpeed =
        true; // without it the send codec is forced to "GSM1" and only the low-quality copy goes out
    // The session's prebuffer time for a codec name (getCodecBufferSize); 2500 ms when not set.
    std::function<int(const QByteArray& codec)> codecBufferSize;
    bool restrictNoVoice = false; // the account may not use voice: the room's codec is never set up
    // Packets of about 40 ms, or the classic 1,250/625 bytes for a server that limits frame rates.
    Packetiser::Size packets = Packetiser::Size::LowLatency;
    // Noise suppression and automatic gain of the microphone.
    bool cleanVoice = true;
};

// The indicator's state: square while collecting the prebuffer, circle while playing; colour by fill level.
struct BufferStatus {
    enum class Shape { Square, Circle };
    enum class Colour : std::uint32_t {
        Lime = 0x00FF00,
        Yellow = 0x00FFFF,
        Red = 0x0000FF
    }; // Windows BGR values
    bool visible = false;
    Shape shape = Shape::Square;
    Colour colour = Colour::Red;
    int fillLevel = 0; // percent of the prebuffer target
    bool operator==(const BufferStatus&) const = default;
};

// Room voice of the media room window without the window: codec set-up, capture → packets, received packets
// → prebuffered playback. Packets leave through packetReady on the engine's thread; the owner sends them on
// the sound connection. A null device pointer leaves that side to the owner, who then pushes captured
// samples (captureSamples) and pulls playback samples (readPlayback) itself.
class VoiceEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultPrebufferMs = 4096; // until the first codec set-up
    static constexpr int kCapSeconds = 5;            // receive buffer: prebuffer target plus this much audio
    static inline const QByteArray fallbackCodec = QByteArrayLiteral("GSM2");

    VoiceEngine(VoiceSettings settings, std::unique_ptr<AudioCapture> capture,
                std::unique_ptr<AudioPlayback> playback, QObject* parent = nullptr);
    ~VoiceEngine() override;

    // Room codec from the join reply or "SetCodec".
    void applyRoomCodec(const QByteArray& codec);
    // fromSoundConnection: a received packet's codec (playback side only); otherwise the room's send codec.
    void setupCodec(const QByteArray& codec, bool fromSoundConnection);
    void stopAudio();

    // Talk start: empties the send buffers, starts capture, stops playback. False when voice is disabled or
    // the device cannot start (the reason goes out as waveInError).
    bool startTalking();
    // Talk stop: stops capture; what the encoders and send buffers still hold goes out as last packets.
    void stopTalking();
    bool talking() const { return m_talking; }
    // The rate captured samples are expected at (the send codec's).
    int captureRate() const { return m_capture.captureRate(); }

    void setSoundConnected(bool connected) { m_connected = connected; }
    // A restriction changed: the next room codec set-up honours it.
    void setRestrictNoVoice(bool on) { m_settings.restrictNoVoice = on; }
    // The talk stop empties what was received and not yet played.
    void clearReceived() { m_received.clear(); }
    bool soundConnected() const { return m_connected; }

    // One frame of the sound connection. False when it is not a voice packet (logged and dropped).
    bool receiveFrame(const QByteArray& frame);
    void playbackStartCheck();
    // "DelMic": play the rest of what was received even below the prebuffer target.
    void startPlaybackIfBuffered();
    // Called every second by the owner: a playback device the sound server lost is started again (packets
    // that reach the prebuffer try too). The microphone is retried by the talk's own retry.
    void retryLostDevices();
    bool playbackLost() const { return m_playbackLost; }
    // One load of the playback chain: at most one second of the playback codec's audio from the buffer.
    QByteArray takePlaybackChunk();
    BufferStatus displayBufferStatus(bool othersHoldMic) const;

    qint64 prebufferTarget() const;
    int prebufferMs() const { return m_prebufferMs; }
    qsizetype receivedBytes() const { return m_received.size(); }
    bool playbackStarted() const { return m_playing; }
    bool voiceDisabled() const { return m_disabled; }
    const QByteArray& sendCodec() const { return m_sendCodec; }
    const QByteArray& playbackCodec() const { return m_playbackCodec; }
    const WaveFormat& sendFormat() const { return m_sendFormat; }
    const WaveFormat& playbackFormat() const { return m_playbackFormat; }

    // The room window's two volume sliders, 0..1 of full scale, applied to what is recorded before it is
    // encoded and to what is played after it is decoded (the stream's own volume, not the desktop's mixer).
    void setCaptureVolume(double volume) { m_captureGain = float(std::clamp(volume, 0.0, 1.0)); }
    void setPlaybackVolume(double volume) { m_playbackGain = float(std::clamp(volume, 0.0, 1.0)); }
    double captureVolume() const { return m_captureGain; }
    double playbackVolume() const { return m_playbackGain; }

    // Echo: a preset switches the reverb on, nullopt switches it off.
    void setEcho(const std::optional<ReverbPreset>& preset) { m_capture.setReverb(preset); }
    bool echoOn() const { return m_capture.reverbEnabled(); }
    ReverbPreset echoPreset() const { return m_capture.reverbPreset(); }
    void setNoiseSuppression(bool on) { m_capture.setNoiseSuppression(on); }
    bool noiseSuppression() const { return m_capture.noiseSuppression(); }
    void setPacketSize(Packetiser::Size size) { m_capture.setPacketSize(size); }
    Packetiser::Size packetSize() const { return m_capture.packetSize(); }
    int packetThreshold(Packetiser::Kind kind) const { return m_capture.packetThreshold(kind); }

    // Playback output pulled by the device (16,000 Hz mono); public for tests and the latency benchmark.
    // Each talk (whatever follows a run dry) starts from a fresh decoder and resampler, and only once the
    // buffer holds its start packets or the first has waited as many packet intervals. The start packets:
    // one packet of up to 100 ms, two of longer ones (started on one 400 ms packet, playback ran dry before
    // the next one arrived, several times in the first second and a half), plus the start margin that
    // underruns grow.
    std::size_t readPlayback(std::int16_t* out, std::size_t n);
    // Bytes collected before a talk starts playing (start packets of the largest packet received so far).
    qsizetype talkStartBytes();
    // Talks that ran dry and went on (the listener's underruns), and the margin they earned, in packets.
    int underruns() const { return m_margin.underruns(); }
    int startMarginPackets();
    // Captured samples pushed by the device; public for tests and benchmarks.
    void captureSamples(const std::int16_t* pcm, std::size_t n);

signals:
    void packetReady(const QByteArray& frame);
    void debugLog(const QByteArray& line);
    void voiceError(const QString& message);
    void waveInError(const QString& message);
    void playbackStateChanged(bool playing);
    // The sound devices' state in words, for the window's status line: lost (and being retried), back, or
    // moved to another device.
    void deviceStatus(const QString& text);

private:
    int bufferSizeFor(const QByteArray& codec) const;
    bool setupPlayback(const QByteArray& name, const WaveFormat& format);
    void stopPlayback();
    void startPlayback();
    void updateCap();
    void emitPacket(const QByteArray& packet, Packetiser::Kind kind);
    void noteTalkStart(qsizetype packetBytes);
    void playbackFailed(const QString& why);
    void captureFailed(const QString& why);

    VoiceSettings m_settings;
    std::unique_ptr<AudioCapture> m_captureDevice;
    std::unique_ptr<AudioPlayback> m_playbackDevice;
    CaptureChain m_capture;
    PlaybackChain m_playback;
    ReceiveBuffer m_received;

    QByteArray m_sendCodec;
    QByteArray m_playbackCodec;
    WaveFormat m_sendFormat;
    WaveFormat m_playbackFormat;
    WaveFormat m_lowFormat;
    int m_prebufferMs = kDefaultPrebufferMs;
    bool m_disabled = false;
    bool m_talking = false;
    bool m_playing = false;
    bool m_playbackLost = false;
    bool m_captureLost = false;
    std::atomic<bool> m_connected{false};
    // Read on the devices' threads.
    std::atomic<float> m_captureGain{1.0f};
    std::atomic<float> m_playbackGain{1.0f};
    std::vector<std::int16_t> m_scaled; // capture thread only
    // The start of a talk: set on the owner's thread from the packets received, read by the playback path.
    qsizetype m_largestPacket = 0;               // owner's thread
    std::atomic<qsizetype> m_packetBytes{0};     // the largest packet's audio
    std::atomic<std::size_t> m_packetSamples{0}; // its length in output samples
    std::atomic<int> m_basePackets{1};
    StartMargin m_margin;
    int m_startPackets = 1; // playback path: those of the talk being waited for
    // Playback path only: whether a talk is playing, and how long the next one has waited for its start.
    bool m_talkPlaying = false;
    std::size_t m_waited = 0;
};

} // namespace korvex::voice
