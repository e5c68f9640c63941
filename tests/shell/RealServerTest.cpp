// The logon paths against the reference server itself (korvex-server --demo on a free port, temp data
// folder).

#include "ShellFixture.h"
#include "net/FramedConnection.h"
#include "net/SendCommand.h"
#include "shell/LogonWindow.h"
#include "shell/RegistrationDialog.h"
#include "shell/Shell.h"
#include "support/ReferenceServer.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using namespace korvex;
using shell::LogonWindow;

namespace {
// Each case runs against a freshly started reference server whose data lives in the test's home
// folder. The logon window is left open and ready, with its logon button enabled, before the test
// body starts.
class RealServerTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        if (QByteArray(KORVEX_SERVER_EXE).isEmpty()) GTEST_SKIP() << "no reference server in this build";
        ref = std::make_unique<ReferenceServer>(KORVEX_SERVER_EXE, home.filePath("server-data"));
        // On failure the server's own output is printed, to show why it did not start.
        ASSERT_TRUE(ref->start()) << ref->output().toStdString();
        // The context is given the host lines and the port the reference server got, passed as
        // text.
        startContext("localhost\r\n127.0.0.1\r\n" + QByteArray::number(ref->port()) + "\r\n");
        form = new LogonWindow(*ctx);
        form->show();
        ASSERT_TRUE(waitFor([this] { return form->logOnButton->isEnabled(); }, 10000));
    }
    void TearDown() override {
        // ref is null when SetUp skipped, so only a started server is stopped.
        if (ref) ref->stop();
        ShellTest::TearDown();
    }
    // Fills the name box's edit text and the password, then calls logOn directly as a click would.
    void logOn(const QString& nick, const QString& pass) {
        form->nameBox->setEditText(nick);
        form->passEdit->setText(pass);
        form->logOn();
    }
    std::unique_ptr<ReferenceServer> ref;
    LogonWindow* form = nullptr;
};
} // namespace

TEST_F(RealServerTest, RefusedThenAcceptedLogon) {
    EXPECT_EQ(form->statusLabel->text(), "Ready");
    logOn("al", "secret1");
    // No wait: a nickname this short is refused by the client itself, before anything reaches the
    // server.
    EXPECT_EQ(dialogs.texts(), QStringList{session::langText(session::TextId::InvalidNickname)});
    logOn("alice", "wrong-password");
    // The wrong password needs a round trip to the server, hence the wait for the second dialog.
    ASSERT_TRUE(waitFor([&] { return dialogs.shown.size() == 2; }));
    EXPECT_EQ(dialogs.texts().last(), session::langText(session::TextId::LogonFailed));
    EXPECT_TRUE(form->logOnButton->isEnabled());
    logOn("alice", "secret1");
    ASSERT_TRUE(waitFor([&] { return windows().mainWindow != nullptr; }));
    EXPECT_EQ(windows().mainWindow->widget()->windowTitle(), "alice");
    EXPECT_EQ(ctx->state.ownNick, "alice");
    // The logon window is closed only after the main window exists, so the tracked pointer turns
    // null later.
    EXPECT_TRUE(waitFor([&] { return windows().logonWindow.isNull(); }));
}

TEST_F(RealServerTest, RegistrationRefusedThenAccepted) {
    form->openRegistration();
    shell::RegistrationDialog* reg = windows().registrationDialog;
    ASSERT_NE(reg, nullptr);
    // An existing name (in other letter case) with that user's own password: refused, and nobody logs on.
    reg->nameEdit->setText("ALICE");
    reg->passEdit->setText("secret1");
    reg->pass2Edit->setText("secret1");
    reg->accept();
    ASSERT_TRUE(waitFor([&] { return !dialogs.shown.isEmpty(); }, 10000));
    // Gives any further dialog time to show, so the count check below also proves the refusal
    // produced only one.
    QTest::qWait(300);
    ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(dialogs.texts()[0].startsWith(session::langText(session::TextId::RegistrationRefused)));
    // The server's log shows that no logon happened on its side either.
    EXPECT_FALSE(ref->output().contains("logged on as alice"));
    EXPECT_EQ(windows().mainWindow, nullptr);
    EXPECT_TRUE(ctx->accounts.list().isEmpty());

    // The window is still open: register a free name.
    ASSERT_TRUE(reg->isVisible());
    reg->nameEdit->setText("dave_42");
    reg->passEdit->setText("secret7");
    reg->pass2Edit->setText("secret7");
    reg->accept();
    ASSERT_TRUE(waitFor([&] { return windows().mainWindow != nullptr; }, 10000));
    EXPECT_EQ(ctx->state.ownNick, "dave_42");
    EXPECT_TRUE(dialogs.texts().contains(
        "New user \"dave_42\" registered successfully. You may now login as this user."));
}

TEST_F(RealServerTest, ServerRestartReconnectsAndLogsOnAgain) {
    logOn("alice", "secret1");
    ASSERT_TRUE(waitFor([&] { return windows().mainWindow != nullptr; }));
    // The server is restarted on the same port, because the client still holds that port.
    const quint16 port = ref->port();
    ref->stop();
    ASSERT_TRUE(waitFor([&] { return !ctx->connection.active(); }));
    ASSERT_TRUE(ref->start(port)) << ref->output().toStdString();
    // Moves the fixture's clock on, so time-driven retries are due.
    advance(10000);
    ASSERT_TRUE(waitFor([&] { return ref->output().contains("logged on as alice"); }, 10000));
    EXPECT_TRUE(ctx->connection.active());
    EXPECT_EQ(ctx->tray, session::TrayState::On);
}

TEST_F(RealServerTest, LogonElsewhereEndsThisSession) {
    logOn("alice", "secret1");
    ASSERT_TRUE(waitFor([&] { return windows().mainWindow != nullptr; }));
    // A second raw connection logging on with the same name and password makes the server end the
    // first session.
    net::FramedConnection other;
    other.setAddress("127.0.0.1");
    other.setPort(ref->port());
    other.setActive(true);
    ASSERT_TRUE(waitFor([&] { return other.active(); }));
    net::sendCommand(other,
                     net::makeCommand("Login", {"alice", "secret1", "001122334455", "0123456789ABCDEF"}));
    ASSERT_TRUE(waitFor([&] {
        return dialogs.texts().contains(
            "You have been logged off as you have logged in from another location");
    }));
    EXPECT_FALSE(ctx->connection.active());
    // Once fixture time has moved on, the ended session leads to exactly one close.
    advance(1000);
    EXPECT_EQ(closed, 1);
}
