/*
 * Checks the windows of the shell in the shell fixture. The Setup dialog reads `korvex.ini` and
 * the language files, shows the values in its controls, and `saveProfile` writes them back to
 * settings and files. Message boxes take the program's title, and the tray menu asks before it
 * closes the program. Alerts fall back to a corner window with a fixed lifetime, and the five skin
 * button styles give distinct style sheets. A second launch of the client hands over to the first
 * instance and exits.
 */
#include "ShellFixture.h"
#include "net/Version.h"
#include "platform/SingleInstance.h"
#include "shell/DesktopAlert.h"
#include "shell/DesktopNotifier.h"
#include "shell/Icons.h"
#include "shell/MessageBoxDialogs.h"
#include "shell/SettingsDialog.h"
#include "shell/Skin.h"
#include "shell/TrayIcon.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

using namespace korvex;

// "german" and the built-in "english" are the two languages offered. Saving "german" reloads the
// texts, so `lang(1)` is the second line of `german.txt`, "eins". The choice is also the first
// line of `Data/font.dat`.
TEST_F(ShellTest, SetupWindowSavesLanguageAndStartOption) {
    writeAppFile("Data/Lang/german.txt", "null\r\neins\r\n");
    writeAppFile("korvex.ini", "[CONFIG]\r\nStartWithWindows=1\r\n");
    startContext("w\r\nc\r\n1\r\n");
    EXPECT_TRUE(QFile::exists(home.filePath("autostart/korvex.desktop")));
    auto* setup = new shell::SettingsDialog(*ctx);
    setup->show();
    EXPECT_EQ(setup->langBox->count(), 2);
    EXPECT_EQ(setup->langBox->currentText(), "english");
    EXPECT_TRUE(setup->startAtLoginBox->isChecked());
    setup->langBox->setCurrentIndex(setup->langBox->findText("german"));
    setup->startAtLoginBox->setChecked(false);
    setup->saveProfile();
    EXPECT_EQ(ctx->settings.lang(1), "eins");
    EXPECT_TRUE(readAppFile("Data/font.dat").startsWith("german\r\n"));
    EXPECT_FALSE(ctx->settings.startAtLogin);
    // Clearing the start option removes the autostart entry that the ini's `StartWithWindows=1`
    // had created at start.
    EXPECT_FALSE(QFile::exists(home.filePath("autostart/korvex.desktop")));
}

TEST_F(ShellTest, SetupWindowKeepsThePushToTalkInput) {
    // A hand-edited value in another letter case is taken; an unknown one means Ctrl.
    const struct {
        QByteArray written, read;
    } values[] = {{"mousemiddle", "MouseMiddle"}, {"f7", "F7"}, {"Shift", "Ctrl"}, {"", "Ctrl"}};
    startContext("w\r\nc\r\n1\r\n");
    for (const auto& v : values) {
        writeAppFile("korvex.ini", "[CONFIG]\r\nPushToTalkKey=" + v.written + "\r\n");
        ctx->settings.readStartOptions();
        EXPECT_EQ(ctx->settings.pushToTalkKey, v.read) << v.written.constData();
    }
    // An ini without the key at all also falls back to Ctrl.
    writeAppFile("korvex.ini", "[CONFIG]\r\nAutoLogin=1\r\n");
    ctx->settings.readStartOptions();
    EXPECT_EQ(ctx->settings.pushToTalkKey, "Ctrl");

    auto* setup = new shell::SettingsDialog(*ctx);
    setup->show();
    EXPECT_EQ(setup->pushToTalkBox->currentData().toByteArray(), "Ctrl");
    // The items carry the key name as data, so `findData` picks F5 whatever the item's shown text.
    setup->pushToTalkBox->setCurrentIndex(setup->pushToTalkBox->findData(QByteArray("F5")));
    setup->saveProfile();
    EXPECT_EQ(ctx->settings.pushToTalkKey, "F5");
    EXPECT_TRUE(readAppFile("korvex.ini").contains("PushToTalkKey=F5"))
        << readAppFile("korvex.ini").constData();
    // Re-reading the ini after the save proves the value went to the file and not only to memory.
    ctx->settings.readStartOptions();
    EXPECT_EQ(ctx->settings.pushToTalkKey, "F5");
}

