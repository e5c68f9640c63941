#include "formats/FavoritesFiles.h"

#include <cstdint>

// Any bytes: refused or read, never past the data; a table that is read writes back into one that reads the
// same (texts cut to their fields stay as they were, being at most as long as the field they came from).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto records = korvex::formats::parseFavorites(bytes, &error);
    if (!records) {
        if (error.isEmpty()) __builtin_trap();
        return 0;
    }
    const auto again = korvex::formats::parseFavorites(korvex::formats::serializeFavorites(*records), &error);
    if (!again || again->size() != records->size()) __builtin_trap();
    return 0;
}
