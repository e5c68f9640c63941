// Ctrl+F12 pressed over another program's window, on a desktop with a window manager: the real program grabs
// the key for the whole desktop and comes up with the favorites window in adding mode, holding that window's
// title and picture and the address from the clipboard.

#include "Desktop.h"
#include "formats/FavoritesFiles.h"
#include "support/ReferenceServer.h"

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs one xdotool command on the given display, for the steps XDisplay has no method for:
// activating a window and pressing keys without a target window. It is true only on a normal exit
// with code 0 within 10 s.
bool xdotool(const QString& display, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TEST(FavoritesEndToEnd, CtrlF12OverAnotherWindowAddsItsPage) {
    e2e::FramedDisplay desktop;
    QString why;
    // The test needs its own display at 1280 by 1000 with a window manager, and it skips when
    // Xvfb, openbox or xwininfo is missing.
    const QString display = desktop.start(QSize(1280, 1000), &why);
    if (display.isEmpty()) GTEST_SKIP() << why.toStdString();
    QTemporaryDir serverData;
    ReferenceServer server(KORVEX_SERVER_EXE, serverData.path());
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    e2e::KorvexProgram program(KORVEX_CLIENT_EXE, display);
    program.useServer(server.port());
    // The settings file must exist before start() for the program to read it at launch.
    program.writeFile("korvex.ini", "[CONFIG]\r\nStartWithWindows=0\r\nAutoLogin=0\r\n");
    ASSERT_TRUE(program.start({"--logon", "alice", "secret1"}));
    const e2e::XDisplay x(display);
    ASSERT_FALSE(x.waitForWindow(program.pid(), "^alice$", 30000).isEmpty())
        << program.output().toStdString();

    QProcess page;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    page.setProcessEnvironment(env);
    page.start(KORVEX_PAGE_WINDOW_EXE,
               {"Example Domain - Browser", "https://example.org/page", "400", "300"});
    ASSERT_TRUE(page.waitForStarted(10000));
    const QString pageWindow = x.waitForWindow(page.processId(), "^Example Domain - Browser$", 10000);
    ASSERT_FALSE(pageWindow.isEmpty());
    // --sync waits until the page window is active, so the key below is pressed over it.
    ASSERT_TRUE(xdotool(display, {"windowactivate", "--sync", pageWindow}));
    e2e::pause(500);

    // The key goes to the desktop, not to a chosen window, so only the program's desktop-wide grab
    // can catch it.
    ASSERT_TRUE(xdotool(display, {"key", "ctrl+F12"}));
    const QString favorites = x.waitForWindow(program.pid(), "^Favorites$", 10000);
    ASSERT_FALSE(favorites.isEmpty()) << program.output().toStdString();
    // Adding mode: Space on the big button adds the captured page.
    ASSERT_TRUE(x.pressKeys(favorites, {"space"}));
    QByteArray base;
    // The file is polled up to 50 times at 100 ms, about 5 s, until it is written.
    for (int i = 0; i < 50 && base.isEmpty(); ++i) {
        e2e::pause(100);
        base = program.readFile("Favorites/base.dat");
    }
    // The page window is stopped once the file is read, before checks that can end the test early.
    page.kill();
    page.waitForFinished(5000);
    QString error;
    const auto records = korvex::formats::parseFavorites(base, &error);
    ASSERT_TRUE(records) << error.toStdString();
    ASSERT_EQ(records->size(), 1);
    EXPECT_EQ(records->first().name, "Example Domain - Browser");
    EXPECT_EQ(records->first().url, "https://example.org/page");
    EXPECT_TRUE(records->first().descr.startsWith("Added: "));
    // img holds a file name inside the Favorites/Images folder of the program home.
    const QImage picture(program.home() + "/Favorites/Images/" + QString::fromLatin1(records->first().img));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(100, 75)) << "a quarter of the page window each way";
    // (50, 37) is the centre of the 100x75 picture; the checks expect it reddish, with red above
    // 150 and green below 80.
    const QColor middle = picture.pixelColor(50, 37);
    EXPECT_GT(middle.red(), 150);
    EXPECT_LT(middle.green(), 80);
}

} // namespace