// The voice packets and the microphone's clean-up: low latency and on unless korvex.ini says otherwise (any
// letter case of "Classic"); Setup's Voice page writes both.
TEST_F(ShellTest, SetupWindowKeepsTheVoiceOptions) {
    // Each row gives the ini lines and the two flags that reading them must yield.
    const struct {
        QByteArray written;
        bool lowLatency, clean;
    } values[] = {{"", true, true},
                  {"VoicePackets=classic\r\nCleanVoice=0\r\n", false, false},
                  {"VoicePackets=Fast\r\n", true, true}};
    startContext("w\r\nc\r\n1\r\n");
    for (const auto& v : values) {
        writeAppFile("korvex.ini", "[CONFIG]\r\n" + v.written);
        ctx->settings.readStartOptions();
        EXPECT_EQ(ctx->settings.lowLatencyVoice, v.lowLatency) << v.written.constData();
        EXPECT_EQ(ctx->settings.cleanVoice, v.clean) << v.written.constData();
    }
    auto* setup = new shell::SettingsDialog(*ctx);
    setup->show();
    // The third row left both options on, so the dialog opens on the default item and a checked
    // box.
    EXPECT_EQ(setup->voicePacketsBox->currentText(), "Low latency (default)");
    EXPECT_TRUE(setup->cleanVoiceBox->isChecked());
    setup->voicePacketsBox->setCurrentIndex(setup->voicePacketsBox->findText("Classic"));
    setup->cleanVoiceBox->setChecked(false);
    setup->saveProfile();
    EXPECT_FALSE(ctx->settings.lowLatencyVoice);
    EXPECT_FALSE(ctx->settings.cleanVoice);
    const QByteArray ini = readAppFile("korvex.ini");
    // The value is written as "Classic" in that case.
    EXPECT_TRUE(ini.contains("VoicePackets=Classic")) << ini.constData();
    ctx->settings.readStartOptions();
    EXPECT_FALSE(ctx->settings.lowLatencyVoice);
    EXPECT_FALSE(ctx->settings.cleanVoice);
}

// Boxes are titled with the program's title; window titles are the windows' own. The program's title used to
// be the desktop's application name, which the desktop adds to every title ("Korvex — Korvex v3.26",
// "alice — Korvex v3.26").
TEST_F(ShellTest, MessageBoxesCarryTheProgramTitleOnce) {
    shell::Icons res;
    // Display name and application name being equal keeps the desktop from adding a second name to
    // window titles.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    QString title;
    QTimer poll;
    // `ask` blocks in the box's own event loop. This 10 ms timer runs inside that loop, records
    // the modal box's title and closes it so that `ask` returns.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            title = box->windowTitle();
            box->close();
        }
    });
    poll.start(10);
    shell::messageBoxes().ask(session::DialogKind::Information, "Hello");
    // The expected title is "Korvex v" followed by `net::kProgramVersion`.
    EXPECT_EQ(title, QStringLiteral("Korvex v") + QLatin1String(net::kProgramVersion));
}

// Setup's texts are whole: the window grows to the lines its wrapped note takes once the note is filled in on
// showing, in the skin's fonts.
TEST_F(ShellTest, SetupShowsItsWholeText) {
    startContext("w\r\nc\r\n1\r\n");
    ASSERT_FALSE(ctx->accounts.usesKeyring()); // the longer note: the password column of the table
    // The check runs at a small and a large label size, since the wrap and the height of the note
    // depend on the font.
    for (const int points : {8, 12}) {
        SCOPED_TRACE(points);
        ctx->settings.labelFontSize = points;
        shell::SettingsDialog setup(*ctx);
        setup.show();
        // Posted layout requests are flushed first so the geometry measured is the one after the
        // note was filled in.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        QLabel* note = setup.passwordPlaceLabel;
        ASSERT_FALSE(note->text().isEmpty());
        // The label must be at least as tall as its wrapped text needs at its current width.
        EXPECT_GE(note->height(), note->heightForWidth(note->width()));
        const QWidget* page = note->parentWidget();
        EXPECT_LE(note->geometry().bottom(), page->contentsRect().bottom());
        EXPECT_TRUE(page->visibleRegion().contains(note->geometry())) << "the note runs out of its page";
        // The Save and Close buttons must lie wholly inside the dialog at either size.
        for (QWidget* w : {(QWidget*)setup.saveButton, (QWidget*)setup.closeButton})
            EXPECT_TRUE(setup.rect().contains(w->geometry()));
    }
}

