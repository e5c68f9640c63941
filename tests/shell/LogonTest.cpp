/*
 * Tests the logon window against the fake server from start-up to an open session. The window
 * stays disabled until the version reply, checks nickname and password locally, and on a good
 * reply opens the main window and requests the lists. Further tests cover the automatic-logon
 * countdown, task bar or tray placement, update prompts, keep-alive timing, reconnecting after a
 * lost connection, choosing another server in Setup and the start-at-login choice. Time moves only
 * through advance, so countdowns, keep-alives and retries all run on the manual clock.
 */
#include "ShellFixture.h"
#include "formats/IniFile.h"
#include "net/FramedConnection.h"
#include "shell/LogonWindow.h"
#include "shell/MainShell.h"
#include "shell/SettingsDialog.h"
#include "shell/Shell.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

using namespace korvex;
using shell::LogonWindow;

class LogonTest : public ShellTest {
protected:
    LogonWindow* showLogon() {
        auto* form = new LogonWindow(*ctx);
        form->show();
        return form;
    }
    // The logon button enables only after the version reply has been handled.
    bool waitReady(LogonWindow* form) {
        return waitFor([form] { return form->logOnButton->isEnabled(); });
    }
    // Fills the fields and calls logOn directly; the local checks run at once, while the server's
    // answer comes later.
    void logOn(LogonWindow* form, const QString& nick = "alice", const QString& pass = "secret1") {
        form->nameBox->setEditText(nick);
        form->passEdit->setText(pass);
        form->logOn();
    }
    // The names the main window lists as online.
    QStringList shownNames() const {
        QStringList names;
        // Reads the main window's list through a cast to MainShell; with no main window the result
        // is empty.
        if (auto* shell = static_cast<shell::MainShell*>(korvex::shell::Shell::of(*ctx).mainWindow))
            for (int i = 0; i < shell->list->count(); ++i)
                names.append(shell->list->item(i)->text());
        return names;
    }
};

TEST_F(LogonTest, DisabledUntilTheVersionReplyThenReady) {
    startContextForServer();
    LogonWindow* form = showLogon();
    EXPECT_FALSE(form->nameBox->isEnabled());
    EXPECT_FALSE(form->logOnButton->isEnabled());
    ASSERT_TRUE(waitReady(form));
    EXPECT_EQ(form->statusLabel->text(), "Ready");
    EXPECT_TRUE(form->passEdit->isEnabled());
    // Before anyone logs on, the version request is the only thing sent.
    EXPECT_EQ(server.receivedNames(), QList<QByteArray>{"GetVersion"});
    // 3000 is the buffer size for GSM2 in the codec list of the fake server's version reply.
    EXPECT_EQ(ctx->codecBufferSize("GSM2"), 3000); // the codec list of the reply
    EXPECT_EQ(ctx->lastSoundPlayed, "Connect.wav");
    EXPECT_EQ(ctx->tray, session::TrayState::On);
    EXPECT_EQ(form->windowTitle(), "Korvex Logon") << "no blanks after the title without a mail address";
    ctx->state.mailAddress = "alice@korvex.chat";
    form->updateCaption();
    // Two blanks separate the title from the mail address.
    EXPECT_EQ(form->windowTitle(), "Korvex Logon  alice@korvex.chat");
}

TEST_F(LogonTest, ShortNicknameOrPasswordIsRefusedLocally) {
    startContextForServer();
    LogonWindow* form = showLogon();
    ASSERT_TRUE(waitReady(form));
    struct Case {
        QString nick, pass;
        session::TextId text;
    };
    // The server's nickname rule: "abc" passed a local 3-character check and was then refused by the server.
    using session::TextId;
    for (const Case& c :
         {Case{"al", "secret1", TextId::InvalidNickname}, Case{"abc", "secret1", TextId::InvalidNickname},
          Case{"al@ce", "secret1", TextId::InvalidNickname},
          Case{"alice", "1234", TextId::LogonPasswordTooShort}}) {
        dialogs.shown.clear();
        logOn(form, c.nick, c.pass);
        // Exactly one message for each case, and the button stays usable for the next try.
        EXPECT_EQ(dialogs.texts(), QStringList{session::langText(c.text)}) << int(c.text);
        EXPECT_TRUE(form->logOnButton->isEnabled());
    }
    QTest::qWait(50);
    // None of the refused inputs reached the server.
    EXPECT_EQ(server.count("Login"), 0);
}

