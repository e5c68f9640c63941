#include "voicemail/VoicemailDownloads.h"

#include "net/Clock.h"
#include "net/Protocol.h"
#include "platform/Timer.h"
#include "transfer/TransferQueue.h"
#include "voicemail/VoicemailList.h"
#include "voicemail/VoicemailStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace korvex::voicemail {

VoicemailDownloads::VoicemailDownloads(VoicemailList& list, VoicemailStore& store,
                                       transfer::TransferQueue& queue, Link link, QObject* parent)
    : QObject(parent), m_list(list), m_store(store), m_queue(queue), m_link(std::move(link)),
      m_voicemailDownloadTimer(new platform::Timer(kTimerMs, this)) {
    m_voicemailDownloadTimer->setEnabled(false);
    connect(m_voicemailDownloadTimer, &platform::Timer::fired, this, &VoicemailDownloads::startNext);
    connect(&m_queue, &transfer::TransferQueue::voicemailDownloaded, this,
            [this](quint64 id, const QString& file) {
                const transfer::Transfer* t = m_queue.find(id);
                if (!t) return;
                const QString problem = finish(t->fileName, file);
                if (!problem.isEmpty()) {
                    if (const auto n = messageNumber(t->fileName)) emit downloadFailed(*n, problem);
                }
            });
    // Refusals, a "StopSend" from the server and a lost connection all end the row as cancelled.
    connect(&m_queue, &transfer::TransferQueue::changed, this, [this] {
        if (m_transferId) onTransferFailed(m_transferId);
    });
}

bool VoicemailDownloads::timerEnabled() const {
    return m_voicemailDownloadTimer->enabled();
}

void VoicemailDownloads::request(std::optional<qint32> current, const QList<qint32>& selected,
                                 bool autoOpen) {
    if (m_list.count() == 0) return;
    if (current) {
        if (const ServerMessage* m = m_list.find(*current); m && m->local != LocalStatus::Downloading) {
            m_list.setLocal(*current, LocalStatus::Queued);
            m_list.setAutoOpen(*current, autoOpen);
        }
    }
    for (const qint32 n : selected)
        if (const ServerMessage* m = m_list.find(n); m && m->local != LocalStatus::Downloading)
            m_list.setLocal(n, LocalStatus::Queued);
    m_voicemailDownloadTimer->setEnabled(true);
}

void VoicemailDownloads::resume() {
    if (!m_downloading && m_list.firstQueued()) m_voicemailDownloadTimer->setEnabled(true);
}

void VoicemailDownloads::startNext() {
    m_voicemailDownloadTimer->setEnabled(false);
    if (m_downloading) return; // one at a time; the running one enables the timer when it ends
    // Without a connection the offer's first acknowledgement would be lost and the download never start;
    // the queue waits until the session is back (resume).
    if (m_link.canSend && !m_link.canSend()) return;
    // Messages with no part to fetch are taken off the queue instead of being offered with a size of 0.
    while (const auto n = m_list.firstQueued()) {
        const ServerMessage& m = *m_list.find(*n);
        const bool hasLow = m.lowSize > 0, hasHigh = m.highSize > 0;
        if (!hasLow && !hasHigh) {
            m_list.setLocal(*n, LocalStatus::None);
            emit downloadFailed(*n, QStringLiteral("The server lists no audio for this message."));
            continue;
        }
        const bool low = (m_link.lowQuality && m_link.lowQuality() && hasLow) || !hasHigh;
        const QByteArray fileName = (low ? "vmlo_" : "vmhi_") + QByteArray::number(*n) + ".wav";
        const qint32 size = low ? m.lowSize : m.highSize;
        m_list.setLocal(*n, LocalStatus::Downloading);
        m_downloading = *n;
        m_transferId = 0;
        m_queue.fileOffered(transfer::kVoicemailParty, m_link.ownNick(), {}, fileName,
                            QByteArray::number(size), "0");
        for (const auto& t : m_queue.transfers())
            if (t->fromUser == transfer::kVoicemailParty && t->fileName == fileName) m_transferId = t->id;
        if (m_transferId) onTransferFailed(m_transferId); // refused at once
        return;
    }
}

