/*
 * Drives the echo setup window through its widgets against a session fixture, using scripted
 * loopback devices so that each test can make a device refuse and check whether it was started.
 * Each test opens the single window with showFor and works its preset combo, sliders, buttons and
 * editor dialog. It then checks the preset file under the fixture's home, the session settings and
 * the window's loopback. SetUp installs the device factory and a starting preset name before any
 * window opens, and TearDown deletes any window that is left before it clears the factory and the
 * session. closeWindow runs deferred deletes, so the singleton pointer is cleared before the next
 * open.
 */
#include "voice/EchoSetupWindow.h"

#include "../session/SessionFixture.h"
#include "TestDevices.h"
#include "platform/Timer.h"
#include "rooms/RoomUserList.h"
#include "voice/RoomVoice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace korvex;
using namespace korvex::voice;
using namespace korvex::voice::test;

namespace {

// Preset file path relative to the application's home; every preset load and file check in these
// tests goes through it.
const QString presetPath = QStringLiteral("Data/Reverb.ini");

class EchoSetupTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // The factory captures this, so each window gets new device objects that share the test's
        // two DeviceScript objects; tests set refuse and read started, rate and onError through
        // them.
        EchoSetupWindow::setDeviceFactory([this] {
            return LoopbackDevices{std::make_unique<ScriptedCapture>(capture),
                                   std::make_unique<ScriptedPlayback>(playback)};
        });
        // The session starts on the prefixed name of the first default preset, so a freshly opened
        // window selects "Distance Echo".
        ctx->settings.echoPresetName = "Reverb.Distance Echo";
    }
    void TearDown() override {
        // The window is freed while the session it was shown for still exists; the factory is
        // cleared afterwards so the static setting holds no lambda bound to this fixture.
        delete EchoSetupWindow::instance();
        EchoSetupWindow::setDeviceFactory({});
        SessionTest::TearDown();
    }
    EchoSetupWindow* open() { return EchoSetupWindow::showFor(*ctx); }
    // Collects the combo's item texts in order; names appear without the Reverb. prefix that the
    // file's sections carry, and an index here is the combo index.
    QStringList listed(EchoSetupWindow* w) const {
        QStringList names;
        for (int i = 0; i < w->presetBox->count(); ++i)
            names << w->presetBox->itemText(i);
        return names;
    }
    ReverbPreset presetInFile(const char* name) const {
        // Reads a preset straight from the file on disk, apart from the window; a missing name
        // yields a default-constructed ReverbPreset, which is also what a bypassed window reports.
        return ReverbPresetFile(home.filePath(presetPath)).load(name).value_or(ReverbPreset{});
    }
    // Closes the window as the user does and lets it be freed.
    void closeWindow(EchoSetupWindow* w) {
        w->close();
        // close() schedules deletion; running posted deferred deletes frees the window now, so
        // instance() is null when the test goes on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::shared_ptr<DeviceScript> capture = std::make_shared<DeviceScript>();
    std::shared_ptr<DeviceScript> playback = std::make_shared<DeviceScript>();
};

TEST_F(EchoSetupTest, AMissingPresetFileIsWrittenWithTheDefaultsEachTimeTheWindowOpens) {
    // Two rounds show the defaults are written on every open and not only the first: each round
    // removes the file after closing.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_FALSE(QFile::exists(home.filePath(presetPath)));
        EchoSetupWindow* w = open();
        EXPECT_EQ(readAppFile(presetPath), ReverbPresetFile::defaultContents());
        const QStringList names = listed(w);
        // 24 default presets, checked at three positions to pin their order.
        ASSERT_EQ(names.size(), 24);
        EXPECT_EQ(names.first(), "Distance Echo");
        EXPECT_EQ(names.at(15), "Hagel");
        EXPECT_EQ(names.last(), "Big Room");
        closeWindow(w);
        QFile::remove(home.filePath(presetPath));
    }
    // A file that exists is left as it is.
    writeAppFile(presetPath, "[Reverb.Mine]\r\nFeedBack=5\r\nDelay0=10\r\nGain0=20\r\n");
    EchoSetupWindow* w = open();
    // The window lists only what the existing file holds, with the section prefix dropped, and
    // adds no defaults.
    EXPECT_EQ(listed(w), QStringList{"Mine"});
    EXPECT_EQ(readAppFile(presetPath), "[Reverb.Mine]\r\nFeedBack=5\r\nDelay0=10\r\nGain0=20\r\n");
}