TEST_F(ShellTest, TrayMenuAndAlerts) {
    startContext("w\r\nc\r\n1\r\n");
    shell::Icons res;
    shell::TrayIcon tray(*ctx);
    QStringList items;
    for (QAction* a : tray.mainPopup()->actions())
        if (!a->isSeparator()) items << a->text();
    // Separators are skipped, and the texts keep their '&' mnemonics.
    EXPECT_EQ(items, (QStringList{"&Show", "&Hide", "File &Transfers...", "E&xit"}));
    EXPECT_EQ(tray.icon()->toolTip(), "Korvex 3.26");

    // Answers are used in order: the first exit question gets no and nothing closes even after
    // 2000 ms, the second gets yes.
    dialogs.answers = {false, true};
    tray.closeWindow();
    advance(2000);
    EXPECT_EQ(closed, 0);
    tray.closeWindow();
    advance(1000);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(dialogs.texts().value(0), "Are you sure you want to exit?");

    tray.notifier->useBus(QDBusConnection("no bus")); // a desktop without a bus: the corner alert
    ASSERT_FALSE(tray.notifier->available());
    emit ctx->alertRequested(session::kContactAlert, "bob has just logged in");
    EXPECT_TRUE(tray.contactAlert->isVisible());
    EXPECT_EQ(tray.contactAlert->text(), "bob has just logged in");
    // The corner alert stays through 9999 ms and is hidden at exactly 10000 ms.
    advance(9999);
    EXPECT_TRUE(tray.contactAlert->isVisible());
    advance(1);
    EXPECT_FALSE(tray.contactAlert->isVisible());
}

// Five distinct sheets from styles 1 to 5 show each style has a look of its own.
TEST(Skin, FiveStylesGiveFiveLooks) {
    formats::SkinSettings skin;
    QStringList sheets;
    for (int style = 1; style <= 5; ++style) {
        skin.buttonStyle = uint8_t(style);
        sheets << shell::skinStyleSheet(skin, "Tahoma", 8, 8, 8, 10);
    }
    sheets.removeDuplicates();
    EXPECT_EQ(sheets.size(), 5);
    // A style number outside 1 to 5 gives the same sheet as style 3, `sheets[2]`.
    skin.buttonStyle = 9;
    EXPECT_EQ(shell::skinStyleSheet(skin, "Tahoma", 8, 8, 8, 10), sheets[2]); // DeepBlue
    EXPECT_TRUE(sheets[0].contains("#FFFFF0"));                               // edit colour
}

// The first instance holds the lock and listens in a temporary runtime directory. The child is
// pointed at the same directory through `XDG_RUNTIME_DIR`, so it must find that instance, ask it
// to show, and exit with 0 within 5 s.
TEST(Program, SecondInstanceAsksTheFirstToShowAndEnds) {
    QTemporaryDir runtime, home;
    platform::SingleInstance first("Velmora", runtime.path());
    ASSERT_TRUE(first.tryAcquire());
    ASSERT_TRUE(first.listen());
    int asked = 0;
    QObject::connect(&first, &platform::SingleInstance::showRequested, [&] { ++asked; });
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("KORVEX_HOME", home.filePath("k"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(KORVEX_CLIENT_EXE, {});
    QElapsedTimer waited;
    waited.start();
    while (p.state() != QProcess::NotRunning && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(p.state(), QProcess::NotRunning);
    EXPECT_EQ(p.exitCode(), 0);
    // One more event pass delivers the `showRequested` that the child's message caused.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(QDir(home.filePath("k")).exists()); // ended before preparing anything
}