TEST_F(LogonTest, GoodLogonOpensTheMainWindowAndFetchesLists) {
    startContextForServer();
    LogonWindow* form = showLogon();
    ASSERT_TRUE(waitReady(form));
    logOn(form);
    // GetBList is the last of the list requests, so once it arrives the logon sequence is
    // complete.
    ASSERT_TRUE(waitFor([&] { return windows().mainWindow != nullptr && server.count("GetBList") == 1; }));
    EXPECT_EQ(windows().mainWindow->widget()->windowTitle(), "alice");
    EXPECT_TRUE(windows().mainWindow->widget()->isVisible());
    EXPECT_TRUE(waitFor([&] { return windows().logonWindow.isNull(); }));
    EXPECT_EQ(closed, 0); // the logon window closing after a logon does not end the program
    EXPECT_TRUE(ctx->state.loggedIn);
    EXPECT_EQ(ctx->state.ownPassword, "secret1");
    // The sound port 7001 and the e-mail address come from the fake server's logon reply.
    EXPECT_EQ(ctx->state.soundPort, 7001);
    EXPECT_EQ(ctx->state.ownEmail, "alice@example.org");
    // Once logged on, the reconnect timer is armed.
    EXPECT_TRUE(ctx->connection.reconnectTimer->enabled());
    // received[0] is the version request, so the logon is the second command.
    const auto login = server.received[1];
    EXPECT_EQ(login.name, "Login");
    EXPECT_EQ(login.field(4), ctx->settings.pcId());
    // After the logon the lists are requested in this order.
    EXPECT_EQ(server.receivedNames().mid(2), (QList<QByteArray>{"GetCList", "GetBInfo", "GetBList"}));
    EXPECT_EQ(shownNames(), QStringList{"alice"});
    // Passwords are not saved unless asked for; the account and the last name are.
    EXPECT_EQ(ctx->accounts.list().value(0).pass, "");
    EXPECT_EQ(ctx->accounts.list().value(0).email, "alice@korvex.chat");
    EXPECT_EQ(formats::IniFile(home.filePath("korvex.ini")).readString("Main", "UserName"), "alice");
}

TEST_F(LogonTest, WrongPasswordShowsTextFourteenAndEnablesTheButtons) {
    startContextForServer();
    LogonWindow* form = showLogon();
    ASSERT_TRUE(waitReady(form));
    logOn(form, "alice", "wrongpass");
    // The buttons stay disabled while the request is unanswered.
    EXPECT_FALSE(form->logOnButton->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !dialogs.shown.isEmpty(); }));
    EXPECT_EQ(dialogs.texts(), QStringList{session::langText(session::TextId::LogonFailed)});
    EXPECT_EQ(dialogs.shown[0].kind, session::DialogKind::Error); // a failure, not an information
    EXPECT_TRUE(form->logOnButton->isEnabled());
    EXPECT_TRUE(form->newAccountButton->isEnabled());
    EXPECT_EQ(windows().mainWindow, nullptr);
}

