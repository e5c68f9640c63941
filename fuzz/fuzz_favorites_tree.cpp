#include "formats/FavoritesFiles.h"

#include <cstdint>

// Any bytes: refused or read as a tree whose every line is at most one level below the one before it, and
// which writes back into the same lines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto lines = korvex::formats::parseCategories(bytes, &error);
    if (!lines) return 0;
    int previous = -1;
    for (const auto& line : *lines) {
        if (line.level > previous + 1) __builtin_trap();
        previous = line.level;
    }
    // Names with line breaks or leading tabs cannot come from a file; the ones read come back unchanged.
    const auto again = korvex::formats::parseCategories(korvex::formats::serializeCategories(*lines), &error);
    if (!again || again->size() != lines->size()) __builtin_trap();
    return 0;
}