TEST_F(EchoSetupTest, ShowingSelectsTheSessionsPresetAndLoadsIt) {
    struct Case {
        QByteArray sessionName;
        int index; // in the combo; -1: none
        QByteArray loaded;
    };
    // The session name matches with or without the Reverb. prefix and in any case: "long echo"
    // selects "Long Echo" at index 9. A name not in the file, or an empty one, leaves no
    // selection, an all-default preset and the <Bypass> placeholder.
    const Case cases[] = {
        {"Reverb.Distance Echo", 0, "Distance Echo"},
        {"long echo", 9, "Long Echo"},
        {"Reverb.Gone", -1, {}},
        {"", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessionName.toStdString());
        ctx->settings.echoPresetName = c.sessionName;
        EchoSetupWindow* w = open();
        EXPECT_EQ(w->presetBox->currentIndex(), c.index);
        const ReverbPreset expected =
            c.loaded.isEmpty() ? ReverbPreset{} : presetInFile(c.loaded.constData());
        EXPECT_EQ(w->loopback().preset(), expected);
        EXPECT_EQ(w->feedBackSlider->value(), expected.feedBack);
        EXPECT_EQ(w->feedBackEdit->value(), expected.feedBack);
        EXPECT_EQ(w->inputGainEdit->value(), expected.inputGain);
        EXPECT_EQ(w->outputGainEdit->value(), expected.outputGain);
        if (c.index < 0) {
            EXPECT_EQ(w->presetBox->lineEdit()->placeholderText(), "<Bypass>");
        }
        closeWindow(w);
    }
}

TEST_F(EchoSetupTest, ChoosingAPresetLoadsItAndTheLevelsFollow) {
    EchoSetupWindow* w = open();
    ASSERT_EQ(w->presetBox->currentText(), "Distance Echo");
    // Focus lets the arrow key reach the combo; the move loads the next preset at once, and the
    // feedback slider and edit follow it.
    w->presetBox->setFocus();
    QTest::keyClick(w->presetBox, Qt::Key_Down); // "Air Duct Reverb"
    EXPECT_EQ(w->presetBox->currentText(), "Air Duct Reverb");
    EXPECT_EQ(w->loopback().preset(), presetInFile("Air Duct Reverb"));
    EXPECT_EQ(w->feedBackSlider->value(), 60);
    EXPECT_EQ(w->feedBackEdit->value(), 60);
}

TEST_F(EchoSetupTest, SlidersAndNumberEditsSetTheEffectsLevels) {
    EchoSetupWindow* w = open();
    struct Case {
        QSlider* slider;
        QSpinBox* edit;
        int value;
        // Pointer to the ReverbPreset member each slider pair drives, so one loop checks all three
        // pairs.
        int ReverbPreset::*field;
    };
    const Case cases[] = {
        {w->inputGainSlider, w->inputGainEdit, 35, &ReverbPreset::inputGain},
        {w->outputGainSlider, w->outputGainEdit, 70, &ReverbPreset::outputGain},
        {w->feedBackSlider, w->feedBackEdit, -99, &ReverbPreset::feedBack},
    };
    for (const Case& c : cases) {
        // A slider move updates its number edit and the loopback's preset at once; feedback goes
        // down to -99, matching the symmetric range checked below.
        c.slider->setValue(c.value);
        EXPECT_EQ(c.edit->value(), c.value);
        EXPECT_EQ(w->loopback().preset().*c.field, c.value);
    }
    EXPECT_EQ(w->feedBackSlider->minimum(), -99);
    EXPECT_EQ(w->feedBackSlider->maximum(), 99);
    EXPECT_EQ(w->inputGainSlider->maximum(), 100);
    // Typing into an edit moves its slider when the edit is left.
    w->outputGainEdit->setValue(12);
    // setValue alone leaves the slider where it was; only editingFinished, emitted when the edit
    // is left, pushes the typed value to the slider and the preset.
    EXPECT_EQ(w->outputGainSlider->value(), 70);
    emit w->outputGainEdit->editingFinished();
    EXPECT_EQ(w->outputGainSlider->value(), 12);
    EXPECT_EQ(w->loopback().preset().outputGain, 12);
    // The taps stay those of the loaded preset.
    EXPECT_EQ(w->loopback().preset().taps, presetInFile("Distance Echo").taps);
}

