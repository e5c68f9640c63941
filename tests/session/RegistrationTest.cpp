/*
 * Tests the registration window against the fake server. It covers the local input checks that
 * must send nothing, the fields of a successful "NewUser" request and the logon that follows, and
 * storing the account with or without its password. It also covers how a refusal or a lost
 * connection leaves the window usable for another try. Each test starts the client context against
 * the fixture's FakeServer and opens registration from a logon window, which is hidden while
 * registration is shown.
 */
#include "SessionFixture.h"
#include "formats/IniFile.h"
#include "session/TFirstForm.h"
#include "session/TNewForm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace korvex;
using session::TNewForm;

class RegistrationTest : public SessionTest {
protected:
    session::TFirstForm* logon = nullptr;
    // Waits for the new-account button, which enables only once the connection is ready, then
    // opens registration; the result is the window the data module keeps, so it is null if none
    // was opened.
    TNewForm* OpenRegistration() {
        logon = new session::TFirstForm(*dm);
        logon->show();
        EXPECT_TRUE(WaitFor([this] { return logon->NewBut->isEnabled(); }));
        logon->NewButClick();
        return dm->NewForm;
    }
    // Sets only the three text fields, so age, e-mail and the other fields keep whatever an
    // earlier case left in them.
    void Fill(TNewForm* f, const QString& nick, const QString& pass, const QString& pass2) {
        f->NameEdit->setText(nick);
        f->PassEdit->setText(pass);
        f->Pass2Edit->setText(pass2);
    }
};

TEST_F(RegistrationTest, InputChecksSendNothing) {
    StartDataModuleForServer();
    TNewForm* f = OpenRegistration();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(logon->isVisible());
    EXPECT_EQ(f->windowTitle(), session::LangText(12));
    struct Case {
        QString nick, pass, pass2, message;
    };
    // The text of the nickname message is compared word for word, so any change to the wording
    // there must be made here too.
    const QString badNick =
        "Not a valid nickname. Only \"a\"..\"z\", \"0\"..\"9\", \"_\", \"-\", \".\" characters "
        "allowed, minimum length 4.";
    // The first case has both an invalid nickname and unequal passwords, yet only the mismatch is
    // reported: the passwords are compared before the nickname, and one failed check is all that
    // is shown. "abc" fails on length, "ab@c" on the character set and "1234" on the password
    // rule.
    const Case cases[] = {
        {"x y", "secret1", "other11", "Passwords do not match."},
        {"abc", "secret1", "secret1", badNick},
        {"ab@c", "secret1", "secret1", badNick},
        {"newuser", "1234", "1234", session::LangText(16)},
    };
    // Age and e-mail address, checked by the rules the server applies.
    const struct {
        // "151" is one past the top of the 1 to 150 range; "ab@c" and "a.b@cdef" both have no dot
        // after the "@" and are both refused.
        QString age, email, message;
    } more[] = {
        {"151", "", "Please enter a valid age (a number from 1 to 150)."},
        {"", "ab@c", "Please enter a valid email address"},
        {"", "a.b@cdef", "Please enter a valid email address"},
    };
    for (const Case& c : cases) {
        dialogs.shown.clear();
        Fill(f, c.nick, c.pass, c.pass2);
        f->OKButClick();
        // Exactly one message for each case, and the window stays open with its values for the
        // next try.
        EXPECT_EQ(dialogs.Texts(), QStringList{c.message}) << c.nick.toStdString();
        EXPECT_TRUE(f->isVisible());
    }
    for (const auto& c : more) {
        dialogs.shown.clear();
        // A valid nickname and matching passwords, so only the age or the e-mail address can be
        // what is refused.
        Fill(f, "newuser", "secret1", "secret1");
        f->AgeBox->setText(c.age);
        f->EmailEdit->setText(c.email);
        f->OKButClick();
        EXPECT_EQ(dialogs.Texts(), QStringList{c.message}) << c.email.toStdString();
    }
    // A short wait lets anything queued reach the fake server before the count of "NewUser"
    // requests is checked.
    QTest::qWait(50);
    EXPECT_EQ(server.Count("NewUser"), 0);
    EXPECT_TRUE(dm->Accounts().isEmpty());
}

TEST_F(RegistrationTest, AgeTakesDigitsOnly) {
    StartDataModuleForServer();
    TNewForm* f = OpenRegistration();
    QTest::keyClicks(f->AgeBox, "a1b2c");
    EXPECT_EQ(f->AgeBox->text(), "12");
}

