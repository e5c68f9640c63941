// The media room window's side of a received video frame: the name at its end, then the picture, decoded
// as the cam windows show it. Damaged pictures must be refused, never read or written out of bounds.
#include "net/MediaPackets.h"
#include "video/JpegCodec.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray frame(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto parsed = korvex::net::parseVideoFrame(frame);
    if (!parsed) return 0;
    const QImage picture = korvex::video::decodeJpeg(parsed->jpeg);
    if (!picture.isNull() && (picture.width() > 4096 || picture.height() > 4096)) __builtin_trap();
    return 0;
}
