/*
 * Shows a single Echo Setup window that drives an EchoLoopback. The user chooses, saves and
 * deletes named reverb presets in Data/Reverb.ini, sets input gain, output gain and feedback with
 * sliders, sets the volume with a dial, and starts or stops the loop-back while a spectrum and an
 * overflow indicator show the played sound. A ReverbEditorDialog edits delay taps and can preview
 * them live, and SpectrumView draws the bars. Two timers run only while the loop-back runs, one
 * polling the spectrum and one clearing the overflow flag. OK stores the chosen name in
 * Data/EchoPreset.dat and the settings, and announces it through EchoPresetChoice.
 */
#include "voice/EchoSetupWindow.h"

#include "formats/LineFile.h"
#include "platform/AppPaths.h"
#include "platform/Timer.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Skin.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QDial>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace korvex::voice {

namespace {

// The window deletes itself on close and QPointer then reads null, so showFor() builds a fresh
// window the next time.
QPointer<EchoSetupWindow> g_window;
// When set, every window built afterwards takes its devices from this factory instead of choosing
// them itself.
LoopbackDeviceFactory g_deviceFactory;

// The overflow indicator goes off this long after the last clipping while the loop-back runs.
constexpr int kOverflowHoldMs = 250;
// The spectrum display is redrawn 20 times a second.
constexpr int kDisplayMs = 50;

// Longest tap delay and the gains the editor offers: the effect cuts delays at 10 s, and the shipped presets
// use gains up to 150 %.
constexpr int kMaxDelayMs = 10000;
constexpr int kMaxTapGain = 999;

// Compares section names without regard to case, so "Hall" and "hall" name the same preset when
// saving, selecting and checking for overwrites.
bool samePreset(const QByteArray& a, const QByteArray& b) {
    return ReverbPresetFile::sectionName(a).compare(ReverbPresetFile::sectionName(b), Qt::CaseInsensitive) ==
           0;
}

// The preset name typed in the combo; empty when it names no preset (blank, or the prefix alone).
QByteArray typedName(const QComboBox* box) {
    const QByteArray name = session::toAnsi(box->currentText().trimmed());
    return ReverbPresetFile::sectionName(name) == ReverbPresetFile::sectionName({}) ? QByteArray() : name;
}

// The spin box holds min until a value is set.
QSpinBox* numberEdit(int min, int max, QWidget* parent) {
    auto* edit = new QSpinBox(parent);
    edit->setRange(min, max);
    return edit;
}

} // namespace

// ---- SpectrumView

SpectrumView::SpectrumView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(130, 48);
}

void SpectrumView::setMagnitudes(std::vector<float> magnitudes) {
    m_magnitudes = std::move(magnitudes);
    update();
}

void SpectrumView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // With fewer than two bins there is no bar to draw, so the view stays black.
    if (m_magnitudes.size() < 2) return;
    // The DC bin says nothing a listener hears: bars start at bin 1.
    const int bars = int(m_magnitudes.size()) - 1;
    const double barWidth = double(width()) / bars;
    constexpr double floorDb = -72.0;
    for (int i = 0; i < bars; ++i) {
        const double mag = m_magnitudes[std::size_t(i + 1)];
        // Example: a magnitude of 1.0 is 0 dB, giving level 1. A magnitude of 0.001 is -60 dB,
        // giving level (−60 + 72) / 72 ≈ 0.17. A magnitude of zero, or one below -72 dB, gives
        // level 0 and the bar is skipped.
        const double db = mag > 0 ? 20.0 * std::log10(mag) : floorDb;
        const double level = std::clamp((db - floorDb) / -floorDb, 0.0, 1.0);
        const int h = int(std::lround(level * height()));
        if (h <= 0) continue;
        // Level 0.9 corresponds to -7.2 dB and 0.7 to -21.6 dB: red above the first, yellow above
        // the second, green otherwise.
        const QColor colour = level > 0.9   ? QColor(Qt::red)
                              : level > 0.7 ? QColor(Qt::yellow)
                                            : QColor(Qt::green);
        // Each bar is at least 1 px wide and leaves a 1 px gap to its neighbour.
        p.fillRect(QRectF(i * barWidth, height() - h, std::max(1.0, barWidth - 1), h), colour);
    }
}

