// A conversation kept by the real program: a message arrives, its window is closed, the next message opens
// a new window that shows the first one above it. What the window shows is read back through the program
// itself: the whole view copied and sent as a message, which the other side receives.

#include "Desktop.h"
#include "ProtocolPeer.h"
#include "support/ReferenceServer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace korvex;

namespace {

TEST(HistoryEndToEnd, AClosedConversationIsThereWhenTheWindowOpensAgain) {
    QString why;
    const QString display = e2e::XDisplay::fromEnvironment(&why);
    if (display.isEmpty()) GTEST_SKIP() << why.toStdString();
    e2e::XDisplay x(display);
    QTemporaryDir serverData;
    ReferenceServer server(KORVEX_SERVER_EXE, serverData.path());
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    e2e::KorvexProgram alice(KORVEX_CLIENT_EXE, display);
    alice.useServer(server.port());
    alice.writeFile("korvex.ini", "[CONFIG]\r\nStartWithWindows=0\r\nAutoLogin=0\r\n");
    ASSERT_TRUE(alice.start({"--logon", "alice", "secret1"}));
    ASSERT_FALSE(x.waitForWindow(alice.pid(), "^alice$", 30000).isEmpty()) << alice.output().toStdString();

    e2e::ProtocolPeer bobby(server.port());
    QElapsedTimer t;
    t.start();
    while (!bobby.connection.active() && t.elapsed() < 5000)
        e2e::pause(20);
    bobby.send("Login", {"bobby", "secret1", "001122334455", "0123456789ABCDEF"});
    ASSERT_TRUE(bobby.waitFor("RLogin", 10000));

    bobby.send("PrivMsg", {"alice", "bobby", "remember the milk", "msg1"});
    QString window = x.waitForWindow(alice.pid(), "^bobby$", 10000);
    ASSERT_FALSE(window.isEmpty()) << alice.output().toStdString();
    ASSERT_TRUE(bobby.waitFor("RRPrivMsg", 10000));
    e2e::pause(500);
    ASSERT_TRUE(x.pressKeys(window, {"Escape"}));
    t.restart();
    while (!x.windows(alice.pid(), "^bobby$").isEmpty() && t.elapsed() < 10000)
        e2e::pause(100);
    ASSERT_TRUE(x.windows(alice.pid(), "^bobby$").isEmpty()) << "the message window did not close";

    bobby.send("PrivMsg", {"alice", "bobby", "and the bread", "msg1"});
    window = x.waitForWindow(alice.pid(), "^bobby$", 10000);
    ASSERT_FALSE(window.isEmpty());
    e2e::pause(500);
    // From the typing box back to the view, everything in it selected and copied, then pasted into the
    // typing box and sent.
    ASSERT_TRUE(x.pressKeys(window, {"shift+Tab", "ctrl+a", "ctrl+c", "Tab", "ctrl+v", "alt+s"}));
    const auto sent = bobby.waitFor("PrivMsg", 10000);
    ASSERT_TRUE(sent) << alice.output().toStdString();
    const QByteArray shown = sent->field(2);
    EXPECT_TRUE(shown.contains("remember the milk")) << shown.constData();
    EXPECT_TRUE(shown.contains("and the bread")) << shown.constData();
    EXPECT_LT(shown.indexOf("remember the milk"), shown.indexOf("and the bread"));
}

} // namespace
