#include "formats/SkinFile.h"

#include <cstdint>

// Short, long and lying files leave a usable skin; the image is only ever a whole BMP inside the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    korvex::formats::SkinSettings skin;
    korvex::formats::parseSkin(bytes, skin);
    if (!skin.listImage.isEmpty() &&
        (!skin.listImage.startsWith("BM") || skin.listImage.size() > bytes.size()))
        __builtin_trap();
    korvex::formats::SkinSettings again;
    korvex::formats::parseSkin(korvex::formats::serializeSkin(skin), again);
    if (again.formColor != skin.formColor || again.listImage != skin.listImage) __builtin_trap();
    return 0;
}
