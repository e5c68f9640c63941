#pragma once

#include <QByteArray>
#include <QImage>

namespace korvex::rooms {

// Drawings travel escaped in one field; above this size (of the escaped bytes) they are neither sent nor
// shown. A 400 x 120 drawing of a few colours is 2-6 KB, so this leaves room for large windows and many
// colours while keeping one picture from filling everybody's chat with a megabyte.
inline constexpr int kMaxPictureBytes = 256 * 1024;

// The image as a GIF89a with the colour of its top-left pixel (the surface's background) marked
// transparent. Colours are reduced by Qt to at most 256; paletteShift rotates the order of the colour table
// (the same picture then has different bytes). Empty when giflib fails.
QByteArray encodeGif(const QImage& image, int paletteShift = 0);

// Whether bytes hold either four-byte sequence the field escape of the wire writes for 0x9A and 0x9C: such a
// picture would come out of the receiver's unescape changed.
bool hasEscapeCollision(const QByteArray& bytes);

// What a drawing becomes on the wire: the GIF, re-encoded with another palette order while it holds an
// escape sequence, then field-escaped. Empty when no order avoids the sequences.
QByteArray encodePaintPicture(const QImage& image);

// A picture from the wire (already unescaped), decoded in memory: a null image when the bytes are no picture.
QImage decodePicture(const QByteArray& bytes);

} // namespace korvex::rooms
