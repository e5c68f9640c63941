#pragma once

#include <QByteArray>

namespace korvex::voice {

// The length in bytes of the MPEG audio layer III frame whose header starts at `at` (header, side
// information and its share of main data, padding included), or 0 when no layer III header is there.
int mp3FrameLength(const QByteArray& bytes, qsizetype at);
// How many bytes from the start are whole frames, header to header; 0 when the bytes do not start with one.
qsizetype wholeMp3FramesPrefix(const QByteArray& bytes);

} // namespace korvex::voice
