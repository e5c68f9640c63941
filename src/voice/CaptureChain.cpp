/*
 * CaptureChain turns captured mono samples into packets on two branches, and PlaybackChain turns
 * received encoded bytes into output-rate samples. configure must succeed before process or finish
 * do anything. After that, start clears the buffers, process runs once per capture buffer, and
 * finish drains the encoders and packetisers. Every public method takes the chain's mutex, and the
 * private helpers are only reached from methods that already hold it.
 */
#include "voice/CaptureChain.h"

namespace korvex::voice {

// The formats are stored before applySize so that both packetisers are sized for the new formats.
// If the encoders fail, m_configured stays false and process and finish do nothing.
bool CaptureChain::configure(const WaveFormat& sendFormat, const QByteArray& sendCodec,
                             const WaveFormat& lowFormat, bool highQuality, QString* error) {
    std::lock_guard lock(m_lock);
    m_send = sendFormat;
    m_low = lowFormat;
    m_highQuality = highQuality;
    m_hq.setCodec(sendCodec);
    applySize();
    m_reverb.setSampleRate(int(sendFormat.samplesPerSec));
    m_configured = makeEncoders(error);
    return m_configured;
}

// The HQ encoder is dropped first, so a chain without highQuality never keeps an old one. The
// low-rate encoder is always built. The resampler converts from the send rate to the low format's
// rate.
bool CaptureChain::makeEncoders(QString* error) {
    m_hqEncoder.reset();
    m_lqEncoder = createEncoder(m_low, error);
    if (!m_lqEncoder) return false;
    if (m_highQuality) {
        m_hqEncoder = createEncoder(m_send, error);
        if (!m_hqEncoder) return false;
    }
    m_lqResampler = std::make_unique<Resampler>(int(m_send.samplesPerSec), int(m_low.samplesPerSec));
    m_preprocess = m_denoise ? std::make_unique<Preprocessor>(int(m_send.samplesPerSec)) : nullptr;
    return true;
}

bool CaptureChain::configured() const {
    std::lock_guard lock(m_lock);
    return m_configured;
}

int CaptureChain::captureRate() const {
    std::lock_guard lock(m_lock);
    return int(m_send.samplesPerSec);
}

void CaptureChain::setReverb(const std::optional<ReverbPreset>& preset) {
    std::lock_guard lock(m_lock);
    if (preset) m_reverb.setPreset(*preset);
    m_reverb.setEnabled(preset.has_value());
}

bool CaptureChain::reverbEnabled() const {
    std::lock_guard lock(m_lock);
    return m_reverb.enabled();
}

ReverbPreset CaptureChain::reverbPreset() const {
    std::lock_guard lock(m_lock);
    return m_reverb.preset();
}

void CaptureChain::applySize() {
    m_hq.setSize(m_size, m_send);
    m_lq.setSize(m_size, m_low);
}

// This takes effect at once, and configure reapplies m_size, which is why the setting survives
// reconfiguration.
void CaptureChain::setPacketSize(Packetiser::Size size) {
    std::lock_guard lock(m_lock);
    m_size = size;
    applySize();
}

Packetiser::Size CaptureChain::packetSize() const {
    std::lock_guard lock(m_lock);
    return m_size;
}

int CaptureChain::packetThreshold(Packetiser::Kind kind) const {
    std::lock_guard lock(m_lock);
    return kind == Packetiser::Kind::HighQuality ? m_hq.threshold() : m_lq.threshold();
}

bool CaptureChain::noiseSuppression() const {
    std::lock_guard lock(m_lock);
    return m_denoise;
}

// The preprocessor needs the send rate, so it is only built once configured. Switching it on
// earlier just records the choice, and makeEncoders builds it later.
void CaptureChain::setNoiseSuppression(bool on) {
    std::lock_guard lock(m_lock);
    m_denoise = on;
    m_preprocess = on && m_configured ? std::make_unique<Preprocessor>(int(m_send.samplesPerSec)) : nullptr;
}

// The encoders are rebuilt so that no codec state from the previous talk carries over. A failure
// is not reported here.
void CaptureChain::start() {
    std::lock_guard lock(m_lock);
    m_hq.clear();
    m_lq.clear();
    m_reverb.reset();
    if (m_configured) makeEncoders(nullptr);
}

// Recursion stops after one level, since each half is 512 bytes. A packet goes out only when the
// packetiser has filled one.
void CaptureChain::deliver(Packetiser& p, const QByteArray& encoded, bool connected,
                           const PacketHandler& handOut) {
    if (encoded.isEmpty()) return;
    // The packetiser takes a 1,024-byte buffer for a raw capture buffer and skips it; encoder output of that
    // size (PCM at 512 samples a buffer) is handed over in two halves so that no audio is lost.
    if (encoded.size() == Packetiser::kCaptureBufferSize) {
        deliver(p, encoded.left(512), connected, handOut);
        deliver(p, encoded.mid(512), connected, handOut);
        return;
    }
    if (auto packet = p.bufferReady(encoded, connected)) handOut(*packet, p.kind());
}

// m_work holds the suppressed or copied samples, so reverb runs in place without touching the
// caller's buffer. Each buffer feeds the HQ branch at the send rate first, then the low branch
// after resampling.
void CaptureChain::process(const std::int16_t* pcm, std::size_t n, bool connected,
                           const PacketHandler& handOut) {
    std::lock_guard lock(m_lock);
    if (!m_configured || n == 0) return;
    m_work.clear();
    if (m_preprocess)
        m_preprocess->process(pcm, n, m_work);
    else
        m_work.assign(pcm, pcm + n);
    m_reverb.process(m_work.data(), m_work.size());

    if (m_hqEncoder) {
        m_encoded.clear();
        m_hqEncoder->encode(m_work.data(), m_work.size(), m_encoded);
        deliver(m_hq, m_encoded, connected, handOut);
    }
    m_lqPcm.clear();
    m_lqResampler->process(m_work.data(), m_work.size(), m_lqPcm);
    m_encoded.clear();
    m_lqEncoder->encode(m_lqPcm.data(), m_lqPcm.size(), m_encoded);
    deliver(m_lq, m_encoded, connected, handOut);
}

// The order matters. The encoder's flush pads and emits its last block, and only then does the
// packetiser flush send the remainder as a shorter packet. Reversing it would leave the encoder's
// tail unsent.
void CaptureChain::finish(bool connected, const PacketHandler& handOut) {
    std::lock_guard lock(m_lock);
    if (!m_configured) return;
    if (m_hqEncoder) {
        m_encoded.clear();
        m_hqEncoder->flush(m_encoded);
        deliver(m_hq, m_encoded, connected, handOut);
        if (auto packet = m_hq.flush(connected)) handOut(*packet, m_hq.kind());
    }
    m_encoded.clear();
    m_lqEncoder->flush(m_encoded);
    deliver(m_lq, m_encoded, connected, handOut);
    if (auto packet = m_lq.flush(connected)) handOut(*packet, m_lq.kind());
}

qsizetype CaptureChain::pendingBytes(Packetiser::Kind kind) const {
    std::lock_guard lock(m_lock);
    return kind == Packetiser::Kind::HighQuality ? m_hq.pending() : m_lq.pending();
}

// The resampler is built even when the decoder fails, but configured() and read look only at the
// decoder. Clearing m_ready drops samples produced under the previous format.
bool PlaybackChain::configure(const WaveFormat& playbackFormat, QString* error) {
    std::lock_guard lock(m_lock);
    m_decoder = createDecoder(playbackFormat, error);
    // A talk's packets must play back to back: skipping the filter's zeros left each talk 2 to 3 ms short of
    // its packets' audio, and a talk started on one 40 ms packet ran dry just before the next arrived.
    m_resampler = std::make_unique<Resampler>(int(playbackFormat.samplesPerSec), kOutputRate, 3, false);
    m_ready.clear();
    m_readyPos = 0;
    return m_decoder != nullptr;
}

bool PlaybackChain::configured() const {
    std::lock_guard lock(m_lock);
    return m_decoder != nullptr;
}

// Keeps the decoder and resampler objects and clears only their buffered state.
void PlaybackChain::reset() {
    std::lock_guard lock(m_lock);
    if (m_decoder) m_decoder->reset();
    if (m_resampler) m_resampler->reset();
    m_ready.clear();
    m_readyPos = 0;
}

// The consumed prefix is erased before appending, so m_ready stays small. For example, 640 samples
// with 320 read shrink to 320 before new ones are added.
void PlaybackChain::decodeLocked(const QByteArray& encoded) {
    m_decoded.clear();
    m_decoder->decode(encoded.constData(), std::size_t(encoded.size()), m_decoded);
    if (m_readyPos > 0) {
        m_ready.erase(m_ready.begin(), m_ready.begin() + std::ptrdiff_t(m_readyPos));
        m_readyPos = 0;
    }
    m_resampler->process(m_decoded.data(), m_decoded.size(), m_ready);
}

// Keeps loading while fewer than n samples wait, stopping at the first empty result or when there
// is no loader. With n = 320, 100 ready and nothing received, it returns 100.
std::size_t PlaybackChain::read(std::int16_t* out, std::size_t n, const Loader& load) {
    std::lock_guard lock(m_lock);
    if (!m_decoder) return 0;
    while (m_ready.size() - m_readyPos < n) {
        const QByteArray more = load ? load() : QByteArray();
        if (more.isEmpty()) break;
        decodeLocked(more);
    }
    const std::size_t got = std::min(n, m_ready.size() - m_readyPos);
    std::copy_n(m_ready.begin() + std::ptrdiff_t(m_readyPos), got, out);
    m_readyPos += got;
    return got;
}

// Takes what read left unread together with the newly decoded samples, then empties the ready
// buffer.
void PlaybackChain::decodeAll(const QByteArray& encoded, Pcm& out) {
    std::lock_guard lock(m_lock);
    if (!m_decoder) return;
    decodeLocked(encoded);
    out.insert(out.end(), m_ready.begin() + std::ptrdiff_t(m_readyPos), m_ready.end());
    m_ready.clear();
    m_readyPos = 0;
}

} // namespace korvex::voice
