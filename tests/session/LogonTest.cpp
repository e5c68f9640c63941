/*
 * Tests of the logon window, TFirstForm, against the fixture's local test server.
 * StartDataModuleForServer points the data module at the server and ShowLogon opens the window,
 * which stays disabled until the GetVersion reply arrives. Tests log on by filling the name box
 * and password and pressing the button in code. They then check the commands the server received
 * and their order, the fields the data module stored, the dialogs shown and the close counter. The
 * auto-logon countdown, the keep-alive and reconnection are driven with Advance, with short real
 * waits so that socket traffic arrives before it is counted.
 */
#include "SessionFixture.h"
#include "formats/IniFile.h"
#include "net/TBBClient.h"
#include "session/MainShell.h"
#include "session/TFirstForm.h"
#include "session/TSetupForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace korvex;
using session::TFirstForm;

class LogonTest : public SessionTest {
protected:
    TFirstForm* ShowLogon() {
        // The data module tracks this window as FirstForm; tests that reopen it delete the old one
        // through that pointer.
        auto* form = new TFirstForm(*dm);
        form->show();
        return form;
    }
    bool WaitReady(TFirstForm* form) {
        // The login button is enabled only once the version reply is in, so it serves as the
        // readiness signal.
        return WaitFor([form] { return form->LoginBut->isEnabled(); });
    }
    void LogOn(TFirstForm* form, const QString& nick = "alice", const QString& pass = "secret1") {
        form->NameBox->setEditText(nick);
        form->PassEdit->setText(pass);
        // Pressing the button in code runs the local checks at once, so a refusal is visible as
        // soon as the call returns.
        form->LoginButClick();
    }
};

TEST_F(LogonTest, DisabledUntilTheVersionReplyThenReady) {
    StartDataModuleForServer();
    TFirstForm* form = ShowLogon();
    EXPECT_FALSE(form->NameBox->isEnabled());
    EXPECT_FALSE(form->LoginBut->isEnabled());
    ASSERT_TRUE(WaitReady(form));
    EXPECT_EQ(form->StatusLabel->text(), "Ready");
    EXPECT_TRUE(form->PassEdit->isEnabled());
    // Only GetVersion is sent before a logon.
    EXPECT_EQ(server.ReceivedNames(), QList<QByteArray>{"GetVersion"});
    EXPECT_EQ(dm->GetCodecBufferSize("GSM2"), 3000); // the codec list of the reply
    EXPECT_EQ(dm->LastSoundPlayed, "Connect.wav");
    EXPECT_EQ(dm->Tray, session::TrayState::On);
    EXPECT_EQ(form->windowTitle(), "Korvex Logon  ");
}

TEST_F(LogonTest, ShortNicknameOrPasswordIsRefusedLocally) {
    StartDataModuleForServer();
    TFirstForm* form = ShowLogon();
    ASSERT_TRUE(WaitReady(form));
    struct Case {
        QString nick, pass;
        int text;
    };
    // The server's nickname rule: "abc" passed a local 3-character check and was then refused by the server.
    for (const Case& c : {Case{"al", "secret1", 17}, Case{"abc", "secret1", 17}, Case{"al@ce", "secret1", 17},
                          Case{"alice", "1234", 18}}) {
        dialogs.shown.clear();
        LogOn(form, c.nick, c.pass);
        EXPECT_EQ(dialogs.Texts(), QStringList{session::LangText(c.text)}) << c.text;
        EXPECT_TRUE(form->LoginBut->isEnabled());
    }
    // A short real wait lets a wrongly sent Login reach the server before it is counted.
    QTest::qWait(50);
    EXPECT_EQ(server.Count("Login"), 0);
}

