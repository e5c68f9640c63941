// Pictures from other users as the room window takes them: arbitrary bytes unescaped and decoded in memory;
// whatever decodes is encoded again as a drawing would be. Nothing may crash, hang or allocate without bound.
#include "net/Command.h"
#include "rooms/GifPicture.h"

#include <QGuiApplication>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_paint_picture";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    Q_UNUSED(app)
    const QByteArray field(reinterpret_cast<const char*>(data), qsizetype(size));
    const QImage image = korvex::rooms::decodePicture(korvex::net::unescapeField(field));
    if (!image.isNull() && image.width() * image.height() <= 200 * 200) korvex::rooms::encodePaintPicture(image);
    return 0;
}
