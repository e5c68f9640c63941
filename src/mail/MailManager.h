#pragma once

#include "mail/InboxModel.h"
#include "mail/MailMessage.h"
#include "mail/MailTransport.h"

#include <QObject>
#include <functional>

namespace korvex::mail {

class MailWorker;

// The e-mail manager without its window: the inbox listed over POP3, a message read, messages deleted, mail
// sent over SMTP. Every server conversation runs on the mail worker; the state below changes on the GUI thread.
class MailManager : public QObject {
    Q_OBJECT
public:
    // account is asked at every action (the settings may have changed in between).
    explicit MailManager(std::function<MailAccount()> account, QObject* parent = nullptr);
    ~MailManager() override;

    InboxModel* inbox;
    QString status() const { return m_status; }
    QString messageText() const { return m_text; }
    // The sender of the message read last (empty before any): "Reply" writes to it.
    QString replyAddress() const { return m_replyAddress; }
    bool busy() const;

    // "Receive mail": lists the mailbox anew; while an action runs, ends it instead.
    void receive();
    // "Read mail": the row's message into the message text (it stays on the server).
    void read(int row);
    // "Delete": the rows' messages, after the user agreed; then the list is read again.
    void remove(const QList<int>& rows);
    // Ends the running action (the connection is dropped; nothing is deleted by an interrupted "Delete").
    void cancel();

    // Sends one message; done(true) once the server took it, done(false) after "Could not send message".
    void send(const OutgoingMail& mail, std::function<void(bool)> done);
    bool sending() const;

signals:
    void statusChanged(const QString& status);
    void messageTextChanged(const QString& text);
    void busyChanged(bool busy);
    // Every action ended (for tests and the window's buttons).
    void actionFinished();
    // A status report of the SMTP conversation.
    void sendStatus(const QString& text);

private:
    void setStatus(const QString& s);
    void connectFailed();
    MailWorker* m_worker;
    MailWorker* m_sender; // sending does not wait for a listing
    std::function<MailAccount()> m_account;
    QString m_status, m_text, m_replyAddress;
};

// The text box of a read message: sender, recipients (To, then CC when there are any), subject, then the body (and the attachments' names).
QString messageViewText(const MailContent& content);

} // namespace korvex::mail
