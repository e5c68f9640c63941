// The logon and the end of a session as they happen in the real program, in real X windows, against the
// reference server: what only shows in a real run (timers against modal boxes, the first start's files).

#include "Desktop.h"
#include "net/Command.h"
#include "net/SendCommand.h"
#include "net/TBBClient.h"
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
        const QString display = e2e::XDisplay::FromEnvironment(&why);
        if (display.isEmpty()) GTEST_SKIP() << why.toStdString();
        x = std::make_unique<e2e::XDisplay>(display);
        server = std::make_unique<ReferenceServer>(KORVEX_SERVER_EXE, serverData.path());
        ASSERT_TRUE(server->Start()) << server->Output().toStdString();
        program = std::make_unique<e2e::KorvexProgram>(KORVEX_CLIENT_EXE, display);
        program->UseServer(server->Port());
    }
    void TearDown() override {
        if (program && program->Running()) std::cerr << program->Output().toStdString();
    }
    // The program started with "--logon" as ./run starts it; returns its main window.
    QString StartLoggedOn(const QString& nick) {
        program->WriteFile("korvex.ini", "[CONFIG]\r\nStartWithWindows=0\r\nAutoLogin=0\r\n");
        if (!program->Start({"--logon", nick, "secret1"})) return {};
        return x->WaitForWindow(program->Pid(), "^" + nick + "$", 30000);
    }
    // The logon window is enabled once the server has answered the version request of the program's
    // connection.
    QString WaitForReadyLogonWindow() {
        const QString logon = x->WaitForWindow(program->Pid(), "^Korvex Logon", 30000);
        QElapsedTimer t;
        t.start();
        while (!server->Output().contains("connected from") && t.elapsed() < 10000)
            e2e::Pause(100);
        e2e::Pause(1500);
        return logon;
    }
    int Logons(const QByteArray& nick) { return int(server->Output().count("logged on as " + nick + "\n")); }

    QTemporaryDir serverData;
    std::unique_ptr<e2e::XDisplay> x;
    std::unique_ptr<ReferenceServer> server;
    std::unique_ptr<e2e::KorvexProgram> program;
};

// Message boxes carry the program's name as their title; the logon window and the main window have others.
const QString NoticeTitle = "^Korvex$";

TEST_F(LogonEndToEnd, LogonElsewhereNoticeStaysUntilClosedThenTheProgramEnds) {
    ASSERT_FALSE(StartLoggedOn("alice").isEmpty()) << program->Output().toStdString();
    ASSERT_EQ(Logons("alice"), 1);

    // alice logs on from another place (a protocol-level client).
    net::TBBClient other;
    other.SetAddress("127.0.0.1");
    other.SetPort(server->Port());
    other.SetActive(true);
    QElapsedTimer t;
    t.start();
    while (!other.Active() && t.elapsed() < 5000)
        e2e::Pause(20);
    ASSERT_TRUE(other.Active());
    net::SendCommand(other,
                     net::MakeCommand("Login", {"alice", "secret1", "001122334455", "0123456789ABCDEF"}));

    const QString notice = x->WaitForWindow(program->Pid(), NoticeTitle, 10000);
    ASSERT_FALSE(notice.isEmpty()) << "no notice window";
    // The program used to end one second after the notice appeared, taking it along. Beyond the 10 s of the
    // reconnection, too: the notice must not be followed by a logon that throws the other place out.
    e2e::Pause(12000);
    EXPECT_TRUE(program->Running());
    EXPECT_EQ(x->Windows(program->Pid(), NoticeTitle).join(' ').toStdString(), notice.toStdString());
    EXPECT_EQ(Logons("alice"), 2) << server->Output().toStdString();

    ASSERT_TRUE(x->PressKeys(notice, {"Return"}));
    EXPECT_TRUE(program->WaitForEnd(5000));
    EXPECT_EQ(program->ExitCode(), 0);
}

TEST_F(LogonEndToEnd, FirstStartWaitsForTheUserInsteadOfCountingDown) {
    ASSERT_TRUE(program->Start());
    const QString logon = x->WaitForWindow(program->Pid(), "^Korvex Logon", 30000);
    ASSERT_FALSE(logon.isEmpty()) << program->Output().toStdString();
    // The first start writes automatic logon on; with no account saved there is nothing to count down to.
    e2e::Pause(1000);
    ASSERT_TRUE(program->ReadFile("korvex.ini").contains("AutoLogin=1"));
    e2e::Pause(12000); // the countdown is 10 s from the server's version answer
    EXPECT_TRUE(x->Windows(program->Pid(), NoticeTitle).isEmpty()) << "a message box appeared by itself";
    EXPECT_EQ(x->Windows(program->Pid(), "^Korvex Logon").join(' ').toStdString(), logon.toStdString());
    EXPECT_FALSE(server->Output().contains("refused Login")) << server->Output().toStdString();
}

// Setup > Save wrote the automatic logon option as it had been read at start-up, turning on again what the
// user had just turned off in the logon window.
TEST_F(LogonEndToEnd, SetupSaveKeepsAutomaticLogonOff) {
    ASSERT_TRUE(program->Start());
    const QString logon = WaitForReadyLogonWindow();
    ASSERT_FALSE(logon.isEmpty()) << program->Output().toStdString();
    ASSERT_TRUE(program->ReadFile("korvex.ini").contains("AutoLogin=1")); // the first start's default
    // Nickname, Tab, password, Tab to "Save password", Tab to "Login Automatically", untick it, Return.
    ASSERT_TRUE(x->Type(logon, "alice"));
    ASSERT_TRUE(x->PressKeys(logon, {"Tab"}));
    ASSERT_TRUE(x->Type(logon, "secret1"));
    ASSERT_TRUE(x->PressKeys(logon, {"Tab", "Tab", "space"}));
    e2e::Pause(500);
    ASSERT_TRUE(program->ReadFile("korvex.ini").contains("AutoLogin=0"));
    ASSERT_TRUE(x->PressKeys(logon, {"Return"}));
    const QString main = x->WaitForWindow(program->Pid(), "^alice$", 15000);
    ASSERT_FALSE(main.isEmpty()) << server->Output().toStdString();

    // File > Setup: the menu bar's first entry, then its fifth item.
    ASSERT_TRUE(x->ClickAt(main, 18, 10));
    ASSERT_TRUE(x->PressKeys(main, {"Down", "Down", "Down", "Down", "Down", "Return"}));
    const QString setup = x->WaitForWindow(program->Pid(), "^Setup", 10000);
    ASSERT_FALSE(setup.isEmpty());
    // Untick "Start with Windows" (so the file shows that Save, not Close, was pressed), then Save.
    ASSERT_TRUE(x->PressKeys(setup, {"Tab", "Tab", "space", "Tab", "space"}));
    e2e::Pause(1000);
    EXPECT_TRUE(x->Windows(program->Pid(), "^Setup").isEmpty()) << "the Setup window is still open";
    const QByteArray ini = program->ReadFile("korvex.ini");
    EXPECT_TRUE(ini.contains("StartWithWindows=0")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("AutoLogin=0")) << ini.toStdString();
}

} // namespace
