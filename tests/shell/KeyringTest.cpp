// Saved passwords in a real desktop keyring (run by keyring_test.sh in a private D-Bus session with GNOME
// Keyring): the accounts file keeps no password, the logon window gets it back from the keyring.

#include "ShellFixture.h"
#include "formats/Dbf.h"
#include "formats/IniFile.h"
#include "session/PasswordKeyring.h"
#include "shell/LogonWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace korvex;

namespace {

class KeyringTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ctx->accounts.keyring = session::makeDesktopKeyring();
        if (!ctx->accounts.usesKeyring()) GTEST_SKIP() << "no Secret Service on the session bus";
    }
    QByteArray keyringPassword(const QByteArray& name) {
        QByteArray got;
        bool done = false;
        ctx->accounts.keyring->fetch(name, [&](const QByteArray& p) {
            got = p;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }, 20000));
        return got;
    }
    // The password column of the accounts file as stored on disk.
    QByteArray filePassword(const QByteArray& name) {
        const auto account = ctx->accounts.find(name);
        return account ? account->pass : QByteArray("(no row)");
    }
};

TEST_F(KeyringTest, PasswordsLiveInTheKeyringNotInTheFile) {
    startContext("w\r\nc\r\n1\r\n");
    ctx->accounts.save("Alice", "secret1", "alice@korvex.chat");
    ASSERT_TRUE(waitFor([&] { return keyringPassword("alice") == "secret1"; }, 20000));
    EXPECT_EQ(filePassword("Alice"), "");

    QByteArray fetched;
    ctx->accounts.fetchPassword("Alice", [&](const QByteArray& p) { fetched = p; });
    ASSERT_TRUE(waitFor([&] { return !fetched.isEmpty(); }, 20000));
    EXPECT_EQ(fetched, "secret1");

    // A password left in the file by an older run moves to the keyring at the next save; saving no password
    // removes it from the keyring.
    ctx->accounts.keyring.reset();
    ctx->accounts.save("bob", "hunter22", "bob@korvex.chat");
    EXPECT_EQ(filePassword("bob"), "hunter22");
    ctx->accounts.keyring = session::makeDesktopKeyring();
    ctx->accounts.save("bob", "hunter22", {});
    EXPECT_EQ(filePassword("bob"), "");
    ASSERT_TRUE(waitFor([&] { return keyringPassword("bob") == "hunter22"; }, 20000));
    ctx->accounts.save("bob", "", {});
    ASSERT_TRUE(waitFor([&] { return keyringPassword("bob").isEmpty(); }, 20000));
}

TEST_F(KeyringTest, LogonWindowSavesToAndFillsFromTheKeyring) {
    writeAppFile("korvex.ini", "[Config]\r\nAutoLogin=1\r\nSavePassword=1\r\n[Main]\r\nUserName=alice\r\n");
    startContextForServer();
    auto* logon = new shell::LogonWindow(*ctx);
    logon->show();
    ASSERT_TRUE(waitFor([logon] { return logon->logOnButton->isEnabled(); }));
    logon->autoLogonBox->setChecked(false);
    logon->nameBox->setEditText("alice");
    logon->passEdit->setText("secret1");
    logon->logOn();
    ASSERT_TRUE(waitFor([&] { return windows().mainWindow != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return keyringPassword("alice") == "secret1"; }, 20000));
    EXPECT_EQ(filePassword("alice"), "");
    delete windows().mainWidget();

    // The next start: the password comes from the keyring, and the automatic logon counts down with it.
    ctx->state.loggedIn = false;
    auto* next = new shell::LogonWindow(*ctx);
    next->show();
    ASSERT_TRUE(waitFor([next] { return next->passEdit->text() == "secret1"; }, 20000));
    EXPECT_TRUE(next->autoLogonTimer->enabled());
    delete next;
}

} // namespace
