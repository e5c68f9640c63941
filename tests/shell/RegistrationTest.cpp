/*
 * Drives the registration dialog against the fixture's scripted server. The tests cover local
 * input checks that must send nothing, the age field's digit filter, a successful NewUser followed
 * by Login and account storage, the saved-password setting, a server refusal, and a dropped
 * connection. Each test starts the context, opens the logon window, waits for its new-account
 * button, and opens the dialog through it. Results are read from the server's received commands,
 * the recorded dialogs and the context's account list.
 */
#include "ShellFixture.h"
#include "formats/IniFile.h"
#include "shell/LogonWindow.h"
#include "shell/RegistrationDialog.h"
#include "shell/Shell.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace korvex;
using shell::RegistrationDialog;

class RegistrationTest : public ShellTest {
protected:
    shell::LogonWindow* logon = nullptr;
    // Returns whatever the shell holds as its registration dialog, which may be null. Callers that
    // need it check it with ASSERT_NE.
    RegistrationDialog* openRegistration() {
        logon = new shell::LogonWindow(*ctx);
        logon->show();
        EXPECT_TRUE(waitFor([this] { return logon->newAccountButton->isEnabled(); }));
        logon->openRegistration();
        return windows().registrationDialog;
    }
    void fill(RegistrationDialog* f, const QString& nick, const QString& pass, const QString& pass2) {
        f->nameEdit->setText(nick);
        f->passEdit->setText(pass);
        f->pass2Edit->setText(pass2);
    }
};

TEST_F(RegistrationTest, InputChecksSendNothing) {
    startContextForServer();
    RegistrationDialog* f = openRegistration();
    ASSERT_NE(f, nullptr);
    // The logon window is hidden while registration is open; leaving the dialog brings it back, as
    // the refusal test checks.
    EXPECT_FALSE(logon->isVisible());
    EXPECT_EQ(f->windowTitle(), session::langText(session::TextId::RegisterNewUserTitle));
    struct Case {
        QString nick, pass, pass2, message;
    };
    const QString badNick =
        "Not a valid nickname. Only \"a\"..\"z\", \"0\"..\"9\", \"_\", \"-\", \".\" characters "
        "allowed, minimum length 4.";
    const Case cases[] = {
        {"x y", "secret1", "other11", "Passwords do not match."},
        {"abc", "secret1", "secret1", badNick},
        {"ab@c", "secret1", "secret1", badNick},
        {"newuser", "1234", "1234", session::langText(session::TextId::RegistrationPasswordTooShort)},
    };
    // Age and e-mail address, checked by the rules the server applies.
    const struct {
        QString age, email, message;
    } more[] = {
        {"151", "", "Please enter a valid age (a number from 1 to 150)."},
        {"", "ab@c", "Please enter a valid email address"},
        {"", "a.b@cdef", "Please enter a valid email address"},
    };
    for (const Case& c : cases) {
        // Cleared each round, so each case must produce exactly its one message.
        dialogs.shown.clear();
        fill(f, c.nick, c.pass, c.pass2);
        f->accept();
        EXPECT_EQ(dialogs.texts(), QStringList{c.message}) << c.nick.toStdString();
        EXPECT_TRUE(f->isVisible());
    }
    for (const auto& c : more) {
        dialogs.shown.clear();
        fill(f, "newuser", "secret1", "secret1");
        f->ageBox->setText(c.age);
        f->emailEdit->setText(c.email);
        f->accept();
        EXPECT_EQ(dialogs.texts(), QStringList{c.message}) << c.email.toStdString();
    }
    // Lets any queued send reach the server before the count is read.
    QTest::qWait(50);
    EXPECT_EQ(server.count("NewUser"), 0);
    EXPECT_TRUE(ctx->accounts.list().isEmpty());
}

TEST_F(RegistrationTest, AgeTakesDigitsOnly) {
    startContextForServer();
    RegistrationDialog* f = openRegistration();
    QTest::keyClicks(f->ageBox, "a1b2c");
    // Letters typed into the age box are dropped, so "a1b2c" leaves "12".
    EXPECT_EQ(f->ageBox->text(), "12");
}

