#include "video/JpegCodec.h"

#include <memory>
#include <turbojpeg.h>

namespace korvex::video {

namespace {

// One compressor and one decompressor per thread: creating them costs more than a small picture.
struct Handles {
    tjhandle compressor = tjInitCompress();
    tjhandle decompressor = tjInitDecompress();
    ~Handles() {
        if (compressor) tjDestroy(compressor);
        if (decompressor) tjDestroy(decompressor);
    }
};

Handles& handles() {
    thread_local Handles h;
    return h;
}

// After a failed call a TurboJPEG handle can refuse every later picture: a damaged frame from the network
// must not stop the cam windows for good, so the handle is replaced.
void renewDecompressor() {
    Handles& h = handles();
    if (h.decompressor) tjDestroy(h.decompressor);
    h.decompressor = tjInitDecompress();
}
void renewCompressor() {
    Handles& h = handles();
    if (h.compressor) tjDestroy(h.compressor);
    h.compressor = tjInitCompress();
}

// The largest picture a frame may claim: a 512 KiB frame cannot hold a sensible picture bigger than this,
// and a forged header must not make the decoder allocate gigabytes.
constexpr int kMaxSide = 4096;

} // namespace

QByteArray encodeJpeg(const QImage& picture, int quality) {
    if (picture.isNull() || !handles().compressor) return {};
    // RGB32 is B, G, R, X in memory on little-endian machines, which TurboJPEG reads as BGRX.
    const QImage rgb = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                           ? picture
                           : picture.convertToFormat(QImage::Format_RGB32);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int pixelFormat = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TJPF_BGRX : TJPF_XRGB;
    if (tjCompress2(handles().compressor, rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(),
                    pixelFormat, &out, &size, TJSAMP_420, quality, TJFLAG_FASTDCT) != 0) {
        tjFree(out);
        renewCompressor();
        return {};
    }
    QByteArray jpeg(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    return jpeg;
}

QImage decodeJpeg(const QByteArray& jpeg) {
    tjhandle d = handles().decompressor;
    if (!d || jpeg.size() < 4) return {};
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
    if (tjDecompressHeader3(d, bytes, static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                            &colourspace) != 0) {
        renewDecompressor();
        return {};
    }
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return {};
    QImage picture(width, height, QImage::Format_RGB32);
    if (picture.isNull()) return {};
    const int pixelFormat = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TJPF_BGRX : TJPF_XRGB;
    if (tjDecompress2(d, bytes, static_cast<unsigned long>(jpeg.size()), picture.bits(), width,
                      int(picture.bytesPerLine()), height, pixelFormat, TJFLAG_FASTDCT) != 0) {
        // A picture cut short still decodes in part (a warning); a fatal error leaves nothing to show.
        const bool fatal = tjGetErrorCode(d) == TJERR_FATAL;
        renewDecompressor();
        if (fatal) return {};
    }
    return picture;
}

} // namespace korvex::video
