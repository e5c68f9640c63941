// The administrator's real console bans a user who is logged on in a second real program: that program shows
// the server's text and ends, a new start is refused, and once the ban is lifted he logs on again.

#include "Desktop.h"
#include "support/ReferenceServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::unique_ptr<e2e::KorvexProgram> loggedOnProgram(const QString& display, quint16 port, const QString& nick) {
    auto p = std::make_unique<e2e::KorvexProgram>(KORVEX_CLIENT_EXE, display);
    p->useServer(port);
    p->writeFile("korvex.ini", "[CONFIG]\r\nStartWithWindows=0\r\nAutoLogin=0\r\n");
    EXPECT_TRUE(p->start({"--logon", nick, "secret1"}));
    return p;
}

TEST(AdminEndToEnd, ABanFromTheConsoleKeepsAUserOutUntilItIsLifted) {
    QString why;
    const QString display = e2e::XDisplay::fromEnvironment(&why);
    if (display.isEmpty()) GTEST_SKIP() << why.toStdString();
    e2e::XDisplay x(display);
    QTemporaryDir serverData;
    ReferenceServer server(KORVEX_SERVER_EXE, serverData.path());
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    const QString notice = e2e::messageBoxTitle();

    auto admin = loggedOnProgram(display, server.port(), "admin");
    const QString adminMain = x.waitForWindow(admin->pid(), "^admin$", 30000);
    ASSERT_FALSE(adminMain.isEmpty()) << admin->output().toStdString() << server.output().toStdString();
    auto bobby = loggedOnProgram(display, server.port(), "bobby");
    ASSERT_FALSE(x.waitForWindow(bobby->pid(), "^bobby$", 30000).isEmpty()) << bobby->output().toStdString();

    // File > Admins Pack; the user name box has the focus: bobby, Enter asks for his details.
    ASSERT_TRUE(x.pressKeys(adminMain, {"alt+f", "a"}));
    const QString console = x.waitForWindow(admin->pid(), "^Admins Pack$", 10000);
    ASSERT_FALSE(console.isEmpty()) << admin->output().toStdString();
    e2e::pause(500);
    ASSERT_TRUE(x.type(console, "bobby"));
    ASSERT_TRUE(x.pressKeys(console, {"Return"}));
    e2e::pause(1000);
    // To "Black List" (its table takes the focus), past the name, address and card boxes, "Refresh" and
    // "Edit", to "Add".
    ASSERT_TRUE(x.pressKeys(console, {"ctrl+Tab"}));
    e2e::pause(500);
    ASSERT_TRUE(x.pressKeys(console, {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"}));

    // bobby's program shows why and ends.
    const QString closed = x.waitForWindow(bobby->pid(), notice, 10000);
    ASSERT_FALSE(closed.isEmpty()) << server.output().toStdString();
    const QString added = x.waitForWindow(admin->pid(), notice, 10000);
    ASSERT_FALSE(added.isEmpty());
    ASSERT_TRUE(x.pressKeys(added, {"Return"}));
    ASSERT_TRUE(x.pressKeys(closed, {"Return"}));
    EXPECT_TRUE(bobby->waitForEnd(10000));

    // A new start is refused.
    auto again = loggedOnProgram(display, server.port(), "bobby");
    EXPECT_FALSE(x.waitForWindow(again->pid(), notice, 15000).isEmpty()) << server.output().toStdString();
    EXPECT_TRUE(x.windows(again->pid(), "^bobby$").isEmpty());
    EXPECT_TRUE(server.output().contains("black-listed")) << server.output().toStdString();
    again.reset();

    // "Remove" (two buttons on), OK, and the confirmation; then bobby logs on.
    ASSERT_TRUE(x.pressKeys(console, {"Tab", "Tab", "space"}));
    const QString question = x.waitForWindow(admin->pid(), notice, 10000);
    ASSERT_FALSE(question.isEmpty());
    ASSERT_TRUE(x.pressKeys(question, {"Return"}));
    e2e::pause(500);
    const QString removed = x.waitForWindow(admin->pid(), notice, 10000);
    ASSERT_FALSE(removed.isEmpty());
    ASSERT_TRUE(x.pressKeys(removed, {"Return"}));
    auto back = loggedOnProgram(display, server.port(), "bobby");
    EXPECT_FALSE(x.waitForWindow(back->pid(), "^bobby$", 30000).isEmpty()) << server.output().toStdString();
}

} // namespace
