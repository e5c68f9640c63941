#pragma once

#include <QByteArray>
#include <QImage>

namespace korvex::video {

// Cam pictures travel as baseline JPEG at quality 50: small enough for one picture per capture tick.
inline constexpr int kCamJpegQuality = 50;

// Baseline JPEG (4:2:0) of the picture; empty when it cannot be compressed (a null picture).
QByteArray encodeJpeg(const QImage& picture, int quality = kCamJpegQuality);
// The picture of a JPEG; a null image for bytes that are no JPEG (a damaged frame is dropped, not shown).
QImage decodeJpeg(const QByteArray& jpeg);

} // namespace korvex::video
