#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <atomic>

namespace korvex::mail {

// Where and as whom the mailbox is reached.
struct MailAccount {
    QByteArray host;
    int pop3Port = 110, smtpPort = 25;
    bool implicitTls = false; // pop3s/smtps from the first byte; else STARTTLS
    QByteArray login, password;
    // STARTTLS is required, so that the password never goes out in clear, unless the host is this machine.
    bool tlsRequired() const;
};

enum class MailFailure { None, Connect, Cancelled, Transfer };

// One POP3 session through libcurl: every call reuses the connection that the first one opened and logged on,
// so deletions are committed together when the session ends (QUIT, in close() or the destructor). Calls block;
// they run on the mail worker. A set cancel flag ends the call in progress within a fraction of a second.
class Pop3Session {
public:
    Pop3Session(const MailAccount& account, const std::atomic_bool* cancel);
    ~Pop3Session();
    Pop3Session(const Pop3Session&) = delete;
    Pop3Session& operator=(const Pop3Session&) = delete;

    struct Entry {
        int number = 0;
        qint64 size = 0;
    };
    // LIST: the messages in server order. The first call of a session connects and logs on.
    bool list(QList<Entry>& out);
    // UIDL: number -> unique id; false when the server has no UIDL (then numbers are all there is).
    bool uidl(QMap<int, QByteArray>& out);
    bool top(int number, QByteArray& header); // TOP n 0
    bool retr(int number, QByteArray& message);
    bool dele(int number);
    // QUIT: commits deletions.
    void close();

    MailFailure failure() const { return m_failure; }
    QString errorText() const { return m_error; }

private:
    bool perform(const QByteArray& path, const QByteArray& command, bool multiLine, QByteArray* out);
    MailAccount m_account;
    const std::atomic_bool* m_cancel;
    void* m_curl = nullptr;
    bool m_connected = false;
    MailFailure m_failure = MailFailure::None;
    QString m_error;
};

// Sends one message over SMTP (AUTH as the account; the envelope's recipients are to and cc together).
MailFailure sendMail(const MailAccount& account, const QByteArray& sender, const QList<QByteArray>& recipients,
                     const QByteArray& message, const std::atomic_bool* cancel, QString* error = nullptr);

} // namespace korvex::mail