TEST_F(LogonTest, GoodLogonOpensTheMainWindowAndFetchesLists) {
    StartDataModuleForServer();
    TFirstForm* form = ShowLogon();
    ASSERT_TRUE(WaitReady(form));
    LogOn(form);
    // The lists are requested after the logon reply, so waiting for GetBList ensures the whole
    // sequence has arrived.
    ASSERT_TRUE(WaitFor([&] { return dm->MainForm != nullptr && server.Count("GetBList") == 1; }));
    EXPECT_EQ(dm->MainForm->Widget()->windowTitle(), "alice");
    EXPECT_TRUE(dm->MainForm->Widget()->isVisible());
    EXPECT_TRUE(WaitFor([&] { return dm->FirstForm.isNull(); }));
    EXPECT_EQ(closed, 0); // the logon window closing after a logon does not end the program
    EXPECT_TRUE(dm->LoggedIn);
    EXPECT_EQ(dm->OwnPassword, "secret1");
    EXPECT_EQ(dm->SoundPort, 7001);
    EXPECT_EQ(dm->OwnEmail, "alice@example.org");
    EXPECT_TRUE(dm->CheckConnectTimer->Enabled());
    // received[0] is GetVersion, so the logon is the second command; its field 4 must carry PcId.
    const auto login = server.received[1];
    EXPECT_EQ(login.name, "Login");
    EXPECT_EQ(login.field(4), dm->PcId());
    EXPECT_EQ(server.ReceivedNames().mid(2), (QList<QByteArray>{"GetCList", "GetBInfo", "GetBList"}));
    EXPECT_EQ(dm->AUserTable.Column("Name"), QList<QByteArray>{"alice"});
    // Passwords are not saved unless asked for; the account and the last name are.
    EXPECT_EQ(dm->Accounts().value(0).pass, "");
    EXPECT_EQ(dm->Accounts().value(0).email, "alice@korvex.chat");
    EXPECT_EQ(formats::IniFile(home.filePath("korvex.ini")).ReadString("Main", "UserName"), "alice");
}

TEST_F(LogonTest, WrongPasswordShowsTextFourteenAndEnablesTheButtons) {
    StartDataModuleForServer();
    TFirstForm* form = ShowLogon();
    ASSERT_TRUE(WaitReady(form));
    LogOn(form, "alice", "wrongpass");
    // The button is disabled while the logon is pending and enabled again by the refusal.
    EXPECT_FALSE(form->LoginBut->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !dialogs.shown.isEmpty(); }));
    EXPECT_EQ(dialogs.Texts(), QStringList{session::LangText(14)});
    EXPECT_EQ(dialogs.shown[0].kind, session::DialogKind::Error); // a failure, not an information
    EXPECT_TRUE(form->LoginBut->isEnabled());
    EXPECT_TRUE(form->NewBut->isEnabled());
    EXPECT_EQ(dm->MainForm, nullptr);
}

TEST_F(LogonTest, AutoLogonCountsDownTenTicksAndAKeyStopsIt) {
    // The countdown needs AutoLogin, SavePassword and a saved account under the last user name;
    // the saved password is filled in when the window opens.
    WriteAppFile("korvex.ini", "[Config]\r\nAutoLogin=1\r\nSavePassword=1\r\n[Main]\r\nUserName=alice\r\n");
    StartDataModuleForServer();
    dm->SaveAccount("alice", "secret1", "alice@korvex.chat");
    TFirstForm* form = ShowLogon();
    EXPECT_EQ(form->PassEdit->text(), "secret1");
    ASSERT_TRUE(WaitReady(form));
    // Ten one-second ticks: after nine the label shows 1 left and nothing is sent, and the tenth
    // sends Login.
    Advance(9000);
    EXPECT_EQ(form->cbLoginAuto->text(), "Login Automatically (1)");
    EXPECT_EQ(server.Count("Login"), 0);
    Advance(1000);
    ASSERT_TRUE(WaitFor([&] { return dm->MainForm != nullptr; }));
    EXPECT_EQ(server.Count("Login"), 1);
    EXPECT_TRUE(dm->AutoLogonActive);
    EXPECT_FALSE(dm->MainForm->Widget()->isVisible()); // an automatic logon goes to the tray
    EXPECT_EQ(dm->Accounts().value(0).pass, "secret1");
}

