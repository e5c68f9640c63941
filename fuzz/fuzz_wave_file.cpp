// A wave file from anywhere (a downloaded voicemail, a file on disk): its chunks are read and its data decoded
// with the codec its format names. Neither may crash, read outside the bytes or claim data past their end.
#include "voice/Codec.h"
#include "voice/WaveFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvex::voice;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString why;
    const auto info = parseWaveFileInfo(bytes, &why);
    if (!info) {
        if (why.isEmpty()) __builtin_trap();
        return 0;
    }
    if (info->dataOffset < 12 || info->dataBytes < 0 || info->dataOffset + info->dataBytes > bytes.size() ||
        info->durationMs < 0 || info->sampleFrames < 0)
        __builtin_trap();
    auto decoder = createDecoder(info->format, nullptr);
    if (!decoder) return 0;
    Pcm out;
    const QByteArray audio = bytes.mid(qsizetype(info->dataOffset), qsizetype(info->dataBytes));
    decoder->decode(audio.constData(), std::size_t(audio.size()), out);
    return 0;
}