TEST_F(LogonTest, AutoLogonCountsDownTenTicksAndAKeyStopsIt) {
    // Automatic logon and saved password on, with "alice" as the last user name.
    writeAppFile("korvex.ini", "[Config]\r\nAutoLogin=1\r\nSavePassword=1\r\n[Main]\r\nUserName=alice\r\n");
    startContextForServer();
    ctx->accounts.save("alice", "secret1", "alice@korvex.chat");
    LogonWindow* form = showLogon();
    // The saved password is filled in at once, before the connection is ready.
    EXPECT_EQ(form->passEdit->text(), "secret1");
    ASSERT_TRUE(waitReady(form));
    // After nine of the ten one-second ticks the label shows the one left and nothing has been
    // sent.
    advance(9000);
    EXPECT_EQ(form->autoLogonBox->text(), "Login Automatically (1)");
    EXPECT_EQ(server.count("Login"), 0);
    // The tenth tick sends the logon.
    advance(1000);
    ASSERT_TRUE(waitFor([&] { return windows().mainWindow != nullptr; }));
    EXPECT_EQ(server.count("Login"), 1);
    EXPECT_TRUE(ctx->state.autoLogonActive);
    EXPECT_FALSE(windows().mainWindow->widget()->isVisible()); // an automatic logon goes to the tray
    // The automatic logon keeps the saved password in the account.
    EXPECT_EQ(ctx->accounts.list().value(0).pass, "secret1");
}

// Without a tray an automatic logon, closing the main window and the tray's "Hide" all leave the window on
// the task bar, minimised; with a tray they hide it there.
TEST_F(LogonTest, WindowsPutAwayGoToTheTrayOrElseTheTaskBar) {
    writeAppFile("korvex.ini", "[Config]\r\nAutoLogin=1\r\nSavePassword=1\r\n[Main]\r\nUserName=alice\r\n");
    startContextForServer();
    ctx->accounts.save("alice", "secret1", "alice@korvex.chat");
    // The fixture's tray flag is off here, so the task-bar path is taken.
    tray = false;
    LogonWindow* logon = showLogon();
    ASSERT_TRUE(waitReady(logon));
    // The full ten-second countdown starts the automatic logon.
    advance(10000);
    ASSERT_TRUE(waitFor([&] { return windows().mainWindow != nullptr; }));
    QWidget* main = windows().mainWidget();
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->isMinimized());

    // Bringing the window to the front undoes the minimising.
    windows().bringToFront();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->isMinimized());

    struct Case {
        const char* name;
        bool tray;
        bool visible;
    };
    // Closing the main window only puts it away: without a tray it stays visible and minimised,
    // with one it is hidden; neither case ends the program.
    for (const Case& c : {Case{"no tray", false, true}, Case{"tray", true, false}}) {
        SCOPED_TRACE(c.name);
        tray = c.tray;
        windows().bringToFront();
        main->close();
        EXPECT_EQ(main->isVisible(), c.visible);
        EXPECT_EQ(main->isMinimized(), c.visible);
        EXPECT_EQ(closed, 0);
    }
}

TEST_F(LogonTest, AnyKeyStopsTheCountdown) {
    writeAppFile("korvex.ini", "[Config]\r\nAutoLogin=1\r\nSavePassword=1\r\n[Main]\r\nUserName=alice\r\n");
    startContextForServer();
    ctx->accounts.save("alice", "secret1", "alice@korvex.chat");
    LogonWindow* form = showLogon();
    ASSERT_TRUE(waitReady(form));
    advance(3000);
    // Three ticks of ten leave seven.
    EXPECT_EQ(form->autoLogonBox->text(), "Login Automatically (7)");
    // Even a modifier key stops the countdown, and the number leaves the label.
    QTest::keyClick(form->passEdit, Qt::Key_Shift);
    EXPECT_EQ(form->autoLogonBox->text(), "Login Automatically");
    // Long past where the countdown would have ended, nothing is sent.
    advance(20000);
    QTest::qWait(50);
    EXPECT_EQ(server.count("Login"), 0);
}

