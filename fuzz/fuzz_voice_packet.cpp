#include "net/MediaPackets.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray frame(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto packet = korvex::net::parseVoicePacket(frame)) {
        if (packet->codec.size() > korvex::net::kVoiceCodecFieldSize) __builtin_trap();
        if (packet->audio.size() != frame.size() - korvex::net::kVoicePacketHeaderSize) __builtin_trap();
    }
    if (const auto hs = korvex::net::parseSoundHandshake(frame))
        if (hs->room.isEmpty()) __builtin_trap();
    return 0;
}
