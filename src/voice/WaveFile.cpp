#include "voice/WaveFile.h"

#include <QtEndian>
#include <functional>

namespace korvex::voice {

namespace {

void put32(QByteArray& b, std::uint32_t v) {
    uchar raw[4];
    qToLittleEndian<quint32>(v, raw);
    b.append(reinterpret_cast<const char*>(raw), 4);
}
std::uint32_t u32(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
}
std::uint16_t u16(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData()) + at);
}
bool fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

// Size fields a writer leaves until close(): the largest values, so a reader that cuts a data size to the
// file still finds everything written before a crash.
constexpr std::uint32_t kOpenSize = 0xFFFFFFFFu;

// Where the sizes sit in what open() writes: "RIFF" size "WAVE" | "fmt " size block [pad] |
// ["fact" 4 frames] | "data" size.
struct Layout {
    qint64 factAt = -1; // offset of the frame count, -1 without "fact"
    qint64 dataSizeAt = 0;
};

} // namespace

WaveFileWriter::~WaveFileWriter() {
    if (m_file.isOpen()) close(nullptr);
}

bool WaveFileWriter::open(const QString& path, const WaveFormat& format, QString* error) {
    if (m_file.isOpen()) close(nullptr);
    m_dataBytes = 0;
    m_frames = 0;
    m_compressed = format.formatTag != kWaveFormatPcm;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(error, QStringLiteral("cannot create %1: %2").arg(path, m_file.errorString()));

    const QByteArray block = serializeWaveFormat(format);
    QByteArray head;
    head.append("RIFF");
    put32(head, kOpenSize);
    head.append("WAVE");
    head.append("fmt ");
    put32(head, std::uint32_t(block.size()));
    head.append(block);
    if (block.size() % 2) head.append('\0');
    if (m_compressed) {
        head.append("fact");
        put32(head, 4);
        put32(head, kOpenSize);
    }
    head.append("data");
    put32(head, kOpenSize);
    if (m_file.write(head) != head.size()) {
        const QString why = m_file.errorString();
        m_file.close();
        return fail(error, QStringLiteral("cannot write %1: %2").arg(path, why));
    }
    return true;
}

void WaveFileWriter::write(const QByteArray& encoded) {
    if (!m_file.isOpen() || encoded.isEmpty()) return;
    const qint64 n = m_file.write(encoded);
    if (n > 0) m_dataBytes += n;
}

bool WaveFileWriter::close(QString* error) {
    if (!m_file.isOpen()) return true;
    // RIFF chunks are word aligned: an odd data chunk is followed by a pad byte its size does not count.
    bool ok = true;
    if (m_dataBytes % 2) ok = m_file.write("\0", 1) == 1;
    const qint64 end = m_file.pos();
    const qint64 dataSizeAt = end - (m_dataBytes % 2) - m_dataBytes - 4;
    auto patch = [&](qint64 at, qint64 value) {
        QByteArray b;
        put32(b, std::uint32_t(std::min<qint64>(value, kOpenSize)));
        ok = ok && m_file.seek(at) && m_file.write(b) == 4;
    };
    patch(4, end - 8);
    patch(dataSizeAt, m_dataBytes);
    if (m_compressed) patch(dataSizeAt - 8, m_frames);
    const QString why = m_file.errorString();
    m_file.close();
    if (!ok) return fail(error, QStringLiteral("cannot finish %1: %2").arg(m_file.fileName(), why));
    return true;
}

namespace {

// Reads `n` bytes at `offset` of the input; fewer at its end.
using ReadAt = std::function<QByteArray(qint64 offset, qint64 n)>;

std::optional<WaveFileInfo> parseChunks(const ReadAt& read, qint64 size, QString* error) {
    const QByteArray riff = read(0, 12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE") {
        fail(error, QStringLiteral("not a RIFF/WAVE file"));
        return std::nullopt;
    }
    WaveFileInfo info;
    bool haveFormat = false, haveData = false, haveFact = false;
    qint64 at = 12;
    // Every chunk moves on by at least its 8-byte header, so the walk ends at the end of the input.
    while (at + 8 <= size && !(haveFormat && haveData)) {
        const QByteArray head = read(at, 8);
        if (head.size() < 8) break;
        const QByteArray id = head.left(4);
        const qint64 chunkSize = u32(head, 4);
        const qint64 body = at + 8;
        const qint64 available = std::min(chunkSize, size - body);
        if (id == "fmt " && !haveFormat) {
            // 16 bytes is the PCM form without the extra-size word; otherwise the extra bytes must be there.
            if (chunkSize < 16 || available < 16) {
                fail(error, QStringLiteral("the \"fmt \" chunk is too short"));
                return std::nullopt;
            }
            QByteArray block = read(body, std::min<qint64>(available, kMaxFormatFileSize + 2));
            if (block.size() < 18) {
                block = block.left(16);
                block.append(2, '\0');
            } else {
                const qsizetype extra = u16(block, 16);
                if (kWaveFormatHeaderSize + extra > block.size()) {
                    fail(error, QStringLiteral("the format's extra bytes run past its chunk"));
                    return std::nullopt;
                }
                block.truncate(kWaveFormatHeaderSize + extra);
            }
            QString why;
            const auto format = parseWaveFormat(block, &why);
            if (!format) {
                fail(error, QStringLiteral("unusable format: %1").arg(why));
                return std::nullopt;
            }
            info.format = *format;
            haveFormat = true;
        } else if (id == "fact" && !haveFact && available >= 4) {
            info.sampleFrames = u32(read(body, 4), 0);
            haveFact = true;
        } else if (id == "data" && !haveData) {
            info.dataOffset = body;
            info.dataBytes = std::max<qint64>(available, 0);
            haveData = true;
        }
        at = body + chunkSize + (chunkSize % 2);
    }
    if (!haveFormat) {
        fail(error, QStringLiteral("no \"fmt \" chunk"));
        return std::nullopt;
    }
    if (!haveData) {
        fail(error, QStringLiteral("no \"data\" chunk"));
        return std::nullopt;
    }
    const WaveFormat& f = info.format;
    if (f.formatTag == kWaveFormatPcm) {
        info.sampleFrames = info.dataBytes / f.blockAlign;
    } else if (!haveFact || info.sampleFrames == 0xFFFFFFFFu) {
        // Without a frame count, the data at the format's byte rate (a recording cut short is still timed).
        const qint64 avg = f.avgBytesPerSec;
        info.sampleFrames =
            info.dataBytes / avg * f.samplesPerSec + info.dataBytes % avg * f.samplesPerSec / avg;
    }
    info.durationMs = info.sampleFrames * 1000 / f.samplesPerSec;
    return info;
}

} // namespace

std::optional<WaveFileInfo> parseWaveFileInfo(const QByteArray& bytes, QString* error) {
    return parseChunks(
        [&bytes](qint64 offset, qint64 n) { return bytes.mid(qsizetype(offset), qsizetype(n)); },
        bytes.size(), error);
}

std::optional<WaveFileInfo> readWaveFileInfo(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    return parseChunks(
        [&file](qint64 offset, qint64 n) { return file.seek(offset) ? file.read(n) : QByteArray(); },
        file.size(), error);
}

} // namespace korvex::voice