// The countdown needs an account to log on with. The program settings write "AutoLogin" on at the first
// start, so without this rule a new user's first start counted down on empty fields into an error box.
TEST_F(LogonTest, CountdownOnlyWithASavedNicknameAndPassword) {
    struct Case {
        const char* what;
        QByteArray ini;
        QByteArray savedPassword; // null: no saved account
        bool countsDown;
    };
    // All three cases have "AutoLogin" on once start-up has run; they differ only in whether an
    // account with a password is saved.
    const Case cases[] = {
        {"first start", "", QByteArray(), false},
        {"nickname without a saved password", "[Config]\r\nAutoLogin=1\r\n[Main]\r\nUserName=alice\r\n", "",
         false},
        {"saved account", "[Config]\r\nAutoLogin=1\r\nSavePassword=1\r\n[Main]\r\nUserName=alice\r\n",
         "secret1", true},
    };
    startContextForServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with a new logon window, no connection, and no ini or accounts file
        // from the case before.
        if (windows().logonWindow) delete windows().logonWindow.data();
        ctx->connection.setActive(false);
        QFile::remove(home.filePath("korvex.ini"));
        QFile::remove(ctx->accounts.path());
        if (!c.ini.isEmpty()) writeAppFile("korvex.ini", c.ini);
        ctx->start(); // writes the start options back, "AutoLogin" on when absent
        if (!c.savedPassword.isNull()) ctx->accounts.save("alice", c.savedPassword, "alice@korvex.chat");
        ctx->state.loggedIn = false; // no automatic re-logon from the case before
        server.received.clear();
        dialogs.shown.clear();
        LogonWindow* form = showLogon();
        ASSERT_TRUE(waitReady(form));
        // The box is ticked in every case, yet only the saved account counts down.
        EXPECT_TRUE(form->autoLogonBox->isChecked());
        advance(10000);
        QTest::qWait(50);
        EXPECT_EQ(server.count("Login"), c.countsDown ? 1 : 0);
        // No error box in any case, so an empty field never reaches the logon check.
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('|').toStdString();
        // Filling both fields by hand and ticking the box again arms it.
        if (!c.countsDown) {
            EXPECT_EQ(form->autoLogonBox->text(), "Login Automatically");
            form->nameBox->setEditText("alice");
            form->passEdit->setText("secret1");
            form->autoLogonBox->click(); // off
            form->autoLogonBox->click(); // on again
            advance(10000);
            EXPECT_TRUE(waitFor([&] { return server.count("Login") == 1; }));
        }
        // The main window goes so the next case starts with none.
        if (windows().mainWindow) {
            delete windows().mainWindow->widget();
            windows().mainWindow = nullptr;
        }
    }
}

TEST_F(LogonTest, SetupSaveKeepsTheAutoLogonChoice) {
    startContextForServer(); // first start: "AutoLogin" written on
    LogonWindow* form = showLogon();
    ASSERT_TRUE(waitReady(form));
    ASSERT_TRUE(form->autoLogonBox->isChecked());
    // Unticking the box writes "AutoLogin" off to the ini at once; reading with a default of true
    // means a missing key would count as on.
    form->autoLogonBox->click();
    const auto autoLogin = [&] {
        return formats::IniFile(home.filePath("korvex.ini")).readBool("Config", "AutoLogin", true);
    };
    EXPECT_FALSE(autoLogin());
    logOn(form);
    ASSERT_TRUE(waitFor([&] { return windows().mainWindow != nullptr; }));
    auto* setup = new shell::SettingsDialog(*ctx);
    setup->show();
    setup->saveProfile(); // nothing changed
    // Saving Setup must not switch the choice back on.
    EXPECT_FALSE(autoLogin());
    // And the next start finds it off.
    ctx->start();
    EXPECT_FALSE(autoLogin());
}