TEST_F(RegistrationTest, SuccessSendsNewUserStoresTheAccountAndLogsOn) {
    // The country box is filled from Data/country.dat, which is copied in before start so the box
    // has entries to choose from.
    QFile::copy(KORVEX_SOURCE_DATA_DIR "/Data/country.dat", home.filePath("Data/country.dat"));
    StartDataModuleForServer();
    server.password = "secret9";
    TNewForm* f = OpenRegistration();
    f->show(); // fills the countries
    Fill(f, "NewUser.1", "secret9", "secret9");
    f->CountryBox->setCurrentIndex(f->CountryBox->findText("Germany"));
    // Index 1 of the sex box goes out as "Female" in field 4.
    f->SexBox->setCurrentIndex(1);
    f->AgeBox->setText("33");
    f->EmailEdit->setText("new@example.org");
    f->OKButClick();
    ASSERT_TRUE(WaitFor([&] { return dm->MainForm != nullptr; }));
    const auto names = server.ReceivedNames();
    ASSERT_GE(names.size(), 3);
    // The order matters: the version request from start-up, then the registration, then the logon
    // with the new account.
    EXPECT_EQ(names.mid(0, 3), (QList<QByteArray>{"GetVersion", "NewUser", "Login"}));
    const auto& reg = server.received[1];
    EXPECT_EQ(reg.field(1), "NewUser.1");
    EXPECT_EQ(reg.field(3), "276");
    EXPECT_EQ(reg.field(4), "Female");
    EXPECT_EQ(reg.field(5), "33");
    EXPECT_EQ(reg.field(7), "new@example.org");
    // Field 8 carries the machine identifier the data module computes, the same one used for
    // logons.
    EXPECT_EQ(reg.field(8), dm->PcId());
    // The logon after registering uses the password typed in the window; the fake server accepts
    // it only because its password was set to match.
    EXPECT_EQ(server.received[2].field(2), "secret9");
    // "Save password" is off: the account is stored without it.
    ASSERT_EQ(dm->Accounts().size(), 1);
    EXPECT_EQ(dm->Accounts()[0].pass, "");
    EXPECT_EQ(dm->Accounts()[0].email, "newuser.1@korvex.chat");
    EXPECT_TRUE(dialogs.Texts().contains(
        "New user \"NewUser.1\" registered successfully. You may now login as this user."));
}

TEST_F(RegistrationTest, SavedPasswordWhenAsked) {
    WriteAppFile("korvex.ini", "[Config]\r\nSavePassword=1\r\n");
    StartDataModuleForServer();
    server.password = "secret5";
    TNewForm* f = OpenRegistration();
    Fill(f, "carol", "secret5", "secret5");
    f->OKButClick();
    // Waiting for the logon request, not the main window, is enough: by then the account has been
    // saved.
    ASSERT_TRUE(WaitFor([&] { return server.Count("Login") == 1; }));
    EXPECT_EQ(dm->Accounts().value(0).pass, "secret5");
    // The registered name also becomes the last user name in the ini file.
    EXPECT_EQ(formats::IniFile(home.filePath("korvex.ini")).ReadString("Main", "UserName"), "carol");
}

// Registering an existing name with that user's password used to log on as him and throw his session out.
TEST_F(RegistrationTest, RefusedRegistrationStoresNothingAndLogsNothingOn) {
    WriteAppFile("korvex.ini", "[Config]\r\nSavePassword=1\r\n");
    StartDataModuleForServer();
    // The fake server records "NewUser" but stays silent, so the test sends the refusal itself and
    // can look at the window while the request is still open.
    server.answerNewUser = false;
    TNewForm* f = OpenRegistration();
    Fill(f, "ALICE", "secret1", "secret1");
    f->OKButClick();
    ASSERT_TRUE(WaitFor([&] { return server.Count("NewUser") == 1; }));
    EXPECT_FALSE(f->OKBut->isEnabled()); // one request at a time
    // A refusal carries "NO", the name and the server's reason; the reason is shown after the
    // standard text and a blank line.
    server.Send("RNewUser", {"NO", "ALICE", "This nickname is taken."});
    ASSERT_TRUE(WaitFor([&] { return !dialogs.shown.isEmpty(); }));
    QTest::qWait(100);
    ASSERT_EQ(dialogs.Texts(), QStringList{session::LangText(13) + "\n\nThis nickname is taken."});
    EXPECT_EQ(dialogs.shown[0].kind, session::DialogKind::Error);
    // A refused registration must not go on to log on with the typed name and password.
    EXPECT_EQ(server.Count("Login"), 0);
    EXPECT_TRUE(dm->Accounts().isEmpty());
    EXPECT_TRUE(f->isVisible()); // with its values, to choose another name
    EXPECT_EQ(f->NameEdit->text(), "ALICE");
    EXPECT_TRUE(f->OKBut->isEnabled());

    // Leaving the window shows the logon window again and sends nothing.
    f->ExitBut->click();
    // Leaving registration shows the logon window again.
    EXPECT_TRUE(logon->isVisible());
    QTest::qWait(50);
    EXPECT_EQ(server.Count("Login"), 0);
}

TEST_F(RegistrationTest, RegistrationLostWithTheConnectionCanBeSentAgain) {
    StartDataModuleForServer();
    server.answerNewUser = false;
    TNewForm* f = OpenRegistration();
    Fill(f, "newuser", "secret1", "secret1");
    f->OKButClick();
    ASSERT_TRUE(WaitFor([&] { return server.Count("NewUser") == 1; }));
    EXPECT_FALSE(f->OKBut->isEnabled());
    // The request is dropped without an answer; the button must come back, or the user could never
    // send it again.
    server.DropClients();
    EXPECT_TRUE(WaitFor([&] { return f->OKBut->isEnabled(); }));
    EXPECT_TRUE(dm->Accounts().isEmpty());
}
