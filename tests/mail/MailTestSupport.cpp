/*
 * Helpers for the mail tests that run against a local mail server described by environment
 * variables. MailServer::available fills a MailServer from those variables and reports whether the
 * server can be used. addUser and seed then write mailbox files straight into the server's
 * directories. account turns a login into the settings a client connects with. waitUntil and
 * waitIdle pump the Qt event loop so that asynchronous MailManager work can finish before a test
 * checks its results.
 */
#include "MailTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QUuid>
#include <atomic>

namespace korvex::mail::test {

bool MailServer::available(MailServer& out) {
    // qEnvironmentVariableIntValue gives 0 for a variable that is unset or not a number, so the
    // port checks below also catch those cases. root is read but not checked.
    out.pop3Port = qEnvironmentVariableIntValue("KORVEX_MAIL_POP3_PORT");
    out.smtpPort = qEnvironmentVariableIntValue("KORVEX_MAIL_SMTP_PORT");
    out.domain = qgetenv("KORVEX_MAIL_DOMAIN");
    out.users = qEnvironmentVariable("KORVEX_MAIL_USERS");
    out.root = qEnvironmentVariable("KORVEX_MAIL_ROOT");
    return out.pop3Port > 0 && out.smtpPort > 0 && !out.domain.isEmpty() && !out.users.isEmpty();
}

// The login is the stem, then the process id, an underscore, a per-process counter and the domain.
// For example, stem "alice" with pid 4321 gives "alice43211_1@domain" on the first call. Parallel
// test processes and repeated calls therefore never share a mailbox.
QByteArray MailServer::addUser(const QByteArray& stem) const {
    static std::atomic_int counter{0};
    const QByteArray login = stem + QByteArray::number(QCoreApplication::applicationPid()) + '_' +
                             QByteArray::number(++counter) + '@' + domain;
    // The password file is named after the lower-cased login and holds one "login:{PLAIN}secret1"
    // line. If open fails, the login is still returned with no file behind it.
    QFile f(users + '/' + QString::fromLatin1(login.toLower()));
    if (f.open(QIODevice::WriteOnly)) f.write(login + ":{PLAIN}secret1\n");
    // Owner may read and write, group and others may only read, so a server process running as
    // another user can still read the entry.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return login;
}

MailAccount MailServer::account(const QByteArray& login, const QByteArray& password) const {
    MailAccount a;
    a.host = "127.0.0.1";
    a.pop3Port = pop3Port;
    a.smtpPort = smtpPort;
    a.login = login;
    a.password = password;
    return a;
}

void MailServer::seed(const QByteArray& login, const QByteArray& message) const {
    // Open to every user: Dovecot runs as "nobody" when the tests run as root.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The mailbox directory is the lower-cased login under root, the same naming addUser uses.
    // mkpath is harmless when the directories already exist.
    const QString box = root + '/' + QString::fromLatin1(login.toLower());
    for (const char* sub : {"", "/new", "/cur", "/tmp"}) {
        QDir().mkpath(box + sub);
        QFile::setPermissions(box + sub, open);
    }
    static std::atomic_int counter{0};
    // The file name joins epoch seconds, a per-process counter and a fresh UUID, so two seeds in
    // the same second still differ.
    const QString name = QString::number(QDateTime::currentSecsSinceEpoch()) + ".T" +
                         QString::number(++counter) + QUuid::createUuid().toString(QUuid::Id128) + ".korvex";
    // The message is written under tmp and only then renamed into new, so the server never picks
    // up a half-written file. The ASSERT_TRUE macros return from this void function early on
    // failure.
    QFile f(box + "/tmp/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(message);
    f.close();
    // The file keeps every read and write bit of the directories but drops the execute bits.
    QFile::setPermissions(f.fileName(), open & ~(QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    ASSERT_TRUE(QFile::rename(f.fileName(), box + "/new/" + name));
}

// Polls done() with a 60-second deadline. Each turn processes events for up to 20 ms and then
// sleeps 2 ms, so signals and socket reads keep moving while the test waits.
bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

bool waitIdle(MailManager& m) {
    // A deletion queues the new listing after it ends: idle means idle for a few turns of the loop.
    int quiet = 0;
    return waitUntil([&] {
        // Any poll that sees the manager busy or sending resets the count. Twenty idle polls in a
        // row, each at least 2 ms apart, are needed before the manager counts as finished.
        quiet = m.busy() || m.sending() ? 0 : quiet + 1;
        return quiet >= 20;
    });
}

} // namespace korvex::mail::test
