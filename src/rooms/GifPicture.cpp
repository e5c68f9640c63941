/*
 * Turns a drawing into GIF bytes that survive the wire's field escape, and decodes received
 * pictures. encodeGif reduces the image to an indexed palette with Qt, writes it through giflib
 * into an in-memory QByteArray, and marks the colour of the top-left pixel transparent.
 * encodePaintPicture retries with rotated palette orders until the bytes hold neither escape
 * sequence, then escapes them. decodePicture checks the declared size before decoding anything.
 */
#include "rooms/GifPicture.h"

#include "net/Command.h"

#include <QBuffer>
#include <QImageReader>
#include <gif_lib.h>
#include <memory>
#include <vector>

namespace korvex::rooms {

namespace {

int writeToBuffer(GifFileType* gif, const GifByteType* bytes, int length) {
    // This is giflib's output callback. UserData is the QByteArray given to EGifOpen, and
    // returning the full length reports every byte as written.
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
    return length;
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        // The deleter closes the file on each early return, and the error code is dropped there.
        EGifCloseFile(gif, &error);
    }
};

struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

} // namespace

QByteArray encodeGif(const QImage& source, int paletteShift) {
    if (source.isNull()) return {};
    // Qt's colour reduction gives the palette; without dithering a drawing's flat strokes stay flat.
    const QImage indexed = source.convertToFormat(
        QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither | Qt::ThresholdAlphaDither);
    const QList<QRgb> colours = indexed.colorTable();
    if (colours.isEmpty()) return {};
    const int count = int(colours.size());
    // Example: 5 colours need an 8-entry table, and a single colour still gets the minimum of 2.
    int tableSize = 2; // a GIF colour table has 2^n entries
    while (tableSize < count)
        tableSize *= 2;
    // The shift is brought into the range 0 to count - 1, even when negative. Example: with count
    // 5 and shift -1 the shift is 4, so palette index 0 goes to slot 4 and index 1 to slot 0.
    const int shift = ((paletteShift % count) + count) % count;
    auto slotOf = [&](int index) { return (index + shift) % count; };

    std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(tableSize, nullptr));
    if (!map) return {};
    // Slots beyond the real colours are filled with black so that the table holds no uninitialised
    // entries.
    for (int i = 0; i < tableSize; ++i)
        map->Colors[i] = GifColorType{0, 0, 0};
    for (int i = 0; i < count; ++i) {
        const QRgb c = colours[i];
        map->Colors[slotOf(i)] =
            GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }

    QByteArray out;
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&out, writeToBuffer, &error));
    if (!gif) return {};
    // Requests the GIF89a header, which the graphics control extension below needs.
    EGifSetGifVersion(gif.get(), true);
    if (EGifPutScreenDesc(gif.get(), indexed.width(), indexed.height(), 8, 0, map.get()) == GIF_ERROR)
        return {};
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    // The transparent index passes through slotOf, like the pixel data, so it still names the
    // top-left pixel's colour after the rotation.
    control.TransparentColor = slotOf(indexed.pixelIndex(0, 0));
    GifByteType extension[4];
    const size_t extensionLength = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, int(extensionLength), extension) == GIF_ERROR)
        return {};
    // false asks for no interlacing, and nullptr means the global colour table is used.
    if (EGifPutImageDesc(gif.get(), 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_ERROR)
        return {};
    std::vector<GifPixelType> line(size_t(indexed.width()));
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* row = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x)
            line[size_t(x)] = GifPixelType(slotOf(row[x]));
        if (EGifPutLine(gif.get(), line.data(), indexed.width()) == GIF_ERROR) return {};
    }
    // Released first so the deleter does not close the file a second time. The close writes the
    // rest of the file into out, and its error is checked.
    GifFileType* raw = gif.release();
    if (EGifCloseFile(raw, &error) == GIF_ERROR) return {};
    return out;
}

bool hasEscapeCollision(const QByteArray& bytes) {
    return bytes.contains("\xA9\xAE\xB1\xB5") || bytes.contains("\xA7\xA4\xB0\xAC");
}

QByteArray encodePaintPicture(const QImage& image) {
    // Each palette order changes the LZW codes, so a collision rarely survives more than one other order.
    for (int shift = 0; shift < 16; ++shift) {
        const QByteArray gif = encodeGif(image, shift);
        if (gif.isEmpty()) return {};
        // Shifts repeat modulo the colour count: a two-colour drawing has only two distinct
        // orders, so the remaining tries give the same bytes again.
        if (!hasEscapeCollision(gif)) return net::escapeField(gif);
    }
    return {};
}

QImage decodePicture(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is judged from the bytes because the buffer has no file name to go by.
    reader.setDecideFormatFromContent(true);
    // A hostile header may claim a huge canvas: nothing larger than a screen is decoded.
    const QSize size = reader.size();
    // size() reads only the header, and an unreadable header gives an invalid size that is refused
    // as well. Example: a declared size of 5000 x 10 is refused without decoding.
    if (!size.isValid() || size.width() > 4096 || size.height() > 4096) return {};
    return reader.read();
}

} // namespace korvex::rooms