// ---- ReverbEditorDialog

ReverbEditorDialog::ReverbEditorDialog(const ReverbPreset& preset, QWidget* parent)
    : QDialog(parent), m_original(preset) {
    setWindowTitle("Reverb Editor");
    maxDelayEdit = numberEdit(0, kMaxDelayMs, this);
    // Out-of-range preset values are shown clamped, and editedPreset() returns the clamped value.
    maxDelayEdit->setValue(std::clamp(preset.maxDelay, 0, kMaxDelayMs));
    inputPanEdit = numberEdit(-100, 100, this);
    inputPanEdit->setValue(std::clamp(preset.inputPan, -100, 100));
    tapTable = new QTableWidget(0, 2, this);
    tapTable->setHorizontalHeaderLabels({"Delay (ms)", "Gain (%)"});
    tapTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tapTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    tapTable->setSelectionMode(QAbstractItemView::SingleSelection);
    addTapButton = new QPushButton("&Add Tap", this);
    removeTapButton = new QPushButton("&Remove Tap", this);
    previewBox = new QCheckBox("&Preview", this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* form = new QFormLayout;
    form->addRow("Max &Delay (ms)", maxDelayEdit);
    form->addRow("Input &Pan", inputPanEdit);
    auto* tapButtons = new QHBoxLayout;
    tapButtons->addWidget(addTapButton);
    tapButtons->addWidget(removeTapButton);
    tapButtons->addStretch();
    tapButtons->addWidget(previewBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(tapTable, 1);
    layout->addLayout(tapButtons);
    layout->addWidget(buttons);

    // Each addTap() calls announce(), but the Preview box starts unchecked, so loading the taps
    // sends no preview.
    for (const ReverbTap& t : preset.taps)
        addTap(t);
    connect(addTapButton, &QPushButton::clicked, this, [this] { addTap(); });
    connect(removeTapButton, &QPushButton::clicked, this, &ReverbEditorDialog::removeSelectedTap);
    connect(maxDelayEdit, &QSpinBox::valueChanged, this, &ReverbEditorDialog::announce);
    connect(inputPanEdit, &QSpinBox::valueChanged, this, &ReverbEditorDialog::announce);
    // Checking Preview sends the current edit at once. Unchecking it sends nothing, and the effect
    // keeps the last previewed preset until the dialog is accepted or rejected.
    connect(previewBox, &QCheckBox::toggled, this, &ReverbEditorDialog::announce);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void ReverbEditorDialog::addTap(const ReverbTap& tap) {
    const int row = tapTable->rowCount();
    tapTable->insertRow(row);
    QSpinBox* delay = numberEdit(0, kMaxDelayMs, tapTable);
    delay->setValue(std::clamp(tap.delayMs, 0, kMaxDelayMs));
    QSpinBox* gain = numberEdit(-kMaxTapGain, kMaxTapGain, tapTable);
    gain->setValue(std::clamp(tap.gainPercent, -kMaxTapGain, kMaxTapGain));
    tapTable->setCellWidget(row, 0, delay);
    tapTable->setCellWidget(row, 1, gain);
    connect(delay, &QSpinBox::valueChanged, this, &ReverbEditorDialog::announce);
    connect(gain, &QSpinBox::valueChanged, this, &ReverbEditorDialog::announce);
    // The new row becomes current, so Remove Tap removes it unless another row is picked.
    tapTable->selectRow(row);
    announce();
}

void ReverbEditorDialog::removeSelectedTap() {
    const int row = tapTable->currentRow();
    // With no current row, nothing is removed.
    if (row < 0) return;
    tapTable->removeRow(row);
    announce();
}

ReverbPreset ReverbEditorDialog::editedPreset() const {
    // Starts from the preset given at opening, so fields this dialog does not edit (gains,
    // feedback) keep those values.
    ReverbPreset p = m_original;
    p.maxDelay = maxDelayEdit->value();
    p.inputPan = inputPanEdit->value();
    p.taps.clear();
    for (int row = 0; row < tapTable->rowCount(); ++row) {
        const auto* delay = qobject_cast<QSpinBox*>(tapTable->cellWidget(row, 0));
        const auto* gain = qobject_cast<QSpinBox*>(tapTable->cellWidget(row, 1));
        // Rows without both spin boxes are skipped rather than added as taps.
        if (delay && gain) p.taps.push_back({delay->value(), gain->value()});
    }
    return p;
}

void ReverbEditorDialog::announce() {
    if (previewBox && previewBox->isChecked()) emit previewChanged(editedPreset());
}

// ---- EchoSetupWindow

EchoPresetChoice& EchoPresetChoice::instance() {
    // A function-local static: every caller shares one object, so one chosen() signal reaches all
    // listeners.
    static EchoPresetChoice choice;
    return choice;
}

EchoSetupWindow::EchoSetupWindow(session::ClientContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx),
      m_file(platform::AppPaths::pathIn(ctx.settings.appDir, "Data/Reverb.ini")) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Echo Setup");
    // KORVEX_NO_SOUND (a run without sound, as the desktop tests make): the null devices.
    m_loopback = std::make_unique<EchoLoopback>(g_deviceFactory ? g_deviceFactory()
                                                : qEnvironmentVariableIsSet("KORVEX_NO_SOUND")
                                                    ? createNullLoopbackDevices()
                                                    : createSoundServerLoopbackDevices());

    presetBox = new QComboBox(this);
    presetBox->setEditable(true);
    // Typed text never becomes an item; the list holds only names read back from the preset file
    // by refillPresets().
    presetBox->setInsertPolicy(QComboBox::NoInsert);
    // The name a preset is saved under is typed here; "<Bypass>" shows while no preset is chosen.
    presetBox->lineEdit()->setPlaceholderText("<Bypass>");
    presetBox->setMinimumContentsLength(20);
    saveButton = new QToolButton(this);
    saveButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    saveButton->setToolTip("Save Preset");
    defaultButton = new QToolButton(this);
    defaultButton->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    defaultButton->setToolTip("Default Preset");
    setupButton = new QPushButton("&Setup", this);
    setupButton->setToolTip("Custom Setup");

    auto levelRow = [this](QGridLayout* grid, int row, const char* caption, int min, int max,
                           QSlider*& slider, QSpinBox*& edit) {
        slider = new QSlider(Qt::Horizontal, this);
        slider->setRange(min, max);
        edit = numberEdit(min, max, this);
        auto* label = new QLabel(caption, this);
        label->setBuddy(slider);
        grid->addWidget(label, row, 0);
        grid->addWidget(slider, row, 1);
        grid->addWidget(edit, row, 2);
        // The slider drives its edit directly, but the edit reaches the slider, and through it the
        // effect, only when editing finishes, so typing a number does not change the sound
        // keystroke by keystroke.
        connect(slider, &QSlider::valueChanged, edit, &QSpinBox::setValue);
        // Leaving the edit (or Enter) moves the slider, which sets the effect.
        connect(edit, &QSpinBox::editingFinished, slider,
                [slider, edit] { slider->setValue(edit->value()); });
    };
    auto* levels = new QGridLayout;
    levelRow(levels, 0, "&Input Gain (%)", 0, 100, inputGainSlider, inputGainEdit);
    levelRow(levels, 1, "&Output Gain (%)", 0, 100, outputGainSlider, outputGainEdit);
    levelRow(levels, 2, "&FeedBack (%)", -99, 99, feedBackSlider, feedBackEdit);
    // Slider moves are the only way these widgets change the effect's levels.
    connect(inputGainSlider, &QSlider::valueChanged, this, [this](int v) { m_loopback->setInputGain(v); });
    connect(outputGainSlider, &QSlider::valueChanged, this, [this](int v) { m_loopback->setOutputGain(v); });
    connect(feedBackSlider, &QSlider::valueChanged, this, [this](int v) { m_loopback->setFeedBack(v); });

    volumeWheel = new QDial(this);
    // The dial covers the loop-back's whole volume range and starts at unity gain.
    volumeWheel->setRange(0, EchoLoopback::kMaxVolume);
    volumeWheel->setSingleStep(1);
    volumeWheel->setPageStep(1024);
    volumeWheel->setValue(EchoLoopback::kUnityVolume);
    volumeWheel->setNotchesVisible(false);
    volumeWheel->setToolTip("Volume");
    connect(volumeWheel, &QDial::valueChanged, this, &EchoSetupWindow::setVolume);
    overflowIndicator = new QLabel("Overflow", this);
    overflowIndicator->setAlignment(Qt::AlignCenter);
    spectrumView = new SpectrumView(this);

    startButton = new QPushButton("&Start", this);
    stopButton = new QPushButton("S&top", this);
    okButton = new QPushButton("OK", this);

    auto* presetRow = new QHBoxLayout;
    presetRow->addWidget(presetBox, 1);
    presetRow->addWidget(saveButton);
    presetRow->addWidget(defaultButton);
    presetRow->addWidget(setupButton);
    auto* meters = new QHBoxLayout;
    auto* wheelColumn = new QVBoxLayout;
    wheelColumn->addWidget(volumeWheel);
    wheelColumn->addWidget(overflowIndicator);
    meters->addLayout(wheelColumn);
    meters->addWidget(spectrumView, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(startButton);
    buttons->addWidget(stopButton);
    buttons->addStretch();
    buttons->addWidget(okButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(presetRow);
    layout->addLayout(levels);
    layout->addLayout(meters, 1);
    layout->addLayout(buttons);

    overflowTimer = new platform::Timer(kOverflowHoldMs, this);
    displayTimer = new platform::Timer(kDisplayMs, this);
    // Each firing clears the flag and the indicator. Clipping since then sets the flag from false
    // to true again, so overflowed() fires again and the indicator turns back on.
    connect(overflowTimer, &platform::Timer::fired, this, [this] {
        m_loopback->clearOverflow();
        showOverflow(false);
    });
    connect(displayTimer, &platform::Timer::fired, this,
            [this] { spectrumView->setMagnitudes(m_loopback->spectrum()); });
    // overflowed() is emitted on the playback thread. The receiver lives on the GUI thread, so
    // Qt's automatic connection queues the call.
    connect(m_loopback.get(), &EchoLoopback::overflowed, this, [this] { showOverflow(true); });
    connect(m_loopback.get(), &EchoLoopback::deviceFailed, this, [this](const QString& message) {
        // The loop-back has already stopped itself; this also stops the timers and resets the
        // indicator.
        stopLoopback();
        showError("The sound device failed: " + message);
    });

    // activated comes only from the user's choice, so the programmatic selections in
    // refillPresets() and selectPreset() load nothing.
    connect(presetBox, &QComboBox::activated, this,
            [this](int index) { loadPreset(session::toAnsi(presetBox->itemText(index))); });
    connect(saveButton, &QToolButton::clicked, this, &EchoSetupWindow::savePreset);
    connect(defaultButton, &QToolButton::clicked, this, &EchoSetupWindow::deletePreset);
    connect(setupButton, &QPushButton::clicked, this, &EchoSetupWindow::openEditor);
    connect(startButton, &QPushButton::clicked, this, &EchoSetupWindow::startLoopback);
    connect(stopButton, &QPushButton::clicked, this, &EchoSetupWindow::stopLoopback);
    connect(okButton, &QPushButton::clicked, this, &EchoSetupWindow::accept);

    showOverflow(false);
    showLevels();
    // On first use the file is created with the default presets. If writing fails, the window
    // still opens, with whatever list() then returns.
    if (!m_file.exists()) {
        QString why;
        if (!m_file.writeDefaults(&why))
            showError(QString("The presets cannot be written to \"%1\": %2").arg(m_file.path(), why));
    }
    refillPresets();
}

EchoSetupWindow::~EchoSetupWindow() {
    // Closes the devices while the window's members that the loop-back signals reach still exist.
    m_loopback->stop();
}

EchoSetupWindow* EchoSetupWindow::showFor(session::ClientContext& ctx, QWidget* parent) {
    if (!g_window) g_window = new EchoSetupWindow(ctx, parent);
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
    return g_window;
}

EchoSetupWindow* EchoSetupWindow::instance() {
    return g_window;
}

void EchoSetupWindow::setDeviceFactory(LoopbackDeviceFactory factory) {
    g_deviceFactory = std::move(factory);
}

void EchoSetupWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return; // restored from the task bar: nothing to set up again
    shell::applySkin(this, m_ctx);
    // Each non-spontaneous show re-checks the devices, reselects the saved preset name and loads
    // it.
    checkDevices();
    selectPreset(m_ctx.settings.echoPresetName);
    // Loads only when the saved name matched an item; otherwise the effect keeps its current
    // preset.
    if (presetBox->currentIndex() >= 0) loadPreset(session::toAnsi(presetBox->currentText()));
}

void EchoSetupWindow::closeEvent(QCloseEvent* event) {
    stopLoopback();
    // Rejecting the open editor also undoes a preview it was playing, through its rejected
    // handler.
    if (editor) editor->reject();
    QWidget::closeEvent(event);
}

void EchoSetupWindow::checkDevices() {
    QString why;
    const bool duplex = m_loopback->checkFullDuplex(&why);
    // Without full duplex, both Start and Stop stay disabled.
    startButton->setEnabled(duplex);
    stopButton->setEnabled(duplex);
    if (!duplex) {
        // The device's own reason goes only to the log; the user sees the general text for
        // kChannels.
        if (!why.isEmpty()) qWarning().noquote() << "echo set-up: full-duplex check failed:" << why;
        showError(fullDuplexErrorText(EchoLoopback::kChannels));
    }
}

void EchoSetupWindow::showError(const QString& text) {
    session::dialogs().ask(session::DialogKind::Error, text);
}

void EchoSetupWindow::refillPresets() {
    // Keeps the current text across the refill. If that name is no longer in the file,
    // selectPreset() blanks the combo, so a typed name that was never saved is cleared.
    const QString text = presetBox->currentText();
    presetBox->clear();
    for (const QByteArray& name : m_file.list())
        presetBox->addItem(session::fromAnsi(name));
    selectPreset(session::toAnsi(text));
}

void EchoSetupWindow::selectPreset(const QByteArray& name) {
    for (int i = 0; i < presetBox->count(); ++i) {
        if (samePreset(session::toAnsi(presetBox->itemText(i)), name)) {
            presetBox->setCurrentIndex(i);
            return;
        }
    }
    // No match leaves no selection and an empty text, so the "<Bypass>" placeholder shows.
    presetBox->setCurrentIndex(-1);
    presetBox->setEditText(QString());
}

void EchoSetupWindow::loadPreset(const QByteArray& name) {
    // A name the file does not hold loads nothing: the effect keeps what it had.
    const auto preset = m_file.load(name);
    if (!preset) return;
    m_loopback->setPreset(*preset);
    showLevels();
}

void EchoSetupWindow::showLevels() {
    const ReverbPreset p = m_loopback->preset();
    inputGainSlider->setValue(p.inputGain);
    outputGainSlider->setValue(p.outputGain);
    // Setting a slider emits valueChanged, which passes the value, clamped to the slider's range,
    // on to the effect. A slider already at that value emits nothing, so the edits are also set
    // directly below.
    feedBackSlider->setValue(p.feedBack);
    // A value outside a slider's range (a hand-edited file) is clamped by the slider; the effect follows it.
    inputGainEdit->setValue(inputGainSlider->value());
    outputGainEdit->setValue(outputGainSlider->value());
    feedBackEdit->setValue(feedBackSlider->value());
}

void EchoSetupWindow::savePreset() {
    // A blank name, or a prefix alone, saves nothing.
    const QByteArray name = typedName(presetBox);
    if (name.isEmpty()) return;
    const QList<QByteArray> names = m_file.list();
    // The existence check ignores case, so saving "hall" over "Hall" still asks before
    // overwriting.
    const bool exists =
        std::any_of(names.begin(), names.end(), [&](const QByteArray& n) { return samePreset(n, name); });
    if (exists &&
        !session::dialogs().ask(session::DialogKind::ConfirmationOkCancel, "Overwrite existing preset ?"))
        return;
    QString why;
    // Saves the loop-back's current preset: the slider levels plus any accepted or previewed
    // editor changes.
    if (!m_file.save(name, m_loopback->preset(), &why)) {
        showError(QString("The preset cannot be saved to \"%1\": %2").arg(m_file.path(), why));
        return;
    }
    // The refill would blank a name that was typed but not yet listed; selecting it after the
    // refill shows the saved preset.
    refillPresets();
    selectPreset(name);
}

void EchoSetupWindow::deletePreset() {
    const QByteArray name = typedName(presetBox);
    if (name.isEmpty()) return;
    QString why;
    if (!m_file.remove(name, &why)) {
        showError(QString("The preset cannot be deleted from \"%1\": %2").arg(m_file.path(), why));
        return;
    }
    // The text is cleared before refilling so the deleted name is not kept as the combo's text.
    // The effect keeps playing the deleted preset's settings.
    presetBox->setCurrentIndex(-1);
    presetBox->setEditText(QString());
    refillPresets();
}

void EchoSetupWindow::startLoopback() {
    if (m_loopback->running()) return;
    QString why;
    if (!m_loopback->start(&why)) {
        showError("The sound devices cannot be started: " + why);
        return;
    }
    // The timers run only while the loop-back does; stopLoopback() disables them again.
    overflowTimer->setEnabled(true);
    displayTimer->setEnabled(true);
}

void EchoSetupWindow::stopLoopback() {
    m_loopback->stop();
    overflowTimer->setEnabled(false);
    displayTimer->setEnabled(false);
    // The flag is cleared after the devices stop, so no late callback from this run can set it
    // again.
    m_loopback->clearOverflow();
    showOverflow(false);
}

void EchoSetupWindow::showOverflow(bool on) {
    m_overflowShown = on;
    overflowIndicator->setStyleSheet(on ? "QLabel { background: red; color: white; font-weight: bold; }"
                                        : "QLabel { color: gray; }");
}

void EchoSetupWindow::setVolume(int volume) {
    if (volumeWheel->value() != volume) volumeWheel->setValue(volume); // comes back through valueChanged
    // The loop-back clamps the value, so a programmatic call outside 0..kMaxVolume still yields a
    // valid gain.
    m_loopback->setVolume(volume);
}

void EchoSetupWindow::accept() {
    // The name is taken as typed, whether or not a preset of that name exists. A blank or
    // prefix-only name is stored as an empty line and an empty settings value.
    const QByteArray name = typedName(presetBox);
    const QString path = platform::AppPaths::pathIn(m_ctx.settings.appDir, "Data/EchoPreset.dat");
    // Creates the Data directory if it is missing, so the write does not fail on a fresh install.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // On failure, the window stays open and the settings keep the previous name.
    if (!formats::writeLines(path, {name})) {
        showError(QString("The chosen preset cannot be written to \"%1\".").arg(path));
        return;
    }
    m_ctx.settings.echoPresetName = name;
    emit EchoPresetChoice::instance().chosen();
    close();
}

ReverbEditorDialog* EchoSetupWindow::openEditor() {
    // Only one editor exists at a time; asking again raises it.
    if (editor) {
        editor->raise();
        return editor;
    }
    editor = new ReverbEditorDialog(m_loopback->preset(), this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &ReverbEditorDialog::previewChanged, this,
            [this](const ReverbPreset& p) { m_loopback->setPreset(p); });
    // Accepting applies the edited preset and then moves the sliders to the levels that preset
    // carries.
    connect(editor, &QDialog::accepted, this, [this, e = editor.data()] {
        m_loopback->setPreset(e->editedPreset());
        showLevels();
    });
    connect(editor, &QDialog::rejected, this, [this, e = editor.data()] {
        // What the preview played is taken back.
        if (e->previewBox->isChecked()) m_loopback->setPreset(e->originalPreset());
    });
    // open() shows the dialog window-modal and returns at once, so the caller receives the live
    // editor.
    editor->open();
    return editor;
}

} // namespace korvex::voice