std::optional<qint32> VoicemailDownloads::messageNumber(const QByteArray& fileName) {
    static const QRegularExpression pattern(QStringLiteral("^vm(?:lo|hi)_([0-9]{1,10})\\.wav$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(fileName));
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 n = match.captured(1).toLongLong(&ok);
    if (!ok || n <= 0 || n > INT32_MAX) return std::nullopt;
    return qint32(n);
}

QString VoicemailDownloads::finish(const QByteArray& fileName, const QString& temporaryFile) {
    // Whatever happens to this file, the queue goes on with the next message.
    struct Next {
        VoicemailDownloads* self;
        ~Next() {
            self->m_downloading.reset();
            self->m_transferId = 0;
            self->m_voicemailDownloadTimer->setEnabled(true);
        }
    } next{this};

    const auto n = messageNumber(fileName);
    const ServerMessage* m = n ? m_list.find(*n) : nullptr;
    if (!m)
        return QStringLiteral("The downloaded file %1 belongs to no listed message.")
            .arg(QString::fromLatin1(fileName));
    const ServerMessage message = *m;
    auto fail = [this, &message](const QString& problem) {
        m_list.setLocal(message.n, LocalStatus::None);
        return problem;
    };
    if (!m_store.isOpen()) return fail(QStringLiteral("The voicemail inbox is not open."));

    const QDateTime now = net::Clock::currentDateTime();
    const QString day = now.toString(QStringLiteral("yyyyMMdd"));
    const QString folder = m_store.inboxFolder() + "/" + day;
    const QString name = QString::fromLatin1(fileName);
    const QString target = folder + "/" + name;
    if (!QDir().mkpath(folder)) return fail(QStringLiteral("The folder %1 cannot be made.").arg(folder));
    if (QFileInfo::exists(target)) QFile::remove(target);
    if (!QFile::rename(temporaryFile, target)) {
        // Another file system: copy, then drop the temporary file.
        if (!QFile::copy(temporaryFile, target))
            return fail(QStringLiteral("The voicemail could not be stored as %1.").arg(target));
        QFile::remove(temporaryFile);
    }

    if (!m_store.findInbox(message.n)) {
        InboxEntry e;
        e.n = message.n;
        e.sender = message.sender;
        e.messageDate = message.messageDate;
        e.subject = message.subject;
        e.lengthSeconds = message.lengthSeconds;
        // Stored as the inbox has always written it: the day folder, a backslash, the file name.
        const QByteArray relative = day.toLatin1() + "\\" + fileName;
        if (fileName.toLower().startsWith("vmhi")) {
            e.highSize = message.highSize;
            e.highFile = relative;
        } else {
            e.lowSize = message.lowSize;
            e.lowFile = relative;
        }
        e.downloaded = now;
        QString error;
        if (!m_store.addInbox(e, &error))
            return fail(QStringLiteral("The voicemail could not be entered in the inbox: %1").arg(error));
    }
    m_list.setLocal(message.n, LocalStatus::None);
    emit stored(message.n);
    if (message.autoOpen) emit openRequested(message.n);
    // Only now is the server's copy no longer the only one.
    namespace out = net::toServer::DeleteVoiceMail;
    m_link.send(
        net::buildCommand(out::OwnNick(m_link.ownNick()), out::Number(QByteArray::number(message.n))));
    return {};
}

void VoicemailDownloads::onTransferFailed(quint64 id) {
    const transfer::Transfer* t = m_queue.find(id);
    if (t && (!t->cancelled || t->finished)) return;
    const auto n = m_downloading;
    m_downloading.reset();
    m_transferId = 0;
    if (n) {
        m_list.setLocal(*n, LocalStatus::None);
        emit downloadFailed(*n, t && !t->problem.isEmpty() ? t->problem
                                                           : QStringLiteral("The download was cancelled."));
    }
    m_voicemailDownloadTimer->setEnabled(true);
}

} // namespace korvex::voicemail
