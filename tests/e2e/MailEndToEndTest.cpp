// A message delivered over SMTP to the private mail server is listed by the real program's e-mail manager,
// opened from the main window's menu.

#include "Desktop.h"
#include "mail/MailMessage.h"
#include "mail/MailTransport.h"
#include "support/ReferenceServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvex;

namespace {

// The order matters: bobby's mailbox is emptied and both users' password files are written, then
// one message is sent as alice over SMTP. Only then is the program started as bobby, so the
// manager finds exactly one message when it first lists the box.
TEST(MailEndToEnd, TheManagerListsAMessageDeliveredOverSmtp) {
    QString why;
    const QString display = e2e::XDisplay::fromEnvironment(&why);
    if (display.isEmpty()) GTEST_SKIP() << why.toStdString();
    // qEnvironmentVariableIntValue gives 0 for an unset or non-numeric variable, so a missing port
    // ends in the skip below.
    const int pop3 = qEnvironmentVariableIntValue("KORVEX_MAIL_POP3_PORT");
    const int smtp = qEnvironmentVariableIntValue("KORVEX_MAIL_SMTP_PORT");
    const QByteArray domain = qgetenv("KORVEX_MAIL_DOMAIN");
    const QString users = qEnvironmentVariable("KORVEX_MAIL_USERS");
    const QString root = qEnvironmentVariable("KORVEX_MAIL_ROOT");
    // Only the two ports and the domain decide whether the test runs; users and root are used
    // unchecked.
    if (pop3 <= 0 || smtp <= 0 || domain.isEmpty()) GTEST_SKIP() << "no test mail server";
    e2e::XDisplay x(display);

    // bobby's mailbox, empty; alice may send.
    const QByteArray bobby = "bobby@" + domain, alice = "alice@" + domain;
    // Removing bobby's folder under the mail root leaves his mailbox empty, so the one message
    // sent below is the only one that can be listed.
    QDir(root + '/' + QString::fromLatin1(bobby)).removeRecursively();
    for (const QByteArray& who : {bobby, alice}) {
        QFile f(users + '/' + QString::fromLatin1(who));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One line per user: the full address, a colon, then the password with a {PLAIN} prefix.
        f.write(who + ":{PLAIN}secret1\n");
        f.close();
        // Besides the owner's read and write, group and others get read access.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    // Only the sending side of the account is filled in: host, SMTP port and alice's login.
    mail::MailAccount account;
    account.host = "127.0.0.1";
    account.smtpPort = smtp;
    account.login = alice;
    account.password = "secret1";
    mail::OutgoingMail message;
    message.from = alice;
    message.to = QString::fromLatin1(bobby);
    message.subject = "Lunch?";
    message.body = "At noon.";
    // cancel stays false, so sendMail is never asked to stop early.
    std::atomic_bool cancel{false};
    // alice is the envelope sender and bobby the only recipient; the message is built with the
    // current time. The test goes on only if sendMail reports MailFailure::None.
    ASSERT_EQ(mail::sendMail(account, alice, {bobby}, mail::buildMail(message, QDateTime::currentDateTime()),
                             &cancel),
              mail::MailFailure::None);

    QTemporaryDir serverData;
    ReferenceServer server(KORVEX_SERVER_EXE, serverData.path());
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    e2e::KorvexProgram program(KORVEX_CLIENT_EXE, display);
    program.useServer(server.port());
    // The [Mail] section points the program at the same host, domain and ports that the message
    // was sent through.
    program.writeFile("korvex.ini", "[CONFIG]\r\nStartWithWindows=0\r\nAutoLogin=0\r\n[Mail]\r\nHost=127.0.0.1\r\n"
                                    "Domain=" + domain + "\r\nPOP3Port=" + QByteArray::number(pop3) +
                                        "\r\nSMTPPort=" + QByteArray::number(smtp) + "\r\n");
    ASSERT_TRUE(program.start({"--logon", "bobby", "secret1"}));
    const QString main = x.waitForWindow(program.pid(), "^bobby$", 30000);
    ASSERT_FALSE(main.isEmpty()) << program.output().toStdString() << server.output().toStdString();
    e2e::pause(500);

    // "Mail Manager" from the keyboard; its last item (Up wraps round) is "Open e-mail manager".
    ASSERT_TRUE(x.pressKeys(main, {"alt+m"}));
    // Gives the menu time to open before the arrow key is pressed.
    e2e::pause(300);
    ASSERT_TRUE(x.pressKeys(main, {"Up", "Return"}));
    // The manager's title ends in bobby's full address, and the pattern is anchored at both ends.
    const QString manager = x.waitForWindow(program.pid(), "^e-mail Manager " + QString::fromLatin1(bobby) + "$", 10000);
    ASSERT_FALSE(manager.isEmpty()) << program.output().toStdString();

    // The window listed the box as it opened: Dovecot logs the session that fetched the one header.
    QFile log(root + "/../dovecot.log");
    QElapsedTimer t;
    t.start();
    QByteArray text;
    // The whole log is read again on each pass for up to 15 s. The loop stops early once the log
    // holds both a pop3 session for bobby and a logout that fetched one header.
    while (t.elapsed() < 15000) {
        if (log.open(QIODevice::ReadOnly)) {
            text = log.readAll();
            log.close();
        }
        if (text.contains("pop3(" + bobby + ")") && text.contains("Logged out top=1/")) break;
        e2e::pause(100);
    }
    // Only the logout line is checked after the loop; on failure, just the last 2000 bytes of the
    // log are printed.
    EXPECT_TRUE(text.contains("Logged out top=1/")) << text.right(2000).toStdString();
    // The manager is closed with Escape, and the result is not checked.
    x.pressKeys(manager, {"Escape"});
}

} // namespace