TEST_F(LogonTest, AnyKeyStopsTheCountdown) {
    WriteAppFile("korvex.ini", "[Config]\r\nAutoLogin=1\r\nSavePassword=1\r\n[Main]\r\nUserName=alice\r\n");
    StartDataModuleForServer();
    dm->SaveAccount("alice", "secret1", "alice@korvex.chat");
    TFirstForm* form = ShowLogon();
    ASSERT_TRUE(WaitReady(form));
    Advance(3000);
    EXPECT_EQ(form->cbLoginAuto->text(), "Login Automatically (7)");
    // Even Shift, which types nothing, stops the countdown and clears the count from the label.
    QTest::keyClick(form->PassEdit, Qt::Key_Shift);
    EXPECT_EQ(form->cbLoginAuto->text(), "Login Automatically");
    // Twice the countdown length passes and still no Login is sent.
    Advance(20000);
    QTest::qWait(50);
    EXPECT_EQ(server.Count("Login"), 0);
}

// The countdown needs an account to log on with. The data module writes "AutoLogin" on at the first start, so
// without this rule a new user's first start counted down on empty fields into an error box.
TEST_F(LogonTest, CountdownOnlyWithASavedNicknameAndPassword) {
    struct Case {
        const char* what;
        QByteArray ini;
        QByteArray savedPassword; // null: no saved account
        bool countsDown;
    };
    const Case cases[] = {
        {"first start", "", QByteArray(), false},
        {"nickname without a saved password", "[Config]\r\nAutoLogin=1\r\n[Main]\r\nUserName=alice\r\n", "",
         false},
        {"saved account", "[Config]\r\nAutoLogin=1\r\nSavePassword=1\r\n[Main]\r\nUserName=alice\r\n",
         "secret1", true},
    };
    StartDataModuleForServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no window, a disconnected client and no ini or account file, so
        // DataModuleCreate sees only what the case writes.
        if (dm->FirstForm) delete dm->FirstForm.data();
        dm->MainClient->SetActive(false);
        QFile::remove(home.filePath("korvex.ini"));
        QFile::remove(dm->UserDbfPath());
        if (!c.ini.isEmpty()) WriteAppFile("korvex.ini", c.ini);
        dm->DataModuleCreate(); // writes the start options back, "AutoLogin" on when absent
        // An empty but non-null password still saves an account, which must not count down either.
        if (!c.savedPassword.isNull()) dm->SaveAccount("alice", c.savedPassword, "alice@korvex.chat");
        dm->LoggedIn = false; // no automatic re-logon from the case before
        server.received.clear();
        dialogs.shown.clear();
        TFirstForm* form = ShowLogon();
        ASSERT_TRUE(WaitReady(form));
        // The box is ticked in every case because DataModuleCreate writes AutoLogin on; only the
        // saved account decides whether it counts down.
        EXPECT_TRUE(form->cbLoginAuto->isChecked());
        Advance(10000);
        QTest::qWait(50);
        EXPECT_EQ(server.Count("Login"), c.countsDown ? 1 : 0);
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.Texts().join('|').toStdString();
        // Filling both fields by hand and ticking the box again arms it.
        if (!c.countsDown) {
            EXPECT_EQ(form->cbLoginAuto->text(), "Login Automatically");
            form->NameBox->setEditText("alice");
            form->PassEdit->setText("secret1");
            form->cbLoginAuto->click(); // off
            form->cbLoginAuto->click(); // on again
            Advance(10000);
            EXPECT_TRUE(WaitFor([&] { return server.Count("Login") == 1; }));
        }
        // Removes the main window a logon opened, so the next case starts logged out.
        if (dm->MainForm) {
            delete dm->MainForm->Widget();
            dm->MainForm = nullptr;
        }
    }
}

TEST_F(LogonTest, SetupSaveKeepsTheAutoLogonChoice) {
    StartDataModuleForServer(); // first start: "AutoLogin" written on
    TFirstForm* form = ShowLogon();
    ASSERT_TRUE(WaitReady(form));
    ASSERT_TRUE(form->cbLoginAuto->isChecked());
    // Unticking writes AutoLogin off to the ini at once; the default true in ReadBool makes a
    // missing key fail the check.
    form->cbLoginAuto->click();
    const auto autoLogin = [&] {
        return formats::IniFile(home.filePath("korvex.ini")).ReadBool("Config", "AutoLogin", true);
    };
    EXPECT_FALSE(autoLogin());
    LogOn(form);
    ASSERT_TRUE(WaitFor([&] { return dm->MainForm != nullptr; }));
    auto* setup = new session::TSetupForm(*dm);
    setup->show();
    setup->SaveButClick(); // nothing changed
    EXPECT_FALSE(autoLogin());
    // And the next start finds it off.
    dm->DataModuleCreate();
    EXPECT_FALSE(autoLogin());
}

