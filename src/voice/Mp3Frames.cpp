#include "voice/Mp3Frames.h"

#include <cstdint>

namespace korvex::voice {

int mp3FrameLength(const QByteArray& bytes, qsizetype at) {
    if (at < 0 || at + 4 > bytes.size()) return 0;
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.constData() + at);
    // 11 sync bits, then the version (3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5, 1 reserved) and the layer (1: III).
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0 || ((b[1] >> 1) & 3) != 1) return 0;
    const int version = (b[1] >> 3) & 3;
    if (version == 1) return 0;
    static const int kbpsMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kbpsMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int rates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const int kbps = (version == 3 ? kbpsMpeg1 : kbpsMpeg2)[b[2] >> 4];
    const int rateIndex = (b[2] >> 2) & 3;
    if (kbps == 0 || rateIndex == 3) return 0;
    // 1,152 samples a frame for MPEG-1, 576 for MPEG-2 and 2.5: 144 or 72 bytes per kbit/s and Hz.
    const int perFrame = version == 3 ? 144 : 72;
    return perFrame * kbps * 1000 / rates[version][rateIndex] + ((b[2] >> 1) & 1);
}

qsizetype wholeMp3FramesPrefix(const QByteArray& bytes) {
    qsizetype at = 0;
    for (;;) {
        const int n = mp3FrameLength(bytes, at);
        if (n == 0 || at + n > bytes.size()) return at;
        at += n;
    }
}

} // namespace korvex::voice
