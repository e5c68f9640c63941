// The logon paths against the reference server itself (korvex-server --demo on a free port, temp data
// folder).

#include "SessionFixture.h"
#include "net/SendCommand.h"
#include "net/TBBClient.h"
#include "session/TFirstForm.h"
#include "session/TNewForm.h"
#include "support/ReferenceServer.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using namespace korvex;
using session::TFirstForm;

namespace {
class RealServerTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // An empty KORVEX_SERVER_EXE means this build has no server, so the test is skipped rather
        // than failed.
        if (QByteArray(KORVEX_SERVER_EXE).isEmpty()) GTEST_SKIP() << "no reference server in this build";
        // The server's data folder is inside the fixture's temporary home, so accounts made by one
        // test never reach another.
        ref = std::make_unique<ReferenceServer>(KORVEX_SERVER_EXE, home.filePath("server-data"));
        // On a failed start the server's own output is printed to show why.
        ASSERT_TRUE(ref->Start()) << ref->Output().toStdString();
        // The third line of the address data is the port the server actually bound, so the client
        // connects to this server.
        StartDataModule("localhost\r\n127.0.0.1\r\n" + QByteArray::number(ref->Port()) + "\r\n");
        form = new TFirstForm(*dm);
        form->show();
        // The logon button enables only once the connection is ready; the 10 s limit allows for
        // the server's start-up.
        ASSERT_TRUE(WaitFor([this] { return form->LoginBut->isEnabled(); }, 10000));
    }
    void TearDown() override {
        // ref is still null when SetUp skipped before creating it.
        if (ref) ref->Stop();
        SessionTest::TearDown();
    }
    void LogOn(const QString& nick, const QString& pass) {
        form->NameBox->setEditText(nick);
        form->PassEdit->setText(pass);
        // The checks and any server reply happen after this returns, so callers wait for their
        // results.
        form->LoginButClick();
    }
    std::unique_ptr<ReferenceServer> ref;
    TFirstForm* form = nullptr;
};
} // namespace

TEST_F(RealServerTest, RefusedThenAcceptedLogon) {
    EXPECT_EQ(form->StatusLabel->text(), "Ready");
    LogOn("al", "secret1");
    // "al" is too short, so its message comes from the local check at once, with no wait.
    EXPECT_EQ(dialogs.Texts(), QStringList{session::LangText(17)});
    LogOn("alice", "wrong-password");
    // The wrong password does reach the server, so its refusal arrives later as the second dialog.
    ASSERT_TRUE(WaitFor([&] { return dialogs.shown.size() == 2; }));
    EXPECT_EQ(dialogs.Texts().last(), session::LangText(14));
    EXPECT_TRUE(form->LoginBut->isEnabled());
    LogOn("alice", "secret1");
    ASSERT_TRUE(WaitFor([&] { return dm->MainForm != nullptr; }));
    EXPECT_EQ(dm->MainForm->Widget()->windowTitle(), "alice");
    EXPECT_EQ(dm->OwnNick, "alice");
    // After the logon the logon window closes and its guarded pointer turns null.
    EXPECT_TRUE(WaitFor([&] { return dm->FirstForm.isNull(); }));
}

TEST_F(RealServerTest, RegistrationRefusedThenAccepted) {
    form->NewButClick();
    session::TNewForm* reg = dm->NewForm;
    ASSERT_NE(reg, nullptr);
    // An existing name (in other letter case) with that user's own password: refused, and nobody logs on.
    reg->NameEdit->setText("ALICE");
    reg->PassEdit->setText("secret1");
    reg->Pass2Edit->setText("secret1");
    reg->OKButClick();
    ASSERT_TRUE(WaitFor([&] { return !dialogs.shown.isEmpty(); }, 10000));
    // The pause lets any further dialog arrive before the count is checked.
    QTest::qWait(300);
    ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.Texts().join('|').toStdString();
    EXPECT_TRUE(dialogs.Texts()[0].startsWith(session::LangText(13)));
    // The server's output would hold this line had the refused registration logged anyone on.
    EXPECT_FALSE(ref->Output().contains("logged on as alice"));
    EXPECT_EQ(dm->MainForm, nullptr);
    EXPECT_TRUE(dm->Accounts().isEmpty());

    // The window is still open: register a free name.
    ASSERT_TRUE(reg->isVisible());
    reg->NameEdit->setText("dave_42");
    reg->PassEdit->setText("secret7");
    reg->Pass2Edit->setText("secret7");
    reg->OKButClick();
    ASSERT_TRUE(WaitFor([&] { return dm->MainForm != nullptr; }, 10000));
    EXPECT_EQ(dm->OwnNick, "dave_42");
    EXPECT_TRUE(dialogs.Texts().contains(
        "New user \"dave_42\" registered successfully. You may now login as this user."));
}

TEST_F(RealServerTest, ServerRestartReconnectsAndLogsOnAgain) {
    LogOn("alice", "secret1");
    ASSERT_TRUE(WaitFor([&] { return dm->MainForm != nullptr; }));
    // Kept so the server can come back on the same port the client reconnects to.
    const quint16 port = ref->Port();
    ref->Stop();
    ASSERT_TRUE(WaitFor([&] { return !dm->MainClient->Active(); }));
    ASSERT_TRUE(ref->Start(port)) << ref->Output().toStdString();
    // Moves the manual clock past the reconnect interval so the client retries without waiting in
    // real time.
    Advance(10000);
    ASSERT_TRUE(WaitFor([&] { return ref->Output().contains("logged on as alice"); }, 10000));
    EXPECT_TRUE(dm->MainClient->Active());
    EXPECT_EQ(dm->Tray, session::TrayState::On);
}

TEST_F(RealServerTest, LogonElsewhereEndsThisSession) {
    LogOn("alice", "secret1");
    ASSERT_TRUE(WaitFor([&] { return dm->MainForm != nullptr; }));
    // A second, raw client logs on with the same account, and the server ends the first session.
    net::TBBClient other;
    other.SetAddress("127.0.0.1");
    other.SetPort(ref->Port());
    other.SetActive(true);
    ASSERT_TRUE(WaitFor([&] { return other.Active(); }));
    net::SendCommand(other,
                     net::MakeCommand("Login", {"alice", "secret1", "001122334455", "0123456789ABCDEF"}));
    ASSERT_TRUE(WaitFor([&] {
        return dialogs.Texts().contains(
            "You have been logged off as you have logged in from another location");
    }));
    EXPECT_FALSE(dm->MainClient->Active());
    // The request to end the program is expected only after the clock has moved on.
    Advance(1000);
    EXPECT_EQ(closed, 1);
}
