#pragma once

#include "mail/MailTransport.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

namespace korvex::session {
class ClientContext;
}

namespace korvex::mail {

class MailManager;
class MailManagerWindow;

// The e-mail side of one client context: the mailbox account of the user logged on, the manager and its
// window once opened.
class MailSession : public QObject {
    Q_OBJECT
public:
    explicit MailSession(session::ClientContext& ctx);
    ~MailSession() override;

    // Login nickname@domain on the configured host and ports; the password is the account's saved one, else the
    // one the user logged on with this run.
    MailAccount account() const;
    MailManager& manager();
    // "Open e-mail manager": the window with the "Inbox" page, shown, its list read.
    MailManagerWindow& openWindow();
    QPointer<MailManagerWindow> window;

private:
    void fetchSavedPassword();
    session::ClientContext& m_ctx;
    MailManager* m_manager = nullptr;
    QByteArray m_savedPassword, m_savedFor;
};

MailSession& mailSession(session::ClientContext& ctx);

// The manager behind the contact list's "Open e-mail manager".
void installMail(session::ClientContext& ctx);

} // namespace korvex::mail