TEST_F(RegistrationTest, SuccessSendsNewUserStoresTheAccountAndLogsOn) {
    // Without the country file the dialog's country list stays empty and findText("Germany") would
    // find nothing.
    QFile::copy(KORVEX_SOURCE_DATA_DIR "/Data/country.dat", home.filePath("Data/country.dat"));
    startContextForServer();
    server.password = "secret9";
    RegistrationDialog* f = openRegistration();
    f->show(); // fills the countries
    fill(f, "NewUser.1", "secret9", "secret9");
    f->countryBox->setCurrentIndex(f->countryBox->findText("Germany"));
    // Index 1 of the sex box is sent as "Female" in field 4, as checked below.
    f->sexBox->setCurrentIndex(1);
    f->ageBox->setText("33");
    f->emailEdit->setText("new@example.org");
    f->accept();
    ASSERT_TRUE(waitFor([&] { return windows().mainWindow != nullptr; }));
    const auto names = server.receivedNames();
    ASSERT_GE(names.size(), 3);
    // The client first asks for the version, registers, and then logs on with the new name in the
    // same connection.
    EXPECT_EQ(names.mid(0, 3), (QList<QByteArray>{"GetVersion", "NewUser", "Login"}));
    const auto& reg = server.received[1];
    EXPECT_EQ(reg.field(1), "NewUser.1");
    EXPECT_EQ(reg.field(3), "276");
    EXPECT_EQ(reg.field(4), "Female");
    EXPECT_EQ(reg.field(5), "33");
    EXPECT_EQ(reg.field(7), "new@example.org");
    EXPECT_EQ(reg.field(8), ctx->settings.pcId());
    // Login carries the password typed in the dialog, here the one the server was set to accept.
    EXPECT_EQ(server.received[2].field(2), "secret9");
    // "Save password" is off: the account is stored without it.
    ASSERT_EQ(ctx->accounts.list().size(), 1);
    EXPECT_EQ(ctx->accounts.list()[0].pass, "");
    EXPECT_EQ(ctx->accounts.list()[0].email, "newuser.1@korvex.chat");
    EXPECT_TRUE(dialogs.texts().contains(
        "New user \"NewUser.1\" registered successfully. You may now login as this user."));
}

TEST_F(RegistrationTest, SavedPasswordWhenAsked) {
    writeAppFile("korvex.ini", "[Config]\r\nSavePassword=1\r\n");
    startContextForServer();
    server.password = "secret5";
    RegistrationDialog* f = openRegistration();
    fill(f, "carol", "secret5", "secret5");
    f->accept();
    ASSERT_TRUE(waitFor([&] { return server.count("Login") == 1; }));
    EXPECT_EQ(ctx->accounts.list().value(0).pass, "secret5");
    // The new name also becomes the logon name kept in the ini file's Main section.
    EXPECT_EQ(formats::IniFile(home.filePath("korvex.ini")).readString("Main", "UserName"), "carol");
}

// Registering an existing name with that user's password used to log on as him and throw his session out.
TEST_F(RegistrationTest, RefusedRegistrationStoresNothingAndLogsNothingOn) {
    writeAppFile("korvex.ini", "[Config]\r\nSavePassword=1\r\n");
    startContextForServer();
    // The scripted server holds back its own answer, so the test sends the refusal itself while
    // the request is pending.
    server.answerNewUser = false;
    RegistrationDialog* f = openRegistration();
    fill(f, "ALICE", "secret1", "secret1");
    f->accept();
    ASSERT_TRUE(waitFor([&] { return server.count("NewUser") == 1; }));
    EXPECT_FALSE(f->okButton->isEnabled()); // one request at a time
    // The refusal carries the name and a reason. The dialog shows the fixed refusal text, a blank
    // line, and that reason.
    server.send("RNewUser", {"NO", "ALICE", "This nickname is taken."});
    ASSERT_TRUE(waitFor([&] { return !dialogs.shown.isEmpty(); }));
    QTest::qWait(100);
    ASSERT_EQ(dialogs.texts(), QStringList{session::langText(session::TextId::RegistrationRefused) +
                                           "\n\nThis nickname is taken."});
    EXPECT_EQ(dialogs.shown[0].kind, session::DialogKind::Error);
    EXPECT_EQ(server.count("Login"), 0);
    EXPECT_TRUE(ctx->accounts.list().isEmpty());
    EXPECT_TRUE(f->isVisible()); // with its values, to choose another name
    EXPECT_EQ(f->nameEdit->text(), "ALICE");
    EXPECT_TRUE(f->okButton->isEnabled());

    // Leaving the window shows the logon window again and sends nothing.
    f->exitButton->click();
    EXPECT_TRUE(logon->isVisible());
    QTest::qWait(50);
    EXPECT_EQ(server.count("Login"), 0);
}

TEST_F(RegistrationTest, RegistrationLostWithTheConnectionCanBeSentAgain) {
    startContextForServer();
    server.answerNewUser = false;
    RegistrationDialog* f = openRegistration();
    fill(f, "newuser", "secret1", "secret1");
    f->accept();
    ASSERT_TRUE(waitFor([&] { return server.count("NewUser") == 1; }));
    EXPECT_FALSE(f->okButton->isEnabled());
    // Losing the connection while NewUser is pending re-enables OK, so the same values can be sent
    // again; nothing is stored meanwhile.
    server.dropClients();
    EXPECT_TRUE(waitFor([&] { return f->okButton->isEnabled(); }));
    EXPECT_TRUE(ctx->accounts.list().isEmpty());
}
