/*
 * Maps a WaveFormat's format tag to the matching codec factory for encoding and for decoding, with
 * five tags on each side. An unknown tag gets a reason naming the tag. A factory that rejects the
 * format's values writes its own reason.
 */
#include "voice/Codec.h"
#include "voice/Codecs.h"

namespace korvex::voice {

std::unique_ptr<VoiceEncoder> createEncoder(const WaveFormat& format, QString* error) {
    QString why;
    std::unique_ptr<VoiceEncoder> enc;
    switch (format.formatTag) {
    case kWaveFormatPcm:
        enc = makePcmEncoder(format, why);
        break;
    case kWaveFormatGsm610:
        enc = makeGsmEncoder(format, why);
        break;
    case kWaveFormatSpeex:
        enc = makeSpeexEncoder(format, why);
        break;
    case kWaveFormatMpegLayer3:
        enc = makeMp3Encoder(format, why);
        break;
    case kWaveFormatOpus:
        enc = makeOpusEncoder(format, why);
        break;
    default:
        // The tag is shown as four hex digits, so tag 7 reads "no codec for format tag 0x0007".
        why = QStringLiteral("no codec for format tag 0x%1").arg(format.formatTag, 4, 16, QLatin1Char('0'));
    }
    // *error is written only when no encoder came back and a pointer was given. On success it
    // keeps whatever it held before.
    if (!enc && error) *error = why;
    return enc;
}

std::unique_ptr<VoiceDecoder> createDecoder(const WaveFormat& format, QString* error) {
    QString why;
    std::unique_ptr<VoiceDecoder> dec;
    switch (format.formatTag) {
    case kWaveFormatPcm:
        dec = makePcmDecoder(format, why);
        break;
    case kWaveFormatGsm610:
        dec = makeGsmDecoder(format, why);
        break;
    case kWaveFormatSpeex:
        dec = makeSpeexDecoder(format, why);
        break;
    case kWaveFormatMpegLayer3:
        dec = makeMp3Decoder(format, why);
        break;
    case kWaveFormatOpus:
        dec = makeOpusDecoder(format, why);
        break;
    default:
        why = QStringLiteral("no codec for format tag 0x%1").arg(format.formatTag, 4, 16, QLatin1Char('0'));
    }
    // Same rule as for encoders: the reason reaches the caller only on failure.
    if (!dec && error) *error = why;
    return dec;
}

} // namespace korvex::voice
