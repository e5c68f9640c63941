/*
 * Keeps one MailSession per client context, found by object name among the context's direct
 * children and created on first use. The session remembers the saved mailbox password for the
 * nickname logged on, builds a MailAccount from the settings on demand, creates the MailManager
 * lazily and opens its window. installMail wraps the contact list's window opener: "EmailManager"
 * opens this window, and every other name goes to the opener that was set before.
 */
#include "mail/Mail.h"

#include "contacts/Contacts.h"
#include "mail/MailManager.h"
#include "mail/MailManagerWindow.h"
#include "session/ClientContext.h"
#include "voicemail/Voicemail.h"
#include "voicemail/VoicemailModels.h"

#include <QTabWidget>

namespace korvex::mail {

using session::ClientContext;

MailSession::MailSession(ClientContext& ctx) : QObject(&ctx), m_ctx(ctx) {
    setObjectName(QStringLiteral("mailSession"));
    // Each logon fetches the saved password again, since the nickname can differ from the previous
    // logon.
    connect(&ctx, &ClientContext::loggedOn, this, &MailSession::fetchSavedPassword);
}

MailSession::~MailSession() {
    delete window.data();
}

void MailSession::fetchSavedPassword() {
    const QByteArray nick = m_ctx.state.ownNick;
    // For the same nickname as the last fetch, the stored password is kept.
    if (nick == m_savedFor) return;
    m_savedFor = nick;
    m_savedPassword.clear();
    QPointer<MailSession> self(this);
    m_ctx.accounts.fetchPassword(nick, [self, nick](QByteArray password) {
        // The answer is kept only if the session still exists and no logon with another nickname
        // has started since.
        if (self && self->m_savedFor == nick) self->m_savedPassword = password;
    });
}

MailAccount MailSession::account() const {
    const session::ProgramSettings& s = m_ctx.settings;
    MailAccount a;
    a.host = s.effectiveMailHost();
    a.pop3Port = s.pop3Port;
    a.smtpPort = s.smtpPort;
    a.implicitTls = s.mailSecurity == session::ProgramSettings::MailSecurity::ImplicitTls;
    a.login = m_ctx.state.ownNick + '@' + s.mailDomain;
    // The logon password is used while the fetch is pending, when it found nothing, or when the
    // saved one belongs to another nickname.
    a.password = m_savedPassword.isEmpty() || m_savedFor != m_ctx.state.ownNick ? m_ctx.state.ownPassword
                                                                                 : m_savedPassword;
    return a;
}

MailManager& MailSession::manager() {
    // The manager asks for the account at the start of each job, so changed settings or a newly
    // fetched password apply without rebuilding it.
    if (!m_manager) m_manager = new MailManager([this] { return account(); }, this);
    return *m_manager;
}

MailManagerWindow& MailSession::openWindow() {
    if (!window) {
        auto* sent = new voicemail::StoreTableModel(voicemail::StoreTableModel::Kind::Sent,
                                                    voicemail::voicemailSession(m_ctx).store, this);
        window = new MailManagerWindow(manager(), sent);
        // The sent model is parented to the session, not the window, so it is deleted when the
        // window is destroyed.
        connect(window, &QObject::destroyed, sent, &QObject::deleteLater);
    }
    window->tabs->setCurrentIndex(0);
    // The e-mail address saved with the account, as the logon window shows it; without one, the mailbox's.
    const QByteArray address = m_ctx.state.mailAddress.isEmpty() ? account().login : m_ctx.state.mailAddress;
    window->setAddress(session::fromAnsi(address));
    window->show();
    window->raise();
    window->activateWindow();
    // Opening the window reads the list unless a job is running; calling receive() on a busy
    // worker would cancel that job instead.
    if (!manager().busy()) manager().receive();
    return *window;
}

MailSession& mailSession(ClientContext& ctx) {
    // Only direct children are searched, by the object name the constructor sets.
    auto* s = ctx.findChild<MailSession*>(QStringLiteral("mailSession"), Qt::FindDirectChildrenOnly);
    return s ? *s : *new MailSession(ctx);
}

void installMail(ClientContext& ctx) {
    mailSession(ctx);
    ClientContext* d = &ctx;
    auto previousOpen = contacts::ui().openWindow;
    contacts::ui().openWindow = [d, previousOpen](const QByteArray& window, const QByteArray& arg) {
        if (window == "EmailManager")
            mailSession(*d).openWindow();
        else if (previousOpen)
            previousOpen(window, arg);
    };
}

} // namespace korvex::mail