TEST_F(LogonTest, NewerServerVersionPromptsAndNoEndsTheProgram) {
    StartDataModuleForServer();
    struct Case {
        QByteArray version;
        bool prompt;
    };
    // Versions compare as decimal numbers against 3.26: 3.27 and 3.3 are newer, 3.259 is older,
    // and unreadable or empty versions never prompt.
    for (const Case& c : {Case{"3.26", false}, Case{"3.27", true}, Case{"3.3", true}, Case{"3.259", false},
                          Case{"abc", false}, Case{"", false}}) {
        SCOPED_TRACE(c.version.toStdString());
        dialogs.shown.clear();
        // The scripted answer is No, which ends the program with the button still disabled.
        dialogs.answers = {false};
        closed = 0;
        server.version = c.version;
        // Disconnecting and replacing the window makes each case send GetVersion again.
        dm->MainClient->SetActive(false);
        delete dm->FirstForm.data();
        TFirstForm* form = ShowLogon();
        if (c.prompt) {
            ASSERT_TRUE(WaitFor([&] { return closed == 1; }));
            EXPECT_TRUE(
                dialogs.Texts().value(0).startsWith("A new Korvex Client v" + c.version + " is available"));
            EXPECT_FALSE(form->LoginBut->isEnabled());
        } else {
            EXPECT_TRUE(WaitReady(form));
            EXPECT_TRUE(dialogs.shown.isEmpty());
            EXPECT_EQ(closed, 0);
        }
    }
}

TEST_F(LogonTest, KeepAliveOnlyOnAnIdleConnection) {
    StartDataModuleForServer();
    TFirstForm* form = ShowLogon();
    ASSERT_TRUE(WaitReady(form));
    LogOn(form);
    ASSERT_TRUE(WaitFor([&] { return server.Count("GetBList") == 1; }));
    // Other commands every 10 s: no keep-alive.
    for (int i = 0; i < 6; ++i) {
        Advance(10000);
        dm->SendCmd("GetCList", {dm->OwnNick});
    }
    QTest::qWait(50);
    EXPECT_EQ(server.Count("p"), 0);
    // A "p" goes out only after 20 s with no other command: 19 s sends none, and the 20th second
    // sends one with the own nickname.
    Advance(19000);
    QTest::qWait(50);
    EXPECT_EQ(server.Count("p"), 0);
    Advance(1000);
    ASSERT_TRUE(WaitFor([&] { return server.Count("p") == 1; }));
    EXPECT_EQ(server.received.last().field(1), "alice");
    // Five more seconds send no second "p".
    Advance(5000);
    QTest::qWait(50);
    EXPECT_EQ(server.Count("p"), 1);
    // The server's own "p" is answered at once.
    server.Send("p");
    ASSERT_TRUE(WaitFor([&] { return server.Count("p") == 2; }));
}

