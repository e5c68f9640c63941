#pragma once

#include "voice/WaveFormat.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace korvex::voice {

// A RIFF/WAVE file of any format a codec format file names: "fmt " (the WAVEFORMATEX block as it stands),
// "fact" (sample frames; compressed formats only) and "data". Written with placeholder sizes that close()
// fills in, so a file cut short by a crash is still recognisable.
class WaveFileWriter {
public:
    ~WaveFileWriter();
    bool open(const QString& path, const WaveFormat& format, QString* error);
    void write(const QByteArray& encoded);
    // Sample frames the data holds (counted by the caller, who knows the codec's block size).
    void addSampleFrames(qint64 frames) { m_frames += frames; }
    bool close(QString* error);
    bool isOpen() const { return m_file.isOpen(); }
    qint64 dataBytes() const { return m_dataBytes; }

private:
    QFile m_file;
    qint64 m_dataBytes = 0;
    qint64 m_frames = 0;
    bool m_compressed = false;
};

struct WaveFileInfo {
    WaveFormat format;
    qint64 dataOffset = 0;
    qint64 dataBytes = 0;
    qint64 sampleFrames = 0; // from "fact", or derived from the data for PCM
    qint64 durationMs = 0;
};

// Reads the chunks of a wave file; refused (nullopt, reason in *error) for anything that is not RIFF/WAVE
// with a usable "fmt " and a "data" chunk inside the file. A data size past the end is cut to the file.
std::optional<WaveFileInfo> readWaveFileInfo(const QString& path, QString* error);
std::optional<WaveFileInfo> parseWaveFileInfo(const QByteArray& bytes, QString* error);

} // namespace korvex::voice