TEST_F(LogonTest, NewerServerVersionPromptsAndNoEndsTheProgram) {
    startContextForServer();
    struct Case {
        QByteArray version;
        bool prompt;
    };
    // Only a version above "3.26" prompts: "3.27" and "3.3" do, "3.259" does not, and unreadable
    // or empty versions never do.
    for (const Case& c : {Case{"3.26", false}, Case{"3.27", true}, Case{"3.3", true}, Case{"3.259", false},
                          Case{"abc", false}, Case{"", false}}) {
        SCOPED_TRACE(c.version.toStdString());
        dialogs.shown.clear();
        // The scripted dialog answers no, which declines the update and asks the program to end.
        dialogs.answers = {false};
        closed = 0;
        server.version = c.version;
        // Dropping the connection and the old window makes each case start with a new version
        // request.
        ctx->connection.setActive(false);
        delete windows().logonWindow.data();
        LogonWindow* form = showLogon();
        if (c.prompt) {
            ASSERT_TRUE(waitFor([&] { return closed == 1; }));
            EXPECT_TRUE(
                dialogs.texts().value(0).startsWith("A new Korvex Client v" + c.version + " is available"));
            // The window stays disabled while the program is ending.
            EXPECT_FALSE(form->logOnButton->isEnabled());
        } else {
            EXPECT_TRUE(waitReady(form));
            EXPECT_TRUE(dialogs.shown.isEmpty());
            EXPECT_EQ(closed, 0);
        }
    }
}

TEST_F(LogonTest, KeepAliveOnlyOnAnIdleConnection) {
    startContextForServer();
    LogonWindow* form = showLogon();
    ASSERT_TRUE(waitReady(form));
    logOn(form);
    ASSERT_TRUE(waitFor([&] { return server.count("GetBList") == 1; }));
    // Other commands every 10 s: no keep-alive.
    for (int i = 0; i < 6; ++i) {
        advance(10000);
        // Each send starts the idle time again, so no keep-alive is due.
        ctx->connection.send("GetCList", {ctx->state.ownNick});
    }
    QTest::qWait(50);
    EXPECT_EQ(server.count("p"), 0);
    // 19 s of idle time after the last send: still no keep-alive.
    advance(19000);
    QTest::qWait(50);
    EXPECT_EQ(server.count("p"), 0);
    // At 20 s of idle time one "p" goes out, carrying the own nickname.
    advance(1000);
    ASSERT_TRUE(waitFor([&] { return server.count("p") == 1; }));
    EXPECT_EQ(server.received.last().field(1), "alice");
    // Within the next five seconds no second one is sent.
    advance(5000);
    QTest::qWait(50);
    EXPECT_EQ(server.count("p"), 1);
    // The server's own "p" is answered at once.
    server.send("p");
    ASSERT_TRUE(waitFor([&] { return server.count("p") == 2; }));
}

TEST_F(LogonTest, LostConnectionReconnectsLogsOnAgainAndReentersTheRoom) {
    startContextForServer();
    LogonWindow* form = showLogon();
    ASSERT_TRUE(waitReady(form));
    logOn(form);
    ASSERT_TRUE(waitFor([&] { return server.count("GetBList") == 1; }));
    // The room password and the room window found through the lookup are what the client uses to
    // enter the room again.
    ctx->state.roomPassword = "rp";
    OneRoomWindow room;
    ctx->roomWindowLookup = &room;
    auto* shell = static_cast<shell::MainShell*>(korvex::shell::Shell::of(*ctx).mainWindow);
    // "bob" is added by hand to show that the list is kept while offline and replaced after the
    // new logon.
    shell->list->addItem("bob");

    const quint16 port = server.port();
    server.received.clear();
    // With nothing listening and the clients dropped, the connection ends and reconnect attempts
    // fail until the server listens again.
    server.stopListening();
    server.dropClients();
    ASSERT_TRUE(waitFor([&] { return !ctx->connection.active(); }));
    EXPECT_EQ(ctx->tray, session::TrayState::Off);
    // Until the logon is answered again the list keeps what it showed, marked as not current.
    EXPECT_FALSE(ctx->state.sessionOnline());
    EXPECT_FALSE(ctx->canSend());
    EXPECT_EQ(shownNames(), (QStringList{"alice", "bob"}));
    ASSERT_TRUE(server.listen(port)); // the server is back
    // Moves past the reconnect interval so the client retries.
    advance(10000);
    ASSERT_TRUE(waitFor([&] { return server.count("GetVersion") == 1; }));
    const QList<QByteArray> expected{"Login", "JoinRoom", "GetVersion"};
    // On reconnecting, the logon and the room entry are sent before the version request.
    EXPECT_EQ(server.receivedNames().mid(0, 3), expected);
    EXPECT_EQ(server.received[0].field(2), "secret1");
    const auto& join = server.received[1];
    EXPECT_EQ(join.field(2), "General");
    EXPECT_EQ(join.field(3), "Lobby");
    EXPECT_EQ(join.field(4), "rp");
    // Fields 2 to 5 come from the room window ("General", "Lobby"), the room password and the
    // window's flag, sent as "1".
    EXPECT_EQ(join.field(5), "1");
    // The logon answer starts the lists afresh: only what the server lists now is shown.
    ASSERT_TRUE(waitFor([&] { return ctx->state.sessionOnline(); }));
    EXPECT_EQ(shownNames(), QStringList{"alice"});
}

