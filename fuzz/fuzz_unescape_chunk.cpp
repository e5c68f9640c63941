#include "net/Command.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray decoded = korvex::net::unescapeChunk(bytes);
    if (decoded.size() > bytes.size()) __builtin_trap();
    // Any byte string survives escaping.
    const QByteArray escaped = korvex::net::escapeChunk(bytes);
    if (escaped.contains(korvex::net::kCmdStart) || escaped.contains(korvex::net::kFieldSep))
        __builtin_trap();
    if (korvex::net::unescapeChunk(escaped) != bytes) __builtin_trap();
    // The field escape is reversible for text that does not already hold an escape sequence; stripMarks
    // breaks the first one ("©®±µ"), the second ("§¤°¬") can be typed and then reads back as the reserved
    // byte.
    const QByteArray stripped = korvex::net::stripMarks(bytes);
    if (!stripped.contains("\xA7\xA4\xB0\xAC") && !stripped.contains("\xA9\xAE\xB1\xB5") &&
        korvex::net::unescapeField(korvex::net::escapeField(stripped)) != stripped)
        __builtin_trap();
    return 0;
}
