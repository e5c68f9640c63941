// The logon and the end of a session as they happen in the real program, in real X windows, against the
// reference server: what only shows in a real run (timers against modal boxes, the first start's files).

#include "Desktop.h"
#include "net/Command.h"
#include "net/SendCommand.h"
#include "net/FramedConnection.h"
#include "support/ReferenceServer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace korvex;

namespace {

class LogonEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        const QString display = e2e::XDisplay::fromEnvironment(&why);
        if (display.isEmpty()) GTEST_SKIP() << why.toStdString();
        x = std::make_unique<e2e::XDisplay>(display);
        server = std::make_unique<ReferenceServer>(KORVEX_SERVER_EXE, serverData.path());
        ASSERT_TRUE(server->start()) << server->output().toStdString();
        program = std::make_unique<e2e::KorvexProgram>(KORVEX_CLIENT_EXE, display);
        program->useServer(server->port());
    }
    void TearDown() override {
        if (program && program->running()) std::cerr << program->output().toStdString();
    }
    // The program started with "--logon" as ./run starts it; returns its main window.
    QString startLoggedOn(const QString& nick) {
        program->writeFile("korvex.ini", "[CONFIG]\r\nStartWithWindows=0\r\nAutoLogin=0\r\n");
        if (!program->start({"--logon", nick, "secret1"})) return {};
        return x->waitForWindow(program->pid(), "^" + nick + "$", 30000);
    }
    // The logon window is enabled once the server has answered the version request of the program's
    // connection.
    QString waitForReadyLogonWindow() {
        const QString logon = x->waitForWindow(program->pid(), "^Korvex Logon", 30000);
        QElapsedTimer t;
        t.start();
        while (!server->output().contains("connected from") && t.elapsed() < 10000)
            e2e::pause(100);
        e2e::pause(1500);
        return logon;
    }
    int logons(const QByteArray& nick) { return int(server->output().count("logged on as " + nick + "\n")); }

    QTemporaryDir serverData;
    std::unique_ptr<e2e::XDisplay> x;
    std::unique_ptr<ReferenceServer> server;
    std::unique_ptr<e2e::KorvexProgram> program;
};

// Message boxes carry the program's title, once; the logon window and the main window have their own titles,
// with nothing added.
const QString noticeTitle = e2e::messageBoxTitle();

TEST_F(LogonEndToEnd, LogonElsewhereNoticeStaysUntilClosedThenTheProgramEnds) {
    ASSERT_FALSE(startLoggedOn("alice").isEmpty()) << program->output().toStdString();
    // The window shows on the logon answer; the server's log line may reach the test a little later.
    QElapsedTimer logged;
    logged.start();
    while (logons("alice") == 0 && logged.elapsed() < 10000)
        e2e::pause(50);
    ASSERT_EQ(logons("alice"), 1);

    // alice logs on from another place (a protocol-level client).
    net::FramedConnection other;
    other.setAddress("127.0.0.1");
    other.setPort(server->port());
    other.setActive(true);
    QElapsedTimer t;
    t.start();
    while (!other.active() && t.elapsed() < 5000)
        e2e::pause(20);
    ASSERT_TRUE(other.active());
    net::sendCommand(other,
                     net::makeCommand("Login", {"alice", "secret1", "001122334455", "0123456789ABCDEF"}));

    const QString notice = x->waitForWindow(program->pid(), noticeTitle, 10000);
    ASSERT_FALSE(notice.isEmpty()) << "no notice window";
    // The program used to end one second after the notice appeared, taking it along. Beyond the 10 s of the
    // reconnection, too: the notice must not be followed by a logon that throws the other place out.
    e2e::pause(12000);
    EXPECT_TRUE(program->running());
    EXPECT_EQ(x->windows(program->pid(), noticeTitle).join(' ').toStdString(), notice.toStdString());
    EXPECT_EQ(logons("alice"), 2) << server->output().toStdString();

    ASSERT_TRUE(x->pressKeys(notice, {"Return"}));
    EXPECT_TRUE(program->waitForEnd(5000));
    EXPECT_EQ(program->exitCode(), 0);
}

TEST_F(LogonEndToEnd, FirstStartWaitsForTheUserInsteadOfCountingDown) {
    ASSERT_TRUE(program->start());
    const QString logon = x->waitForWindow(program->pid(), "^Korvex Logon", 30000);
    ASSERT_FALSE(logon.isEmpty()) << program->output().toStdString();
    // The first start writes automatic logon on; with no account saved there is nothing to count down to.
    e2e::pause(1000);
    ASSERT_TRUE(program->readFile("korvex.ini").contains("AutoLogin=1"));
    e2e::pause(12000); // the countdown is 10 s from the server's version answer
    EXPECT_TRUE(x->windows(program->pid(), noticeTitle).isEmpty()) << "a message box appeared by itself";
    EXPECT_EQ(x->windows(program->pid(), "^Korvex Logon").join(' ').toStdString(), logon.toStdString());
    EXPECT_FALSE(server->output().contains("refused Login")) << server->output().toStdString();
}

// Setup > Save wrote the automatic logon option as it had been read at start-up, turning on again what the
// user had just turned off in the logon window.
TEST_F(LogonEndToEnd, SetupSaveKeepsAutomaticLogonOff) {
    ASSERT_TRUE(program->start());
    const QString logon = waitForReadyLogonWindow();
    ASSERT_FALSE(logon.isEmpty()) << program->output().toStdString();
    ASSERT_TRUE(program->readFile("korvex.ini").contains("AutoLogin=1")); // the first start's default
    // Nickname, Tab, password, Tab to "Save password", Tab to "Login Automatically", untick it, Return.
    ASSERT_TRUE(x->type(logon, "alice"));
    ASSERT_TRUE(x->pressKeys(logon, {"Tab"}));
    ASSERT_TRUE(x->type(logon, "secret1"));
    ASSERT_TRUE(x->pressKeys(logon, {"Tab", "Tab", "space"}));
    e2e::pause(500);
    ASSERT_TRUE(program->readFile("korvex.ini").contains("AutoLogin=0"));
    ASSERT_TRUE(x->pressKeys(logon, {"Return"}));
    const QString main = x->waitForWindow(program->pid(), "^alice$", 15000);
    ASSERT_FALSE(main.isEmpty()) << server->output().toStdString();

    // File > Setup: the menu bar's first entry, then its fifth item.
    ASSERT_TRUE(x->clickAt(main, 18, 10));
    ASSERT_TRUE(x->pressKeys(main, {"Down", "Down", "Down", "Down", "Down", "Return"}));
    const QString setup = x->waitForWindow(program->pid(), "^Setup", 10000);
    ASSERT_FALSE(setup.isEmpty());
    // Tick "Start when I log in" (left off at the logon; so the file shows that Save, not Close, was pressed),
    // then Save.
    ASSERT_TRUE(x->pressKeys(setup, {"Tab", "Tab", "space", "Tab", "space"}));
    e2e::pause(1000);
    EXPECT_TRUE(x->windows(program->pid(), "^Setup").isEmpty()) << "the Setup window is still open";
    const QByteArray ini = program->readFile("korvex.ini");
    EXPECT_TRUE(ini.contains("StartWithWindows=1")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("AutoLogin=0")) << ini.toStdString();
}

} // namespace
