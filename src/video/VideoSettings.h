#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvex::video {

// The capture speeds offered, in pictures per second, as written to "Data/vspeed.dat".
QStringList captureSpeeds();
inline constexpr int kDefaultCaptureIntervalMs = 1000;
inline constexpr double kMinCaptureSpeed = 0.125, kMaxCaptureSpeed = 15;

// The capture interval for "Data/vspeed.dat" below the program folder: the whole part of 1000 / speed
// milliseconds when its first line is a number above 0 (held to the speeds offered), otherwise 1000 ms.
int captureIntervalMs(const QString& appDir);
int captureIntervalFor(double speed);
// The first line of the file, or nullopt when there is none.
std::optional<QByteArray> storedSpeed(const QString& appDir);
bool storeSpeed(const QString& appDir, const QByteArray& speed);

// The chosen camera, as "Data/cam.cfg" keeps it: lines of key=value. "VCapSource=" names the device;
// "VCapModeWidth=" and "VCapModeHeight=" the picture size; the switches this program never uses are
// written off.
struct CameraConfig {
    QString device; // empty: the first camera there is
    QSize size;     // invalid: the default size

    static std::optional<CameraConfig> load(const QString& appDir);
    bool save(const QString& appDir) const;
    // A camera that cannot be initialised loses its file, so the next start uses the defaults.
    static void remove(const QString& appDir);
};

} // namespace korvex::video