TEST_F(LogonTest, FirstConnectionIsRetriedWhenTheServerIsDownAtStart) {
    // Listening and then stopping gives a port with nothing listening on it.
    ASSERT_TRUE(server.listen());
    const quint16 port = server.port();
    server.stopListening();
    startContext("localhost\r\n127.0.0.1\r\n" + QByteArray::number(port) + "\r\n");
    LogonWindow* form = showLogon();
    // 200 ms of real time without a server: the button is still disabled.
    QTest::qWait(200);
    EXPECT_FALSE(form->logOnButton->isEnabled());
    ASSERT_TRUE(server.listen(port));
    // Moving the clock on makes the client retry, and the server is there this time.
    advance(10000);
    EXPECT_TRUE(waitReady(form));
}

// A server that cannot be reached is named in the logon window with a way to Setup's "Server" page; choosing
// another server there writes "Data/addr.dat" and connects to it at once.
TEST_F(LogonTest, UnreachableServerIsToldAndAnotherChosenInSetup) {
    ASSERT_TRUE(server.listen());
    const quint16 deadPort = server.port();
    server.stopListening();
    // The first line is a web host; the status names the chat host and port from the second and
    // third lines.
    startContext("www.example.org\r\n127.0.0.1\r\n" + QByteArray::number(deadPort) + "\r\n");
    LogonWindow* logon = showLogon();
    ASSERT_TRUE(waitFor([&] { return !logon->serverButton->isHidden(); }));
    EXPECT_TRUE(logon->statusLabel->text().startsWith("Cannot reach the server 127.0.0.1:" +
                                                      QString::number(deadPort)))
        << logon->statusLabel->text().toStdString();
    EXPECT_FALSE(logon->logOnButton->isEnabled());

    logon->serverButton->click();
    shell::SettingsDialog* setup = nullptr;
    // Setup opens as its own top-level window, found among the visible ones.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<shell::SettingsDialog*>(w); s && s->isVisible()) setup = s;
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->tabs->tabText(setup->tabs->currentIndex()), "Server");
    EXPECT_EQ(setup->serverHostEdit->text(), "127.0.0.1");
    EXPECT_EQ(setup->serverPortBox->value(), deadPort);

    // An empty host is refused and nothing is written.
    setup->serverHostEdit->setText(" ");
    setup->saveProfile();
    EXPECT_TRUE(setup->isVisible());
    EXPECT_EQ(dialogs.texts().value(0), "Please enter the server's host name or address.");

    ASSERT_TRUE(server.listen());
    setup->serverHostEdit->setText("localhost");
    setup->serverPortBox->setValue(server.port());
    setup->saveProfile();
    // Only the host and port lines change; the first line is kept.
    EXPECT_EQ(readAppFile("Data/addr.dat"),
              "www.example.org\r\nlocalhost\r\n" + QByteArray::number(server.port()) + "\r\n");
    EXPECT_EQ(ctx->settings.chatPort, server.port());
    ASSERT_TRUE(waitReady(logon)); // without waiting for the next retry
    EXPECT_TRUE(logon->serverButton->isHidden());
    EXPECT_EQ(logon->statusLabel->text(), "Ready");
}