TEST_F(LogonTest, LostConnectionReconnectsLogsOnAgainAndReentersTheRoom) {
    StartDataModuleForServer();
    TFirstForm* form = ShowLogon();
    ASSERT_TRUE(WaitReady(form));
    LogOn(form);
    ASSERT_TRUE(WaitFor([&] { return server.Count("GetBList") == 1; }));
    dm->ChatFormTable.Append({{"FormName", "chat3"}, {"Name", "Lobby"}});
    dm->RoomPassword = "rp";
    // The reconnect finds chat3 as room General/Lobby, and JoinRoom carries these values followed
    // by RoomPassword.
    dm->FindRoomWindow = [](const QByteArray& form) -> std::optional<session::RoomWindowRef> {
        if (form != "chat3") return std::nullopt;
        return session::RoomWindowRef{"General", "Lobby", true};
    };
    dm->AUserTable.Append({{"Name", "bob"}});

    const quint16 port = server.Port();
    server.received.clear();
    // The port is kept so that the server can listen on the same port again after the drop.
    server.StopListening();
    server.DropClients();
    ASSERT_TRUE(WaitFor([&] { return !dm->MainClient->Active(); }));
    EXPECT_EQ(dm->Tray, session::TrayState::Off);
    // Until the logon is answered again the list keeps what it showed, marked as not current.
    EXPECT_FALSE(dm->SessionOnline());
    EXPECT_FALSE(dm->CanSend());
    EXPECT_EQ(dm->AUserTable.Column("Name"), (QList<QByteArray>{"alice", "bob"}));
    ASSERT_TRUE(server.Listen(port)); // the server is back
    // The retry runs after ten seconds. It logs on with the stored password and rejoins the room
    // before asking for the version.
    Advance(10000);
    ASSERT_TRUE(WaitFor([&] { return server.Count("GetVersion") == 1; }));
    const QList<QByteArray> expected{"Login", "JoinRoom", "GetVersion"};
    EXPECT_EQ(server.ReceivedNames().mid(0, 3), expected);
    EXPECT_EQ(server.received[0].field(2), "secret1");
    const auto& join = server.received[1];
    EXPECT_EQ(join.field(2), "General");
    EXPECT_EQ(join.field(3), "Lobby");
    EXPECT_EQ(join.field(4), "rp");
    EXPECT_EQ(join.field(5), "1");
    // The logon answer starts the lists afresh: only what the server lists now is shown.
    ASSERT_TRUE(WaitFor([&] { return dm->SessionOnline(); }));
    EXPECT_EQ(dm->AUserTable.Column("Name"), QList<QByteArray>{"alice"});
}

TEST_F(LogonTest, FirstConnectionIsRetriedWhenTheServerIsDownAtStart) {
    // Listening once only to get a free port; stopping makes the first connection fail.
    ASSERT_TRUE(server.Listen());
    const quint16 port = server.Port();
    server.StopListening();
    StartDataModule("localhost\r\n127.0.0.1\r\n" + QByteArray::number(port) + "\r\n");
    TFirstForm* form = ShowLogon();
    // The real wait lets the failed attempt settle, and the window stays disabled until the retry
    // succeeds.
    QTest::qWait(200);
    EXPECT_FALSE(form->LoginBut->isEnabled());
    ASSERT_TRUE(server.Listen(port));
    Advance(10000);
    EXPECT_TRUE(WaitReady(form));
}

TEST_F(LogonTest, OnlyAWebHostConfiguredConnectsThere) {
    ASSERT_TRUE(server.Listen());
    // With no chat host, the connection goes to the web host.
    StartDataModule("127.0.0.1\r\n\r\n" + QByteArray::number(server.Port()) + "\r\n");
    TFirstForm* form = ShowLogon();
    EXPECT_TRUE(WaitReady(form));
}

TEST_F(LogonTest, OwnPasswordFollowsAConfirmedChangeOnly) {
    StartDataModuleForServer();
    TFirstForm* form = ShowLogon();
    ASSERT_TRUE(WaitReady(form));
    // Ticking SaveBox keeps the password in the saved account, so a confirmed change reaches
    // Accounts too.
    form->SaveBox->click();
    LogOn(form);
    ASSERT_TRUE(WaitFor([&] { return server.Count("GetBList") == 1; }));
    // An RSetInfo for the own nickname, in any case, updates the password; one for another
    // nickname shows a box but changes nothing and adds no account.
    server.Send("RSetInfo", {"ALICE", "", "", "", "newsecret"});
    ASSERT_TRUE(WaitFor([&] { return dialogs.Texts().contains("Your Info Updated"); }));
    EXPECT_EQ(dm->OwnPassword, "newsecret");
    EXPECT_EQ(dm->Accounts().value(0).pass, "newsecret");
    dialogs.shown.clear();
    server.Send("RSetInfo", {"mallory", "", "", "", "x12345"});
    ASSERT_TRUE(WaitFor([&] { return !dialogs.shown.isEmpty(); }));
    EXPECT_EQ(dm->OwnPassword, "newsecret");
    EXPECT_EQ(dm->Accounts().size(), 1);
}

TEST_F(LogonTest, ClosingTheLogonWindowByHandEndsTheProgram) {
    StartDataModule("w\r\n\r\n0\r\n");
    TFirstForm* form = ShowLogon();
    // With no logon done, closing the window counts one close at once, unlike the close that
    // follows a logon.
    form->close();
    EXPECT_EQ(closed, 1);
}
