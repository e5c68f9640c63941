#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <memory>

namespace korvex::video {

// The device name of the drawn test picture, listed with the real cameras.
inline const QString kTestPatternDevice = QStringLiteral("Test pattern");

// A camera as publishing needs it: started with a picture size, asked for one picture per capture tick,
// stopped (which releases the device).
class Camera : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Camera() override = default;

    virtual QString device() const = 0;
    // False with the reason when the device cannot be opened.
    virtual bool start(QSize size, QString* error) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
    // The newest picture; null while none has arrived yet.
    virtual QImage grab() = 0;
};

// Draws a moving pattern with the time and the user's name: publishing works without a camera (tests, demo).
class TestPatternCamera : public Camera {
    Q_OBJECT
public:
    explicit TestPatternCamera(QString userName, QObject* parent = nullptr);
    QString device() const override { return kTestPatternDevice; }
    bool start(QSize size, QString* error) override;
    void stop() override { m_active = false; }
    bool active() const override { return m_active; }
    QImage grab() override;

private:
    QString m_user;
    QSize m_size{320, 240};
    QImage m_picture;
    bool m_active = false;
};

// The test pattern is used when the environment says so (KORVEX_CAMERA=test), for that device name, and
// when the system has no camera.
bool testPatternForced();
// The system's cameras by description, the test pattern last; only the test pattern when it is forced.
QStringList cameraDevices();
// The camera for a device name; the first real camera for an empty name, or the test pattern.
std::unique_ptr<Camera> makeCamera(const QString& device, const QString& userName);

// Picture sizes offered in the settings.
QList<QSize> pictureSizes();
inline constexpr QSize kDefaultPictureSize{320, 240};

} // namespace korvex::video
