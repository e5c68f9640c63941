// Where the real program puts its windows on a desktop whose window manager frames them: what only shows with
// a real frame around a real window.

#include "Desktop.h"
#include "support/ReferenceServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The main window opens in the bottom right corner of a 1000-pixel-high screen with its frame wholly on the
// screen: placed before the window manager had framed it, the frame's bottom edge used to hang past the
// screen's.
TEST(PlacementEndToEnd, TheMainWindowOpensWithItsFrameWhollyOnTheScreen) {
    e2e::FramedDisplay desktop;
    QString why;
    const QString display = desktop.start(QSize(1280, 1000), &why);
    if (display.isEmpty()) GTEST_SKIP() << why.toStdString();
    QTemporaryDir serverData;
    ReferenceServer server(KORVEX_SERVER_EXE, serverData.path());
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    e2e::KorvexProgram program(KORVEX_CLIENT_EXE, display);
    program.useServer(server.port());
    program.writeFile("korvex.ini", "[CONFIG]\r\nStartWithWindows=0\r\nAutoLogin=0\r\n");
    ASSERT_TRUE(program.start({"--logon", "alice", "secret1"}));
    const e2e::XDisplay x(display);
    const QString main = x.waitForWindow(program.pid(), "^alice$", 30000);
    ASSERT_FALSE(main.isEmpty()) << program.output().toStdString();
    e2e::pause(1500); // the window manager frames the window; the program may place it again then

    const QRect frame = x.frameGeometry(main);
    ASSERT_FALSE(frame.isEmpty());
    const QRect screen(0, 0, 1280, 1000);
    EXPECT_TRUE(screen.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // In the bottom right corner, not somewhere else on the screen.
    EXPECT_GE(frame.bottom(), screen.bottom() - 2);
    EXPECT_GE(frame.right(), screen.right() - 2);
}

} // namespace
