/*
 * Reads and writes two small files in the program folder's Data directory. One is the capture
 * speed: its first line gives pictures per second and is turned into a capture interval in
 * milliseconds. The other is the camera choice, kept as key=value lines. Any failure on the speed
 * side falls back to the default interval. The camera file is read leniently, and only an
 * unreadable file gives nullopt.
 */
#include "video/VideoSettings.h"

#include "formats/LineFile.h"
#include "platform/AppPaths.h"

#include <QFile>
#include <algorithm>

namespace korvex::video {

namespace {

QString speedPath(const QString& appDir) {
    return platform::AppPaths::pathIn(appDir, QStringLiteral("Data/vspeed.dat"));
}
QString configPath(const QString& appDir) {
    return platform::AppPaths::pathIn(appDir, QStringLiteral("Data/cam.cfg"));
}

} // namespace

// Eighteen entries in rising order: the three fractions, then 1 to 15.
QStringList captureSpeeds() {
    QStringList speeds{QStringLiteral("0.125"), QStringLiteral("0.25"), QStringLiteral("0.5")};
    for (int i = 1; i <= 15; ++i)
        speeds << QString::number(i);
    return speeds;
}

// The int conversion truncates. 0.125 gives 8000 ms, and 15 gives 66 ms (1000 / 15 = 66.67). A
// zero or negative speed gives the default.
int captureIntervalFor(double speed) {
    return speed > 0 ? int(1000.0 / speed) : kDefaultCaptureIntervalMs;
}

std::optional<QByteArray> storedSpeed(const QString& appDir) {
    const auto lines = formats::readLines(speedPath(appDir));
    if (!lines || lines->isEmpty()) return std::nullopt;
    return lines->front().trimmed();
}

int captureIntervalMs(const QString& appDir) {
    const auto speed = storedSpeed(appDir);
    if (!speed) return kDefaultCaptureIntervalMs;
    bool ok = false;
    const double value = speed->toDouble(&ok);
    // Written as !(value > 0) so that a NaN also falls back to the default.
    if (!ok || !(value > 0)) return kDefaultCaptureIntervalMs;
    // A hand-edited file cannot make the capture run faster or slower than the speeds offered.
    return captureIntervalFor(std::clamp(value, kMinCaptureSpeed, kMaxCaptureSpeed));
}

bool storeSpeed(const QString& appDir, const QByteArray& speed) {
    return formats::writeLines(speedPath(appDir), {speed});
}

std::optional<CameraConfig> CameraConfig::load(const QString& appDir) {
    const auto lines = formats::readLines(configPath(appDir));
    if (!lines) return std::nullopt;
    CameraConfig config;
    int width = 0, height = 0;
    for (const QByteArray& line : *lines) {
        // Splits at the first '=', so a value may itself contain '='. Lines without one are
        // skipped, and a repeated key keeps its last value.
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "VCapSource")
            config.device = QString::fromLocal8Bit(value);
        else if (key == "VCapModeWidth")
            width = value.toInt();
        else if (key == "VCapModeHeight")
            height = value.toInt();
    }
    // A missing, zero or out-of-range dimension leaves size invalid instead of half set.
    if (width > 0 && height > 0 && width <= 4096 && height <= 4096) config.size = QSize(width, height);
    return config;
}

bool CameraConfig::save(const QString& appDir) const {
    QList<QByteArray> lines{"VCapSource=" + device.toLocal8Bit(),
                            "ACapSource=", "VComp=", "AComp=", "VCompState="};
    // The size lines are written only for a valid size, so load gives such a config back with an
    // invalid size.
    if (size.isValid())
        lines << "VCapModeWidth=" + QByteArray::number(size.width())
              << "VCapModeHeight=" + QByteArray::number(size.height());
    lines << "WantAudio=0"
          << "WantDVAudio=0"
          << "WantAudioPreview=0"
          << "UseTempFile=0"
          << "DoPreallocFile=0";
    return formats::writeLines(configPath(appDir), lines);
}

void CameraConfig::remove(const QString& appDir) {
    QFile::remove(configPath(appDir));
}

} // namespace korvex::video
