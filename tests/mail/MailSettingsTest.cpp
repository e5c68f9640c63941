/*
 * Checks that mail account defaults come from the chat logon, and that values saved on the
 * settings dialog's mail page reach both the ini file and the account. The fixture gives each test
 * its own temporary home and a started ClientContext whose appDir is that home.
 */
#include "MailTestSupport.h"

#include "formats/IniFile.h"
#include "mail/Mail.h"
#include "session/ClientContext.h"
#include "shell/SettingsDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>

namespace korvex::mail::test {
namespace {

class MailSettingsTest : public DialogsFixture {
protected:
    void SetUp() override {
        DialogsFixture::SetUp();
        ASSERT_TRUE(home.isValid());
        // Points KORVEX_AUTOSTART_DIR into the temporary home before the context starts.
        qputenv("KORVEX_AUTOSTART_DIR", home.filePath("autostart").toUtf8());
        ctx = std::make_unique<session::ClientContext>();
        ctx->settings.appDir = home.path() + '/';
        ctx->start();
    }
    QTemporaryDir home;
    std::unique_ptr<session::ClientContext> ctx;
};

TEST_F(MailSettingsTest, DefaultsFollowTheChatServerAndTheMailPageIsKept) {
    ctx->settings.chatHost = "chat.example.org";
    ctx->state.ownNick = "bobby";
    ctx->state.ownPassword = "secret1";
    MailAccount a = mailSession(*ctx).account();
    EXPECT_EQ(a.host, "chat.example.org");
    EXPECT_EQ(a.pop3Port, 110);
    EXPECT_EQ(a.smtpPort, 25);
    EXPECT_FALSE(a.implicitTls);
    EXPECT_TRUE(a.tlsRequired());
    EXPECT_EQ(a.login, "bobby@" + ctx->settings.mailDomain);
    EXPECT_EQ(a.password, "secret1"); // nothing saved: the password of this run's logon

    auto* setup = new shell::SettingsDialog(*ctx);
    setup->show();
    setup->mailHostEdit->setText("127.0.0.1");
    setup->mailDomainEdit->setText("korvex.test");
    setup->pop3PortBox->setValue(1110);
    setup->smtpPortBox->setValue(2525);
    // Index 1 of the security box selects ImplicitTls, as the read-back below confirms.
    setup->mailSecurityBox->setCurrentIndex(1);
    setup->saveProfile();

    const formats::IniFile ini(home.filePath("korvex.ini"));
    EXPECT_EQ(ini.readString("Mail", "Host"), "127.0.0.1");
    EXPECT_EQ(ini.readInteger("Mail", "SMTPPort", 0), 2525);
    // A fresh ProgramSettings reading the same appDir proves that saveProfile wrote to disk, not
    // only to ctx.
    session::ProgramSettings again;
    again.appDir = ctx->settings.appDir;
    again.readMailOptions();
    EXPECT_EQ(again.mailDomain, "korvex.test");
    EXPECT_EQ(again.pop3Port, 1110);
    EXPECT_EQ(again.mailSecurity, session::ProgramSettings::MailSecurity::ImplicitTls);

    // account() is built again from the current settings, so the new domain, port and security
    // take effect without restarting.
    a = mailSession(*ctx).account();
    EXPECT_EQ(a.login, "bobby@korvex.test");
    EXPECT_EQ(a.pop3Port, 1110);
    EXPECT_TRUE(a.implicitTls);
    EXPECT_FALSE(a.tlsRequired()) << "this computer";
}

} // namespace
} // namespace korvex::mail::test