TEST_F(EchoSetupTest, SavingAPresetAsksBeforeOverwriting) {
    EchoSetupWindow* w = open();
    // The combo's edit text is the save name; the changed input gain shows that the current slider
    // values are what get written, on top of the loaded preset.
    w->presetBox->setEditText("My Echo");
    w->inputGainSlider->setValue(55);
    w->saveButton->click();
    EXPECT_TRUE(dialogs.shown.isEmpty()); // a new name: no question
    ReverbPreset expected = presetInFile("Distance Echo");
    expected.inputGain = 55;
    EXPECT_EQ(presetInFile("My Echo"), expected);
    EXPECT_TRUE(listed(w).contains("My Echo"));
    EXPECT_EQ(w->presetBox->currentText(), "My Echo");

    // The same name again, answered Cancel: the file keeps its bytes.
    const QByteArray before = readAppFile(presetPath);
    w->inputGainSlider->setValue(20);
    // The dialog fixture consumes answers in order; false stands for Cancel.
    dialogs.answers = {false};
    // Names compare without regard to case, so "my echo" hits the preset just saved and triggers
    // the question.
    w->presetBox->setEditText("my echo");
    w->saveButton->click();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, session::DialogKind::ConfirmationOkCancel);
    EXPECT_EQ(dialogs.shown[0].text, "Overwrite existing preset ?");
    EXPECT_EQ(readAppFile(presetPath), before);

    // Answered OK: replaced in place.
    dialogs.answers = {true};
    // Same edit text, now answered OK: 25 is the 24 defaults plus My Echo, so the overwrite
    // replaced the entry instead of adding one.
    w->saveButton->click();
    EXPECT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(presetInFile("My Echo").inputGain, 20);
    EXPECT_EQ(listed(w).count(), 25);

    // An existing default preset under its prefixed name is the same preset.
    w->presetBox->setEditText("Reverb.Alien 1");
    dialogs.answers = {false};
    w->saveButton->click();
    EXPECT_EQ(dialogs.shown.size(), 3);

    // No name: nothing saved, nothing asked.
    const QByteArray kept = readAppFile(presetPath);
    // An empty name, spaces only and the bare prefix all count as no name.
    for (const char* typed : {"", "   ", "Reverb."}) {
        w->presetBox->setEditText(typed);
        w->saveButton->click();
        EXPECT_EQ(dialogs.shown.size(), 3) << typed;
        EXPECT_EQ(readAppFile(presetPath), kept) << typed;
    }
}

TEST_F(EchoSetupTest, DefaultPresetButtonDeletesTheNamedPreset) {
    EchoSetupWindow* w = open();
    w->presetBox->setCurrentIndex(int(listed(w).indexOf("Alien 1")));
    w->defaultButton->click();
    EXPECT_FALSE(listed(w).contains("Alien 1"));
    // 24 defaults minus Alien 1; Alien 2 survives, so only the exact name is removed.
    EXPECT_EQ(listed(w).size(), 23);
    // After the delete the edit text is empty, which is why the second click below finds nothing
    // named.
    EXPECT_EQ(w->presetBox->currentText(), "");
    EXPECT_FALSE(ReverbPresetFile(home.filePath(presetPath)).load("Alien 1"));
    EXPECT_TRUE(ReverbPresetFile(home.filePath(presetPath)).load("Alien 2"));
    // With nothing named the file stays.
    const QByteArray before = readAppFile(presetPath);
    w->defaultButton->click();
    EXPECT_EQ(readAppFile(presetPath), before);
}