// The first start offers "Start when I log in", off; the logon records the choice, and only a ticked box
// writes the autostart entry. Once chosen the box is not offered again.
class StartAtLoginChoice : public LogonTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StartAtLoginChoice, IsAskedNotTurnedOnSilently) {
    const bool ticked = GetParam();
    startContextForServer();
    // Before the choice there is no autostart entry.
    EXPECT_FALSE(QFile::exists(home.filePath("autostart/korvex.desktop")));
    LogonWindow* logon = showLogon();
    EXPECT_FALSE(logon->startAtLoginBox->isHidden());
    EXPECT_FALSE(logon->startAtLoginBox->isChecked());
    ASSERT_TRUE(waitReady(logon));
    logon->startAtLoginBox->setChecked(ticked);
    logOn(logon);
    // The choice is written as "1" or "0" at the logon, whether the box is ticked or not.
    EXPECT_EQ(formats::IniFile(home.filePath("korvex.ini")).readString("CONFIG", "StartWithWindows"),
              ticked ? "1" : "0");
    EXPECT_EQ(QFile::exists(home.filePath("autostart/korvex.desktop")), ticked);

    // The next start: the choice stands and is not offered again.
    ctx->settings.readStartOptions();
    EXPECT_EQ(ctx->settings.startAtLogin, ticked);
    EXPECT_EQ(QFile::exists(home.filePath("autostart/korvex.desktop")), ticked);
    auto* again = new LogonWindow(*ctx);
    again->show();
    EXPECT_TRUE(again->startAtLoginBox->isHidden());
    delete again;
}

// Runs once with the box ticked and once without.
INSTANTIATE_TEST_SUITE_P(TickedOrNot, StartAtLoginChoice, ::testing::Bool());

TEST_F(LogonTest, OnlyAWebHostConfiguredConnectsThere) {
    ASSERT_TRUE(server.listen());
    // With an empty second line the client connects to the first host.
    startContext("127.0.0.1\r\n\r\n" + QByteArray::number(server.port()) + "\r\n");
    LogonWindow* form = showLogon();
    EXPECT_TRUE(waitReady(form));
}

TEST_F(LogonTest, OwnPasswordFollowsAConfirmedChangeOnly) {
    startContextForServer();
    LogonWindow* form = showLogon();
    ASSERT_TRUE(waitReady(form));
    // Ticks "Save password", so a confirmed change of password also reaches the saved account.
    form->saveBox->click();
    logOn(form);
    ASSERT_TRUE(waitFor([&] { return server.count("GetBList") == 1; }));
    // The nickname in other letter case with a new password counts as the user's own change, so
    // both the session and the saved account take it.
    server.send("RSetInfo", {"ALICE", "", "", "", "newsecret"});
    ASSERT_TRUE(waitFor([&] { return dialogs.texts().contains("Your Info Updated"); }));
    EXPECT_EQ(ctx->state.ownPassword, "newsecret");
    EXPECT_EQ(ctx->accounts.list().value(0).pass, "newsecret");
    dialogs.shown.clear();
    // For another nickname the password is not taken and no account is added.
    server.send("RSetInfo", {"mallory", "", "", "", "x12345"});
    ASSERT_TRUE(waitFor([&] { return !dialogs.shown.isEmpty(); }));
    EXPECT_EQ(ctx->state.ownPassword, "newsecret");
    EXPECT_EQ(ctx->accounts.list().size(), 1);
}

TEST_F(LogonTest, ClosingTheLogonWindowByHandEndsTheProgram) {
    startContext("w\r\n\r\n0\r\n");
    LogonWindow* form = showLogon();
    form->close();
    // Closing the logon window before any logon asks the program to end, once.
    EXPECT_EQ(closed, 1);
}
