#include "voicemail/Voicemail.h"

#include "contacts/Contacts.h"
#include "net/Clock.h"
#include "net/Protocol.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Shell.h"
#include "transfer/TransferQueue.h"
#include "transfer/Transfers.h"
#include "voicemail/RecordWindow.h"
#include "voicemail/SentVoicemail.h"
#include "voicemail/VoicemailDownloads.h"
#include "voicemail/VoicemailModels.h"
#include "voicemail/VoicemailWindow.h"

#include <QCheckBox>
#include <QTimer>
#include <utility>

namespace korvex::voicemail {

using net::ParsedCommand;
using session::ClientContext;

VoicemailSession::VoicemailSession(ClientContext& ctx) : QObject(&ctx), ctx(ctx) {
    setObjectName(QStringLiteral("voicemailSession"));
    VoicemailDownloads::Link link;
    link.send = [this](const QByteArray& text) { send(text); };
    link.ownNick = [this] { return ownNick(); };
    link.canSend = [this] { return this->ctx.canSend(); };
    link.lowQuality = [this] {
        return window ? window->lowQualityBox->isChecked() : !this->ctx.settings.highSpeed;
    };
    downloads = new VoicemailDownloads(list, store, transfer::transferQueue(ctx), std::move(link), this);
    // The inbox shows a download as soon as it is in the table.
    connect(downloads, &VoicemailDownloads::stored, this, [this] {
        if (window) window->inboxModel->reload();
    });
    connect(downloads, &VoicemailDownloads::openRequested, this, [this](qint32 n) {
        // Posted, as the window has always been told: the download's own handling ends first.
        QTimer::singleShot(0, this, [this, n] {
            if (window) window->openInboxMessage(n);
        });
    });
}

VoicemailSession::~VoicemailSession() {
    delete window.data();
}

void VoicemailSession::send(const QByteArray& commandText) {
    if (ctx.canSend()) ctx.connection.sendCommandText(commandText);
}

QByteArray VoicemailSession::ownNick() const {
    return ctx.state.ownNick;
}

VoicemailWindow& VoicemailSession::voicemailWindow() {
    if (!window) window = new VoicemailWindow(*this);
    return *window;
}

void VoicemailSession::openStore() {
    // A logon after a lost connection is the same user again: his list and store stay as they are, and what
    // was queued for download goes on.
    if (store.isOpen() && m_storeNick == ctx.state.ownNick) {
        downloads->resume();
        return;
    }
    list.clear();
    m_announced.clear();
    m_storeNick = ctx.state.ownNick;
    QString error;
    if (!store.open(ctx.settings.appDir, ctx.state.ownNick, &error))
        session::showMessage(session::DialogKind::Error,
                             QStringLiteral("The voicemail folders cannot be opened: ") + error);
    if (window) window->reloadTables();
}

void VoicemailSession::uploadFinished(const QString& packagePath) {
    QString error;
    if (!recordSentVoicemail(store, packagePath, net::Clock::currentDateTime(), &error)) {
        session::showMessage(session::DialogKind::Error,
                             QStringLiteral("Could not update sent items! Error: ") + error);
        return;
    }
    if (window) window->sentModel->reload();
}

void VoicemailSession::announceArrival(qint32 n, const QString& text) {
    m_announced.insert(n);
    emit ctx.alertRequested(session::kVoicemailAlert, text);
}

void VoicemailSession::announceWaiting() {
    if (std::exchange(m_summaryDue, true)) return;
    // A list reply is one frame of many commands: the count is made once the frame is handled.
    QTimer::singleShot(0, this, [this] {
        m_summaryDue = false;
        int waiting = 0;
        for (const ServerMessage& m : list.rows())
            if (m.status == 0 && !m_announced.contains(m.n)) {
                m_announced.insert(m.n);
                ++waiting;
            }
        if (waiting == 0) return;
        emit ctx.alertRequested(session::kVoicemailAlert,
                                waiting == 1 ? QStringLiteral("1 new voicemail")
                                             : QStringLiteral("%1 new voicemails").arg(waiting));
    });
}

VoicemailSession& voicemailSession(ClientContext& ctx) {
    auto* s =
        ctx.findChild<VoicemailSession*>(QStringLiteral("voicemailSession"), Qt::FindDirectChildrenOnly);
    return s ? *s : *new VoicemailSession(ctx);
}

void registerVoicemailHandlers(ClientContext& ctx) {
    ClientContext* d = &ctx;
    ctx.connection.dispatcher.on([d](net::toClient::RGetVoiceMail::View cmd) {
        namespace in = net::toClient::RGetVoiceMail;
        VoicemailSession& vs = voicemailSession(*d);
        if (!vs.list.upsertFromCommand(cmd)) return;
        if (cmd[in::Notice] == "1")
            vs.announceArrival(cmd[in::Number].trimmed().toInt(),
                               session::fromAnsi(cmd[in::Sender]) +
                                   " has just sent you a voicemail\r\rSubject: \"" +
                                   session::fromAnsi(cmd[in::Subject]) + "\"");
        else
            vs.announceWaiting();
    });
    ctx.connection.dispatcher.on([d](net::toClient::RDeleteVoiceMail::View cmd) {
        namespace in = net::toClient::RDeleteVoiceMail;
        bool ok = false;
        const qint32 n = cmd[in::Number].trimmed().toInt(&ok);
        if (ok) voicemailSession(*d).list.remove(n);
    });
}

void installVoicemail(ClientContext& ctx) {
    VoicemailSession& vs = voicemailSession(ctx);
    registerVoicemailHandlers(ctx);
    QObject::connect(&ctx, &ClientContext::loggedOn, &vs, &VoicemailSession::openStore);
    transfer::TransferQueue& queue = transfer::transferQueue(ctx);
    QObject::connect(&queue, &transfer::TransferQueue::voicemailUploaded, &vs,
                     [&vs](quint64, const QString& package) { vs.uploadFinished(package); });
    ClientContext* d = &ctx;
    vs.openRecorder = [d](const QByteArray& recipient, const QByteArray& subject, bool reply) {
        auto* w = new RecordWindow(*d, recipient, subject, reply);
        w->show();
        w->raise();
    };
    auto previousOpen = contacts::ui().openWindow;
    contacts::ui().openWindow = [d, previousOpen](const QByteArray& window, const QByteArray& arg) {
        VoicemailSession& s = voicemailSession(*d);
        if (window == "Voicemail") {
            VoicemailWindow& w = s.voicemailWindow();
            w.show();
            w.raise();
            w.activateWindow();
        } else if (window == "VoicemailNew" || window == "SendVoicemail") {
            if (s.openRecorder) s.openRecorder(window == "SendVoicemail" ? arg : QByteArray(), {}, false);
        } else if (previousOpen) {
            previousOpen(window, arg);
        }
    };
    contacts::ui().voicemailCount = [d] { return voicemailSession(*d).list.count(); };
    // A click on the voicemail alert opens the voicemail window, as the toolbar button does.
    QObject::connect(&shell::Shell::of(ctx), &shell::Shell::alertClicked, &vs, [](int which, const QString&) {
        if (which == session::kVoicemailAlert && contacts::ui().openWindow)
            contacts::ui().openWindow("Voicemail", {});
    });
}

} // namespace korvex::voicemail
