/*
 * Provides the picture sources for the cams: a Qt Multimedia camera, or a drawn test pattern that
 * needs no hardware. Both use the Camera interface: start with a wanted size, then grab the newest
 * picture on each tick, then stop. cameraDevices lists the choices, with the test pattern always
 * last. makeCamera turns a chosen name into a source and falls back to the test pattern when
 * forced by KORVEX_CAMERA=test or when no camera exists.
 */
#include "video/Camera.h"

#include "net/Clock.h"

#include <QCamera>
#include <QCameraDevice>
#include <QDateTime>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>
#include <cmath>

namespace korvex::video {

TestPatternCamera::TestPatternCamera(QString userName, QObject* parent)
    : Camera(parent), m_user(std::move(userName)) {}

bool TestPatternCamera::start(QSize size, QString*) {
    // An invalid size falls back to kDefaultPictureSize. Starting never fails, and the error text
    // is left untouched.
    m_size = size.isValid() ? size : kDefaultPictureSize;
    m_picture = QImage(m_size, QImage::Format_RGB32);
    m_active = true;
    return true;
}

QImage TestPatternCamera::grab() {
    // Before start, grab gives a null image.
    if (!m_active) return {};
    const qint64 now = net::Clock::currentMs();
    const int w = m_size.width(), h = m_size.height();
    QPainter p(&m_picture);
    // Colour bars that slide one bar width every two seconds, and a ball that circles: every picture differs.
    static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    const int barWidth = std::max(1, w / 7);
    // shift advances one pixel every 20 ms and wraps after seven bars. With w 320, the bar width
    // is 45 and the wrap is at 315.
    const int shift = int((now / 20) % (barWidth * 7));
    // Bars from -1 to 7 also cover the partly shown bars at both edges. With shift 100, bars start
    // at x = 10 and bar 0 takes colour (0+7-2+7)%7 = 5, red.
    for (int i = -1; i < 8; ++i)
        p.fillRect(i * barWidth + shift % barWidth, 0, barWidth, h * 2 / 3,
                   bars[(i + 7 - shift / barWidth % 7 + 7) % 7]);
    p.fillRect(0, h * 2 / 3, w, h - h * 2 / 3, QColor(16, 16, 32));
    // The ball goes around once every 4000 ms, on an ellipse of w/4 by h/6 around the middle of
    // the bar area.
    const double angle = double(now % 4000) / 4000.0 * 2 * M_PI;
    const int r = std::max(4, h / 10);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(w / 2 + int(std::cos(angle) * w / 4), h / 3 + int(std::sin(angle) * h / 6)), r, r);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(std::max(8, h / 12));
    p.setFont(font);
    const QString time = QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("HH:mm:ss.zzz"));
    p.drawText(QRect(4, h * 2 / 3, w - 8, h - h * 2 / 3), Qt::AlignLeft | Qt::AlignVCenter,
               m_user + QLatin1Char('\n') + time);
    p.end();
    // The same image buffer is painted over on every call.
    return m_picture;
}

namespace {

// A real camera through Qt Multimedia: the sink keeps the newest picture, a tick takes it.
class SystemCamera : public Camera {
public:
    SystemCamera(const QCameraDevice& device, QObject* parent = nullptr) : Camera(parent), m_device(device) {
        m_session.setVideoSink(&m_sink);
        // Only the newest frame is kept; frames between ticks are dropped.
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, this,
                         [this](const QVideoFrame& frame) { m_latest = frame; });
    }
    ~SystemCamera() override { stop(); }
    QString device() const override { return m_device.description(); }
    bool start(QSize size, QString* error) override {
        m_camera = std::make_unique<QCamera>(m_device);
        // The format closest to the wanted size.
        QCameraFormat best;
        qint64 bestDistance = -1;
        for (const QCameraFormat& f : m_device.videoFormats()) {
            const QSize s = f.resolution();
            const qint64 distance =
                std::abs(qint64(s.width()) * s.height() - qint64(size.width()) * size.height());
            if (bestDistance < 0 || distance < bestDistance) {
                best = f;
                bestDistance = distance;
            }
        }
        if (!best.isNull()) m_camera->setCameraFormat(best);
        m_session.setCamera(m_camera.get());
        m_size = size;
        m_camera->start();
        // A start error releases the camera at once, so active() reports false and grab gives
        // nothing.
        if (m_camera->error() != QCamera::NoError) {
            if (error) *error = m_camera->errorString();
            stop();
            return false;
        }
        return true;
    }
    void stop() override {
        if (!m_camera) return;
        m_camera->stop();
        m_session.setCamera(nullptr);
        m_camera.reset();
        // Dropping the last frame makes grab give a null image after stop.
        m_latest = {};
    }
    bool active() const override { return m_camera && m_camera->isActive(); }
    QImage grab() override {
        if (!m_latest.isValid()) return {};
        QImage picture = m_latest.toImage();
        // Pictures are scaled to fit inside the wanted size with their aspect kept: 352x288 for
        // 320x240 becomes about 293x240. An invalid size leaves frames as they came.
        if (picture.size() != m_size && m_size.isValid())
            picture = picture.scaled(m_size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return picture;
    }

private:
    QCameraDevice m_device;
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    QVideoFrame m_latest;
    QSize m_size = kDefaultPictureSize;
};

} // namespace

bool testPatternForced() {
    // Set to "test" in any case, it hides real cameras from both the list and makeCamera.
    return qEnvironmentVariable("KORVEX_CAMERA").compare(QLatin1String("test"), Qt::CaseInsensitive) == 0;
}

QStringList cameraDevices() {
    QStringList names;
    if (!testPatternForced())
        for (const QCameraDevice& d : QMediaDevices::videoInputs())
            names << d.description();
    names << kTestPatternDevice;
    return names;
}

std::unique_ptr<Camera> makeCamera(const QString& device, const QString& userName) {
    if (!testPatternForced() && device != kTestPatternDevice) {
        const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
        for (const QCameraDevice& d : inputs)
            if (device.isEmpty() || d.description() == device) return std::make_unique<SystemCamera>(d);
        // A device named in the settings that is gone: the first camera there is.
        if (!inputs.isEmpty()) return std::make_unique<SystemCamera>(inputs.front());
    }
    // Used when forced, when asked for by name, or when no camera is present.
    return std::make_unique<TestPatternCamera>(userName);
}

QList<QSize> pictureSizes() {
    return {{160, 120}, {320, 240}, {640, 480}};
}

} // namespace korvex::video
