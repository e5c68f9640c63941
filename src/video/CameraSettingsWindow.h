#pragma once

#include "video/VideoSettings.h"

#include <QDialog>
#include <QWidget>
#include <functional>

class QComboBox;
class QPushButton;

namespace korvex::video {

// "Video configuration": the camera and its picture size. OK hands back the choice; Cancel changes nothing.
class VideoSourceDialog : public QDialog {
    Q_OBJECT
public:
    VideoSourceDialog(const QStringList& devices, const CameraConfig& current, QWidget* parent = nullptr);
    CameraConfig chosen() const;

    QComboBox* deviceBox = nullptr;
    QComboBox* sizeBox = nullptr;
};

// "Camera Configuration", opened by the media room window's "Video" button: the capture speed, the camera
// ("Set Camera"), and "Close Camera" to release it.
class CameraSettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit CameraSettingsWindow(QString appDir, QWidget* parent = nullptr);

    // Selects the stored speed; without one that is offered, the speed captured at ("1" without a file).
    void loadSpeed();
    // A speed chosen from the list: stored, and the room window's capture interval follows.
    void chooseSpeed(const QString& speed);
    // "Set Camera": the video configuration dialog; on OK the choice is saved and applied.
    void setCamera();

    // The room window's side; tests replace askSource to answer the dialog.
    std::function<void(int intervalMs)> intervalChanged;
    std::function<void(const CameraConfig&)> cameraChanged;
    std::function<void()> closeCamera;
    std::function<std::optional<CameraConfig>(const QStringList& devices, const CameraConfig& current)>
        askSource;

    QComboBox* speedBox = nullptr;
    QPushButton* setCameraButton = nullptr;
    QPushButton* closeCameraButton = nullptr;
    QPushButton* closeButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_appDir;
};

} // namespace korvex::video
