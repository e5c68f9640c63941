/*
 * Wraps LAME and libmpg123 as the MP3 voice encoder and decoder. Both factories first check the
 * WaveFormat for an MPEG sample rate and a minimum byte rate. The encoder factory then opens LAME
 * at a constant bit rate and falls back to an average rate, while the decoder factory makes an
 * mpg123 handle that mixes to mono. The encoder appends whatever bytes LAME returns on each call.
 * The decoder pushes each chunk into mpg123's feed mode, drains all the PCM that is ready and
 * reopens the feed after an error. Each object owns its library handle and frees it in its
 * destructor.
 */
#include "voice/Codecs.h"

#include <lame/lame.h>
#include <mpg123.h>
#include <mutex>

namespace korvex::voice {

namespace {

// MP3 is a byte stream (block align 1): LAME's output goes out as it comes and libmpg123 in feed mode finds
// the frames again, whatever the packet boundaries.
class Mp3Encoder : public VoiceEncoder {
public:
    Mp3Encoder(lame_global_flags* lame, int channels) : m_lame(lame), m_channels(channels) {}
    ~Mp3Encoder() override { lame_close(m_lame); }
    void encode(const std::int16_t* pcm, std::size_t samples, QByteArray& out) override {
        if (samples == 0) return;
        // LAME's worst-case output size is 1.25 times the sample count plus 7200 bytes; 320
        // samples need 400 + 7200 = 7600 bytes.
        m_buf.resize(samples * 5 / 4 + 7200);
        int n;
        if (m_channels == 2) {
            // A two-channel LAME gets the mono input copied into both halves of an interleaved
            // buffer.
            m_stereo.resize(samples * 2);
            for (std::size_t i = 0; i < samples; ++i)
                m_stereo[2 * i] = m_stereo[2 * i + 1] = pcm[i];
            n = lame_encode_buffer_interleaved(m_lame, m_stereo.data(), int(samples), m_buf.data(),
                                               int(m_buf.size()));
        } else {
            n = lame_encode_buffer(m_lame, pcm, nullptr, int(samples), m_buf.data(), int(m_buf.size()));
        }
        // A negative (error) or zero result appends nothing, so a call can return no bytes while
        // LAME holds samples for an incomplete frame.
        if (n > 0) out.append(reinterpret_cast<const char*>(m_buf.data()), n);
    }
    void flush(QByteArray& out) override {
        // 7200 bytes is the buffer size LAME asks for when flushing.
        m_buf.resize(7200);
        // The no-gap flush keeps the encoder usable for the next talk.
        const int n = lame_encode_flush_nogap(m_lame, m_buf.data(), int(m_buf.size()));
        if (n > 0) out.append(reinterpret_cast<const char*>(m_buf.data()), n);
    }

private:
    lame_global_flags* m_lame;
    int m_channels;
    std::vector<unsigned char> m_buf;
    std::vector<short> m_stereo;
};

void initMpg123() {
    // mpg123_init must run once before any handle exists; call_once also covers decoders created
    // on several threads at once.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

class Mp3Decoder : public VoiceDecoder {
public:
    // open() runs here so the handle is already in feed mode before the first decode.
    Mp3Decoder(mpg123_handle* mh, long rate) : m_mh(mh), m_rate(rate) { open(); }
    ~Mp3Decoder() override { mpg123_delete(m_mh); }
    void decode(const char* data, std::size_t size, Pcm& out) override {
        // An empty chunk skips the feed but still drains buffered PCM; a rejected feed reopens the
        // stream and drops this chunk.
        if (size > 0 && mpg123_feed(m_mh, reinterpret_cast<const unsigned char*>(data), size) != MPG123_OK) {
            reset();
            return;
        }
        unsigned char buf[8192];
        // The guard caps the drain at 100000 reads, so a handle that keeps reporting progress
        // cannot hang the caller.
        for (int guard = 0; guard < 100000; ++guard) {
            std::size_t done = 0;
            const int rc = mpg123_read(m_mh, buf, sizeof buf, &done);
            const auto* s = reinterpret_cast<const std::int16_t*>(buf);
            // done counts bytes, and the 16-bit output has two bytes per sample.
            out.insert(out.end(), s, s + done / 2);
            if (rc == MPG123_NEW_FORMAT || (rc == MPG123_OK && done > 0)) continue;
            // NEED_MORE means the fed bytes are used up; the next decode carries on from the same
            // stream state.
            if (rc == MPG123_NEED_MORE || rc == MPG123_DONE || rc == MPG123_OK) return;
            // A hard error: start over with the next bytes rather than stay stuck.
            reset();
            return;
        }
    }
    void reset() override {
        mpg123_close(m_mh);
        open();
    }

private:
    void open() {
        // Allowing only the format's rate, mono and signed 16-bit makes mpg123 deliver exactly
        // what Pcm holds, rather than switch to the stream's own format.
        mpg123_format_none(m_mh);
        mpg123_format(m_mh, m_rate, MPG123_MONO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(m_mh);
    }
    mpg123_handle* m_mh;
    long m_rate;
};

bool check(const WaveFormat& f, QString& error) {
    // The MPEG-1, 2 and 2.5 sample rates; an avgBytesPerSec of 1000 is 8 kbit/s.
    static const std::uint32_t rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    if (std::find(std::begin(rates), std::end(rates), f.samplesPerSec) == std::end(rates) ||
        f.avgBytesPerSec < 1000) {
        error = QStringLiteral("MP3 needs an MPEG sample rate and at least 8 kbit/s");
        return false;
    }
    return true;
}

} // namespace

namespace {

lame_global_flags* openLame(const WaveFormat& f, bool averageRate) {
    lame_global_flags* lame = lame_init();
    if (!lame) return nullptr;
    // For example, an avgBytesPerSec of 2500 gives 2500 * 8 / 1000 = 20 kbit/s.
    const int kbps = int(f.avgBytesPerSec * 8 / 1000);
    lame_set_num_channels(lame, f.channels);
    lame_set_in_samplerate(lame, int(f.samplesPerSec));
    lame_set_out_samplerate(lame, int(f.samplesPerSec));
    lame_set_mode(lame, f.channels == 2 ? JOINT_STEREO : MONO);
    if (averageRate) {
        lame_set_VBR(lame, vbr_abr);
        lame_set_VBR_mean_bitrate_kbps(lame, kbps);
    } else {
        lame_set_VBR(lame, vbr_off);
        lame_set_brate(lame, kbps);
    }
    lame_set_quality(lame, 7);
    lame_set_bWriteVbrTag(lame, 0);
    // At a constant rate LAME may round to a table bit rate; a mismatch counts as failure, so the
    // caller can retry with an average rate.
    if (lame_init_params(lame) < 0 || (!averageRate && lame_get_brate(lame) != kbps)) {
        lame_close(lame);
        return nullptr;
    }
    return lame;
}

} // namespace

std::unique_ptr<VoiceEncoder> makeMp3Encoder(const WaveFormat& f, QString& error) {
    if (!check(f, error)) return nullptr;
    // Constant bit rate where the MPEG table has the format's rate; otherwise (20 kbit/s is no rate of MPEG
    // 2.5) an average bit rate, so the stream's bytes per second still match the format's.
    lame_global_flags* lame = openLame(f, false);
    if (!lame) lame = openLame(f, true);
    if (!lame) {
        error = QStringLiteral("LAME refuses this format");
        return nullptr;
    }
    return std::make_unique<Mp3Encoder>(lame, f.channels);
}

std::unique_ptr<VoiceDecoder> makeMp3Decoder(const WaveFormat& f, QString& error) {
    if (!check(f, error)) return nullptr;
    initMpg123();
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) {
        error = QString::fromLatin1(mpg123_plain_strerror(err));
        return nullptr;
    }
    // MONO_MIX folds stereo streams into the single channel that open() allows; QUIET keeps the
    // library from printing messages.
    mpg123_param(mh, MPG123_FLAGS, MPG123_MONO_MIX | MPG123_QUIET, 0);
    return std::make_unique<Mp3Decoder>(mh, long(f.samplesPerSec));
}

} // namespace korvex::voice