TEST_F(EchoSetupTest, OkWritesTheChosenPresetAndCloses) {
    EchoSetupWindow* w = open();
    w->presetBox->setCurrentIndex(int(listed(w).indexOf("Long Echo")));
    // Devices are started first to show that OK also stops them.
    w->startButton->click();
    ASSERT_TRUE(capture->started);
    w->okButton->click();
    // The chosen name goes to Data/EchoPreset.dat as one CRLF-terminated line and into the session
    // settings.
    EXPECT_EQ(readAppFile("Data/EchoPreset.dat"), "Long Echo\r\n");
    EXPECT_EQ(ctx->settings.echoPresetName, "Long Echo");
    // Closing closed the devices and freed the window.
    EXPECT_FALSE(capture->started);
    EXPECT_FALSE(playback->started);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(EchoSetupWindow::instance(), nullptr);
    // The next start-up reads it back.
    ctx->settings.echoPresetName.clear();
    // settings.start() runs with an addr.dat in place; only echoPresetName is checked, read back
    // from the file written above.
    writeAppFile("Data/addr.dat", "localhost\r\n127.0.0.1\r\n7000\r\n");
    ctx->settings.start();
    EXPECT_EQ(ctx->settings.echoPresetName, "Long Echo");
}

TEST_F(EchoSetupTest, WithoutFullDuplexTheErrorShowsAndStartIsDisabled) {
    struct Case {
        bool captureRefuses;
        bool playbackRefuses;
    };
    // Either device refusing alone brings the error; the third case is the working one.
    // dialogs.shown is cleared each round because the fixture keeps it across opens.
    for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << c.captureRefuses << c.playbackRefuses);
        dialogs.shown.clear();
        capture->refuse = c.captureRefuses;
        playback->refuse = c.playbackRefuses;
        EchoSetupWindow* w = open();
        const bool works = !c.captureRefuses && !c.playbackRefuses;
        EXPECT_EQ(w->startButton->isEnabled(), works);
        EXPECT_EQ(w->stopButton->isEnabled(), works);
        if (works) {
            EXPECT_TRUE(dialogs.shown.isEmpty());
        } else {
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_EQ(dialogs.shown[0].kind, session::DialogKind::Error);
            EXPECT_EQ(dialogs.shown[0].text, "You need a \"Full-Duplex\" device to run app");
        }
        // Opening checks the devices but never leaves them running, in all three cases.
        EXPECT_FALSE(capture->started);
        EXPECT_FALSE(playback->started);
        closeWindow(w);
    }
}

