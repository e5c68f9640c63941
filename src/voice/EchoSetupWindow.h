#pragma once

#include "voice/EchoLoopback.h"
#include "voice/ReverbPresets.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDial;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class QToolButton;

namespace korvex::session {
class ClientContext;
}
namespace korvex::platform {
class Timer;
}

namespace korvex::voice {

// Bars of the played sound's spectrum, in decibels from -72 dB to full scale.
class SpectrumView : public QWidget {
    Q_OBJECT
public:
    explicit SpectrumView(QWidget* parent = nullptr);
    void setMagnitudes(std::vector<float> magnitudes);
    const std::vector<float>& magnitudes() const { return m_magnitudes; }
    QSize sizeHint() const override { return {260, 80}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<float> m_magnitudes;
};

// "Reverb Editor": the taps of a preset (delay and gain pairs), its longest delay and input pan. With
// "Preview" on, every change is announced at once so the running loop-back plays it.
class ReverbEditorDialog : public QDialog {
    Q_OBJECT
public:
    ReverbEditorDialog(const ReverbPreset& preset, QWidget* parent = nullptr);
    // The preset with the edited values; gains and feedback are the ones it was opened with.
    ReverbPreset editedPreset() const;
    const ReverbPreset& originalPreset() const { return m_original; }
    void addTap(const ReverbTap& tap = {});
    void removeSelectedTap();

    QSpinBox* maxDelayEdit;
    QSpinBox* inputPanEdit;
    QTableWidget* tapTable;
    QPushButton* addTapButton;
    QPushButton* removeTapButton;
    QCheckBox* previewBox;

signals:
    // A value changed while "Preview" is on (also when it is switched on).
    void previewChanged(const korvex::voice::ReverbPreset& preset);

private:
    void announce();
    ReverbPreset m_original;
};

// Tells every room whose echo is on that "OK" of the echo set-up chose another preset, so that what the room
// hears changes at once rather than at the next switch-on.
class EchoPresetChoice : public QObject {
    Q_OBJECT
public:
    static EchoPresetChoice& instance();
signals:
    void chosen();
};

// "Echo Setup": the user listens to himself through the echo effect and picks, edits, saves and deletes the
// presets of "Data/Reverb.ini"; "OK" makes the chosen one the room's echo preset. One window per program,
// freed when closed.
class EchoSetupWindow : public QWidget {
    Q_OBJECT
public:
    EchoSetupWindow(session::ClientContext& ctx, QWidget* parent = nullptr);
    ~EchoSetupWindow() override;

    // Shows the window, creating it when none exists.
    static EchoSetupWindow* showFor(session::ClientContext& ctx, QWidget* parent = nullptr);
    // The open window, if any.
    static EchoSetupWindow* instance();
    // Where new windows take their devices from. Without one: the Qt sound devices, or the null devices when
    // KORVEX_NO_SOUND is set.
    static void setDeviceFactory(LoopbackDeviceFactory factory);

    EchoLoopback& loopback() { return *m_loopback; }
    const ReverbPresetFile& presetFile() const { return m_file; }
    bool overflowShown() const { return m_overflowShown; }

    // What the controls do.
    void refillPresets();
    void loadPreset(const QByteArray& name);
    void savePreset();
    void deletePreset();
    void startLoopback();
    void stopLoopback();
    void accept();
    ReverbEditorDialog* openEditor();
    void setVolume(int volume);

    QComboBox* presetBox;
    QToolButton* saveButton;
    QToolButton* defaultButton;
    QPushButton* setupButton;
    QSlider* inputGainSlider;
    QSpinBox* inputGainEdit;
    QSlider* outputGainSlider;
    QSpinBox* outputGainEdit;
    QSlider* feedBackSlider;
    QSpinBox* feedBackEdit;
    QPushButton* startButton;
    QPushButton* stopButton;
    QPushButton* okButton;
    QDial* volumeWheel;
    QLabel* overflowIndicator;
    SpectrumView* spectrumView;
    platform::Timer* overflowTimer;
    platform::Timer* displayTimer;
    QPointer<ReverbEditorDialog> editor;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void checkDevices();
    void showLevels();
    void showOverflow(bool on);
    void selectPreset(const QByteArray& name);
    void showError(const QString& text);

    session::ClientContext& m_ctx;
    ReverbPresetFile m_file;
    std::unique_ptr<EchoLoopback> m_loopback;
    bool m_overflowShown = false;
};

} // namespace korvex::voice
