/*
 * Builds the two camera settings windows. The source dialog fills a device list and a size list
 * from the current configuration and hands the pick back through chosen(). The settings window
 * offers capture speeds, stores a chosen speed in the app directory and reports its interval
 * through intervalChanged. "Set Camera" runs askSource, which by default is the dialog; on OK it
 * saves the choice and then calls cameraChanged. Every callback is checked before it is called, so
 * an unset one does nothing.
 */
#include "video/CameraSettingsWindow.h"

#include "video/Camera.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace korvex::video {

namespace {

QString sizeText(QSize s) {
    return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
}

} // namespace

VideoSourceDialog::VideoSourceDialog(const QStringList& devices, const CameraConfig& current, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Video configuration"));
    auto* group = new QGroupBox(QStringLiteral(" Capture Source"), this);
    auto* form = new QFormLayout(group);
    deviceBox = new QComboBox(group);
    deviceBox->setObjectName(QStringLiteral("cbVSources"));
    deviceBox->addItems(devices);
    // findText gives -1 when the saved device is no longer listed; index 0 then selects the first
    // device offered.
    const int at = deviceBox->findText(current.device);
    deviceBox->setCurrentIndex(at >= 0 ? at : 0);
    form->addRow(QStringLiteral("Video"), deviceBox);
    sizeBox = new QComboBox(group);
    for (QSize s : pictureSizes())
        sizeBox->addItem(sizeText(s), s);
    // Each size is kept as item data so that chosen() reads back the QSize rather than parsing the
    // text. An invalid saved size selects the default size instead.
    const int sizeAt = sizeBox->findData(current.size.isValid() ? current.size : kDefaultPictureSize);
    sizeBox->setCurrentIndex(sizeAt >= 0 ? sizeAt : 0);
    form->addRow(QStringLiteral("Size"), sizeBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

CameraConfig VideoSourceDialog::chosen() const {
    return CameraConfig{deviceBox->currentText(), sizeBox->currentData().toSize()};
}

CameraSettingsWindow::CameraSettingsWindow(QString appDir, QWidget* parent)
    : QWidget(parent, Qt::Window), m_appDir(std::move(appDir)) {
    setWindowTitle(QStringLiteral("Camera Configuration"));
    // Closing deletes the window; openSettings builds a new one on the next open because its
    // pointer is null by then.
    setAttribute(Qt::WA_DeleteOnClose);
    speedBox = new QComboBox(this);
    speedBox->setObjectName(QStringLiteral("SBox"));
    speedBox->addItems(captureSpeeds());
    setCameraButton = new QPushButton(QStringLiteral("Set Camera"), this);
    closeCameraButton = new QPushButton(QStringLiteral("Close Camera"), this);
    closeButton = new QPushButton(QStringLiteral("Close"), this);

    auto* speedRow = new QHBoxLayout;
    speedRow->addWidget(new QLabel(QStringLiteral("Capture\nspeed"), this));
    speedRow->addWidget(speedBox);
    speedRow->addWidget(new QLabel(QStringLiteral("fps"), this));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(setCameraButton);
    buttons->addWidget(closeCameraButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(speedRow);
    layout->addLayout(buttons);

    // activated fires only on a user's choice, not on setCurrentIndex. As a result, loadSpeed
    // never stores a speed or reports an interval.
    connect(speedBox, &QComboBox::activated, this,
            [this](int index) { chooseSpeed(speedBox->itemText(index)); });
    connect(setCameraButton, &QPushButton::clicked, this, &CameraSettingsWindow::setCamera);
    connect(closeCameraButton, &QPushButton::clicked, this, [this] {
        if (closeCamera) closeCamera();
    });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    // Cancel gives nullopt, which makes setCamera leave the saved configuration untouched.
    askSource = [this](const QStringList& devices,
                       const CameraConfig& current) -> std::optional<CameraConfig> {
        VideoSourceDialog dialog(devices, current, this);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.chosen();
    };
    loadSpeed();
}

// Reloaded on each show so that a window hidden and shown again matches the stored speed.
void CameraSettingsWindow::showEvent(QShowEvent* event) {
    loadSpeed();
    QWidget::showEvent(event);
}

void CameraSettingsWindow::loadSpeed() {
    const auto stored = storedSpeed(m_appDir);
    // The speed is stored as Latin-1 bytes. A missing file gives -1 here, which starts the search
    // below.
    int at = stored ? speedBox->findText(QString::fromLatin1(*stored)) : -1;
    // No file, or a speed not offered: the speed the room window captures at (it reads the same file), so
    // the list never shows a rate other than the one sent.
    const int inUse = captureIntervalMs(m_appDir);
    for (int i = 0; at < 0 && i < speedBox->count(); ++i)
        if (captureIntervalFor(speedBox->itemText(i).toDouble()) == inUse) at = i;
    // When neither the stored text nor the interval in use matches any item, the first item is
    // selected.
    speedBox->setCurrentIndex(std::max(at, 0));
}

void CameraSettingsWindow::chooseSpeed(const QString& speed) {
    const int at = speedBox->findText(speed);
    // A text that is not in the list is ignored: nothing is stored and no interval is sent.
    if (at < 0) return;
    speedBox->setCurrentIndex(at);
    storeSpeed(m_appDir, speed.toLatin1());
    if (intervalChanged) intervalChanged(captureIntervalFor(speed.toDouble()));
}

void CameraSettingsWindow::setCamera() {
    // A missing configuration starts the dialog from a default CameraConfig.
    const CameraConfig current = CameraConfig::load(m_appDir).value_or(CameraConfig{});
    const auto chosen = askSource ? askSource(cameraDevices(), current) : std::nullopt;
    if (!chosen) return;
    chosen->save(m_appDir);
    if (cameraChanged) cameraChanged(*chosen);
}

} // namespace korvex::video