TEST_F(EchoSetupTest, StartStopAndTheOverflowIndicator) {
    EchoSetupWindow* w = open();
    w->presetBox->setCurrentIndex(int(listed(w).indexOf("Heavy Bass Boost")));
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it to make the window load Heavy Bass Boost.
    emit w->presetBox->activated(w->presetBox->currentIndex());
    EXPECT_FALSE(w->overflowShown());
    w->startButton->click();
    ASSERT_TRUE(w->loopback().running());
    EXPECT_TRUE(capture->started);
    EXPECT_TRUE(playback->started);
    EXPECT_EQ(capture->rate, 44100);

    auto clip = [&] {
        // kPrimeFrames samples at 30000 are pushed and pulled through the chain with this preset,
        // which the test relies on to overflow; processEvents lets the window react to the flag.
        const std::vector<std::int16_t> loud(EchoLoopback::kPrimeFrames, 30000);
        w->loopback().pushCaptured(loud.data(), loud.size());
        std::vector<std::int16_t> out(loud.size());
        w->loopback().pullPlayback(out.data(), out.size());
        QCoreApplication::processEvents();
    };
    clip();
    EXPECT_TRUE(w->overflowShown());
    // advance drives the fixture's clock: the indicator is still lit at 249 ms and out at 250, so
    // it holds for 250 ms after an overflow; a new overflow lights it again.
    advance(249);
    EXPECT_TRUE(w->overflowShown());
    advance(1);
    EXPECT_FALSE(w->overflowShown());
    clip();
    EXPECT_TRUE(w->overflowShown());
    // The spectrum display shows what was played.
    advance(50);
    // A constant signal puts its energy in the lowest bins, so the first magnitude is large once
    // the display has updated.
    ASSERT_FALSE(w->spectrumView->magnitudes().empty());
    EXPECT_GT(w->spectrumView->magnitudes()[0], 0.5f); // a constant: all in the first bins

    // Stop clears the indicator and disables its timer as well as stopping the devices.
    w->stopButton->click();
    EXPECT_FALSE(w->overflowShown());
    EXPECT_FALSE(w->loopback().running());
    EXPECT_FALSE(capture->started);
    EXPECT_FALSE(playback->started);
    EXPECT_FALSE(w->overflowTimer->enabled());

    // A device that fails while running stops the loop-back and says why.
    w->startButton->click();
    ASSERT_TRUE(capture->started);
    // The error comes through the scripted capture; QTRY_VERIFY processes events until the
    // loopback stops, and the dialog text joins a fixed prefix with the device's message.
    capture->onError("the sound device failed");
    QTRY_VERIFY(!w->loopback().running());
    EXPECT_FALSE(w->overflowTimer->enabled());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "The sound device failed: the sound device failed");
}

TEST_F(EchoSetupTest, VolumeWheelStepsByOneWithTheArrowKeys) {
    EchoSetupWindow* w = open();
    // The wheel starts at 16384, halfway through 0..32768, and the loopback volume mirrors it.
    EXPECT_EQ(w->volumeWheel->value(), 16384);
    EXPECT_EQ(w->volumeWheel->minimum(), 0);
    EXPECT_EQ(w->volumeWheel->maximum(), 32768);
    EXPECT_EQ(w->loopback().volume(), 16384);
    struct Case {
        Qt::Key key;
        int expected;
    };
    // Up and Right step up by one and Down and Left step down, so the four keys end back at 16384.
    const Case cases[] = {
        {Qt::Key_Up, 16385}, {Qt::Key_Right, 16386}, {Qt::Key_Down, 16385}, {Qt::Key_Left, 16384}};
    for (const Case& c : cases) {
        QTest::keyClick(w->volumeWheel, c.key);
        EXPECT_EQ(w->volumeWheel->value(), c.expected) << c.key;
        EXPECT_EQ(w->loopback().volume(), c.expected) << c.key;
    }
    // setVolume moves the wheel and the loopback together, down to the minimum of 0.
    w->setVolume(0);
    EXPECT_EQ(w->volumeWheel->value(), 0);
    EXPECT_EQ(w->loopback().volume(), 0);
}

TEST_F(EchoSetupTest, CustomSetupEditsTheTapsWithPreview) {
    EchoSetupWindow* w = open(); // "Distance Echo": 160 ms 30 %, 300 ms 50 %
    const ReverbPreset original = presetInFile("Distance Echo");
    EXPECT_EQ(w->setupButton->toolTip(), "Custom Setup");
    w->setupButton->click();
    // editor is set while the dialog exists and reads null once the dialog is freed.
    ASSERT_TRUE(w->editor);
    ReverbEditorDialog* e = w->editor;
    EXPECT_EQ(e->windowTitle(), "Reverb Editor");
    ASSERT_EQ(e->tapTable->rowCount(), 2);
    EXPECT_EQ(e->editedPreset(), original);

    // Column 0 of each tap row holds a spin box for that tap's delay.
    auto delayEdit = [&](int row) { return qobject_cast<QSpinBox*>(e->tapTable->cellWidget(row, 0)); };
    // Without preview the running effect is not touched.
    delayEdit(0)->setValue(200);
    EXPECT_EQ(w->loopback().preset(), original);
    e->previewBox->setChecked(true);
    EXPECT_EQ(w->loopback().preset().taps[0].delayMs, 200);
    e->addTap({400, -25});
    EXPECT_EQ(w->loopback().preset().taps.size(), 3u);
    // Cancel takes the preview back.
    e->reject();
    EXPECT_EQ(w->loopback().preset(), original);

    // OK keeps the edit; it is saved like any other setting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(w->editor);
    e = w->openEditor();
    e->tapTable->selectRow(0);
    e->removeSelectedTap();
    e->maxDelayEdit->setValue(500);
    // accept() keeps both edits: a max delay of 500 and the first of the two taps removed.
    e->accept();
    ReverbPreset edited = original;
    edited.maxDelay = 500;
    edited.taps.erase(edited.taps.begin());
    EXPECT_EQ(w->loopback().preset(), edited);
    w->presetBox->setEditText("Short Distance");
    // Saving writes the edited taps and max delay, not the preset they came from.
    w->saveButton->click();
    EXPECT_EQ(presetInFile("Short Distance"), edited);
}

TEST_F(EchoSetupTest, OneWindowPerProgramFreedOnClose) {
    EchoSetupWindow* first = open();
    // showFor returns the existing window while one is open.
    EXPECT_EQ(open(), first);
    EXPECT_EQ(first->windowTitle(), "Echo Setup");
    EXPECT_EQ(first->saveButton->toolTip(), "Save Preset");
    EXPECT_EQ(first->defaultButton->toolTip(), "Default Preset");
    closeWindow(first);
    EXPECT_EQ(EchoSetupWindow::instance(), nullptr);
    EXPECT_NE(open(), nullptr);
}

} // namespace

namespace {

// Without a factory and with KORVEX_NO_SOUND set (as the fixture and the desktop tests run the program), the
// window runs on the null devices: the check passes and sound flows through the chain in real time.
TEST_F(EchoSetupTest, WithoutSoundTheNullDevicesAreUsed) {
    // The test depends on KORVEX_NO_SOUND being set; with the factory cleared, the window uses the
    // null devices.
    ASSERT_TRUE(qEnvironmentVariableIsSet("KORVEX_NO_SOUND"));
    EchoSetupWindow::setDeviceFactory({});
    EchoSetupWindow* w = open();
    EXPECT_TRUE(dialogs.shown.isEmpty());
    ASSERT_TRUE(w->startButton->isEnabled());
    w->startButton->click();
    ASSERT_TRUE(w->loopback().running());
    // The null capture fills the ring with silence until playback (primed) takes it.
    QTRY_VERIFY(w->loopback().bufferedFrames() > 0);
    w->stopButton->click();
    EXPECT_FALSE(w->loopback().running());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// A room whose echo is on sends through the preset "OK" chose, at once: not only after its echo is switched
// off and on again.
TEST_F(EchoSetupTest, OkChangesTheEchoOfARoomWhoseEchoIsOn) {
    // Rooms get an empty AudioDevices, so RoomVoice runs with no sound hardware.
    voice::roomAudioDevices() = [] { return AudioDevices{}; };
    rooms::RoomUserList users;
    RoomVoice echoing(*ctx, users, "Lobby", "Chat");
    RoomVoice plain(*ctx, users, "Other", "Chat");
    EchoSetupWindow* w = open(); // writes the default presets
    // Only one room turns its echo on; plain keeps it off to show that OK leaves such rooms alone.
    echoing.echoButtonClicked();
    ASSERT_TRUE(echoing.engine().echoOn());
    ASSERT_EQ(echoing.engine().echoPreset(), presetInFile("Distance Echo"));

    w->presetBox->setCurrentText("Long Echo");
    // loadPreset is called directly, as a user's choice would call it, so that accept() has Long
    // Echo to apply.
    w->loadPreset("Long Echo");
    w->accept();
    EXPECT_EQ(ctx->settings.echoPresetName, "Long Echo");
    EXPECT_EQ(echoing.engine().echoPreset(), presetInFile("Long Echo"));
    EXPECT_TRUE(echoing.engine().echoOn());
    EXPECT_FALSE(plain.engine().echoOn()) << "a room whose echo is off stays off";
}

} // namespace
