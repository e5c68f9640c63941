/*
 * Runs the file transfer protocol in both directions. Rows are owned as unique_ptrs in m_transfers
 * with ids from m_nextId. Wire commands find their row by user and file name, ignoring case, and
 * only among rows neither finished nor cancelled. Sending: queueFile sends the offer, fileAccepted
 * sends chunk 0, and each chunkAcknowledged sends the chunk at the receiver's count, one chunk in
 * flight at a time. Receiving: fileOffered makes a row awaiting approval, approve answers,
 * chunkReceived appends to a per-id temporary file and acknowledges, finishIncoming checks the CRC
 * and moves the file into a per-sender folder.
 */
#include "transfer/TransferQueue.h"

#include "net/Command.h"
#include "net/Protocol.h"
#include "session/ClientContext.h"
#include "transfer/TransferFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace korvex::transfer {

using session::fromAnsi;
namespace toServer = net::toServer;

namespace {

bool sameName(const QByteArray& a, const QByteArray& b) {
    // The case of letters is ignored, so "Bob" and "bob" name the same user.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Every command after the offer carries the size and the checksum as 32-bit signed decimals.
QByteArray sizeField(const Transfer& t) {
    // Within kMaxFileBytes a size always fits in qint32. The CRC is reinterpreted as signed:
    // 0xFFFFFFFF goes out as "-1", unlike the unsigned decimal of the offer.
    return QByteArray::number(qint32(t.fileSize));
}
QByteArray crcField(const Transfer& t) {
    return QByteArray::number(qint32(t.crc));
}

QString quoted(const QByteArray& wireText) {
    return '"' + fromAnsi(wireText) + '"';
}

} // namespace

QString Transfer::statusText() const {
    QString text;
    switch (status) {
    case TransferStatus::Offered:
        text = QStringLiteral("Waiting to Send");
        break;
    case TransferStatus::Sending:
        text = finished ? QStringLiteral("Sent") : QStringLiteral("Sending");
        break;
    case TransferStatus::Receiving:
        text = finished ? QStringLiteral("Received") : QStringLiteral("Receiving");
        break;
    case TransferStatus::AwaitingApproval:
        text = QStringLiteral("Awaiting approval");
        break;
    case TransferStatus::SendError:
        text = QStringLiteral("Send Error");
        break;
    case TransferStatus::ReceiveError:
        text = QStringLiteral("Receive Error");
        break;
    }
    // The suffix can follow any status, including the error ones.
    return cancelled ? text + QStringLiteral(" (cancelled)") : text;
}

TransferQueue::TransferQueue(TransferLink link, QObject* parent) : QObject(parent), m_link(std::move(link)) {}

// Outgoing rows point at the user's own file, which is never touched; only unfinished incoming
// rows lose their temporary file.
TransferQueue::~TransferQueue() {
    // Nothing survives the program: a transfer under way is not resumed, so its temporary file goes.
    for (auto& t : m_transfers)
        if (!t->outgoing() && !t->finished) dropTemporary(*t);
}

QString TransferQueue::receivedFolder() const {
    return QDir(m_link.appDir()).filePath("Received Files");
}
QString TransferQueue::temporaryFolder() const {
    return QDir(m_link.appDir()).filePath("temp");
}

void TransferQueue::removeStaleTemporaryFiles() {
    const QDir folder(temporaryFolder());
    for (const QFileInfo& file :
         folder.entryInfoList({QStringLiteral("*.$$$")}, QDir::Files | QDir::Hidden)) {
        // QFileInfo equality compares the paths, so only the temporary file of a live incoming row
        // of this queue is kept.
        const bool inUse = std::any_of(m_transfers.begin(), m_transfers.end(), [&](const auto& t) {
            return !t->outgoing() && QFileInfo(t->localFile) == file;
        });
        if (!inUse) QFile::remove(file.absoluteFilePath());
    }
}

QString TransferQueue::temporaryFor(const Transfer& t) const {
    // One file per transfer, never per name: two senders may offer files of the same name at once.
    return QDir(temporaryFolder()).filePath(QStringLiteral("%1.$$$").arg(t.id));
}

const Transfer* TransferQueue::find(quint64 id) const {
    for (const auto& t : m_transfers)
        if (t->id == id) return t.get();
    return nullptr;
}

Transfer* TransferQueue::findRow(quint64 id) {
    // The const_cast is sound because this overload is reached only through a non-const queue.
    return const_cast<Transfer*>(std::as_const(*this).find(id));
}

Transfer* TransferQueue::outgoingRow(const QByteArray& receiver, const QByteArray& fileName) {
    // The first match is taken; queueFile never adds a second live row for the same receiver and
    // wire name.
    for (const auto& t : m_transfers)
        if (t->outgoing() && !t->finished && !t->cancelled && sameName(t->toUser, receiver) &&
            sameName(t->fileName, fileName))
            return t.get();
    return nullptr;
}

Transfer* TransferQueue::incomingRow(const QByteArray& sender, const QByteArray& fileName) {
    // fileOffered ignores a repeated offer while a live row exists, so at most one row matches
    // here too.
    for (const auto& t : m_transfers)
        if (!t->outgoing() && !t->finished && !t->cancelled && sameName(t->fromUser, sender) &&
            sameName(t->fileName, fileName))
            return t.get();
    return nullptr;
}

int TransferQueue::awaitingApproval() const {
    int n = 0;
    for (const auto& t : m_transfers)
        if (t->status == TransferStatus::AwaitingApproval && !t->cancelled && !t->voicemail()) ++n;
    return n;
}

// ---- sending

TransferQueue::QueueOutcome TransferQueue::queueFile(const QString& path, const QByteArray& receiver) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) return QueueOutcome::Unreadable;
    // kMaxFileBytes is 2147483647: a file of exactly that size passes, one of 2147483648 bytes is
    // TooLarge.
    if (info.size() > kMaxFileBytes) return QueueOutcome::TooLarge;
    // Rows are matched by the wire name, so two local names that map to the same wire name report
    // NameInUse.
    const QByteArray fileName = wireFileName(info.fileName());
    // An unfinished transfer of the same file stays and nothing is sent again; finished and cancelled rows of
    // the name are history and stay beside the new one.
    if (const Transfer* old = outgoingRow(receiver, fileName))
        return QFileInfo(old->localFile) == info ? QueueOutcome::AlreadyQueued : QueueOutcome::NameInUse;
    // An unset canSend counts as connected. The duplicate check comes first, so a file already
    // under way reports AlreadyQueued even while offline.
    if (m_link.canSend && !m_link.canSend()) return QueueOutcome::NotConnected;
    // The checksum is computed before any row exists, so an unreadable file leaves no row behind.
    const auto crc = fileChecksum(path);
    if (!crc) return QueueOutcome::Unreadable;

    auto t = std::make_unique<Transfer>();
    t->id = m_nextId++;
    t->fromUser = ownNick();
    t->toUser = receiver;
    t->fileName = fileName;
    t->fileSize = info.size();
    t->crc = *crc;
    t->localFile = info.absoluteFilePath();
    t->status = TransferStatus::Offered;
    using namespace toServer::RequestSend;
    m_link.send(net::buildCommand(Sender(t->fromUser), Receiver(receiver), FileName(fileName),
                                  Size(QByteArray::number(t->fileSize)), Crc(QByteArray::number(t->crc))));
    // The row is pushed last, after the offer was sent; sendFile reads it back with back().
    m_transfers.push_back(std::move(t));
    emit changed();
    return QueueOutcome::Queued;
}

QString TransferQueue::queueProblem(QueueOutcome outcome, const QString& path, const QByteArray& receiver) {
    const QString name = QFileInfo(path).fileName();
    switch (outcome) {
    case QueueOutcome::TooLarge:
        return QStringLiteral("The file \"%1\" is 2 GB or larger. Files of that size cannot be sent.")
            .arg(name);
    case QueueOutcome::Unreadable:
        // Only this message names the full path; the others give just the file name.
        return QStringLiteral("The file \"%1\" cannot be read.").arg(path);
    case QueueOutcome::NameInUse:
        return QStringLiteral(
                   "Another file named \"%1\" is still being sent to %2. Send this one when it is done.")
            .arg(name, fromAnsi(receiver));
    case QueueOutcome::NotConnected:
        return QStringLiteral("The file \"%1\" was not sent: there is no connection to the server. Send it "
                              "again when you are logged on.")
            .arg(name);
    case QueueOutcome::Queued:
    case QueueOutcome::AlreadyQueued:
        break;
    }
    return {};
}

void TransferQueue::fileAccepted(const QByteArray& receiver, const QByteArray& fileName) {
    Transfer* t = outgoingRow(receiver, fileName);
    // An acceptance counts only for a row still Offered, so a repeated acceptance never restarts
    // the chunks.
    if (!t || t->cancelled || t->status != TransferStatus::Offered) return;
    t->status = TransferStatus::Sending;
    emit offerAccepted(t->id);
    if (t->fileSize == 0) {
        // Nothing to send: the acceptance is the end.
        t->finished = true;
        // A voicemail upload reports its end even with no bytes sent.
        if (t->toUser == kVoicemailParty) emit voicemailUploaded(t->id, t->localFile);
    } else {
        sendChunk(*t, 0);
    }
    emit changed();
}

void TransferQueue::sendChunk(Transfer& t, qint64 offset) {
    // The file is checked before each chunk, so a file deleted mid-transfer ends the transfer with
    // a problem text.
    if (!QFileInfo::exists(t.localFile))
        return failOutgoing(t, QStringLiteral("The file \"%1\" no longer exists.").arg(t.localFile));
    if (!t.file) {
        // The file is opened at the first chunk and stays open until the last acknowledgement or a
        // failure.
        t.file = std::make_unique<QFile>(t.localFile);
        if (!t.file->open(QIODevice::ReadOnly))
            return failOutgoing(t, QStringLiteral("The file \"%1\" cannot be read.").arg(t.localFile));
    }
    // Example: fileSize 10000 sends chunks at offsets 0, 3071, 6142 and 9213, the last with
    // min(3071, 787) = 787 bytes.
    const qint64 want = std::min(kChunkBytes, t.fileSize - offset);
    QByteArray chunk(want, Qt::Uninitialized);
    // Each chunk seeks to the receiver's offset, and a short read, such as a file that shrank,
    // fails the transfer.
    if (!t.file->seek(offset) || t.file->read(chunk.data(), want) != want)
        return failOutgoing(t,
                            QStringLiteral("The file \"%1\" could not be read to its end.").arg(t.localFile));
    using namespace toServer::SendFile;
    // Set before sending, so chunkAcknowledged accepts exactly one acknowledgement for this chunk.
    t.chunkInFlight = true;
    m_link.send(net::buildCommand(Sender(t.fromUser), Receiver(t.toUser), FileName(t.fileName),
                                  Size(sizeField(t)), Offset(QByteArray::number(offset)),
                                  Length(QByteArray::number(want)), Crc(crcField(t)),
                                  Chunk(net::escapeChunk(chunk))));
}

void TransferQueue::chunkAcknowledged(const QByteArray& receiver, const QByteArray& fileName,
                                      const QByteArray& bytesText) {
    Transfer* t = outgoingRow(receiver, fileName);
    // Progress comes only from the receiver's count, and only for the chunk that is in flight.
    if (!t || t->cancelled || t->status != TransferStatus::Sending || !t->chunkInFlight) return;
    t->chunkInFlight = false;
    const auto received = wireNumber(bytesText);
    // The count may not go backwards or past the size. An unchanged count passes: with bytesDone
    // 3071 and received 3071, the chunk at 3071 is sent again.
    if (!received || *received < t->bytesDone || *received > t->fileSize)
        return failOutgoing(*t, QStringLiteral("The receiver reported %1 bytes received of %2.")
                                    .arg(QString::fromLatin1(bytesText.left(24)))
                                    .arg(t->fileSize));
    t->bytesDone = *received;
    if (t->bytesDone == t->fileSize) {
        t->finished = true;
        // Closes the source file as soon as the receiver has every byte.
        t->file.reset();
        if (t->toUser == kVoicemailParty) emit voicemailUploaded(t->id, t->localFile);
    } else {
        sendChunk(*t, t->bytesDone);
    }
    emit changed();
}

void TransferQueue::failOutgoing(Transfer& t, const QString& problem) {
    t.file.reset();
    t.chunkInFlight = false;
    t.status = TransferStatus::SendError;
    // Marking the row cancelled takes it out of outgoingRow, so later commands for this name no
    // longer reach it.
    t.cancelled = true;
    t.problem = problem;
    sendStop(t);
    emit transferFailed(t.id, problem);
    emit changed();
}

// ---- receiving

void TransferQueue::fileOffered(const QByteArray& sender, const QByteArray& receiver,
                                const QString& destination, const QByteArray& fileName,
                                const QByteArray& sizeText, const QByteArray& crcText) {
    Q_UNUSED(receiver); // the server delivers offers to their receiver only
    // The same offer again while it runs; a finished or cancelled row of the name stays beside the new one.
    if (incomingRow(sender, fileName)) return;
    auto row = std::make_unique<Transfer>();
    Transfer& t = *row;
    t.id = m_nextId++;
    t.fromUser = sender;
    t.toUser = ownNick();
    t.fileName = fileName;
    // An unreadable checksum becomes 0, and finishIncoming skips the check when crc is 0.
    t.crc = wireChecksum(crcText);
    t.destinationFile = destination;
    // Voicemail downloads come straight in as Receiving; every other offer waits for approve.
    t.status = sender == kVoicemailParty ? TransferStatus::Receiving : TransferStatus::AwaitingApproval;
    // temporaryFor uses the id, so the id must be set first.
    t.localFile = temporaryFor(t);
    // If a leftover file of this id cannot be removed, the offer is dropped without a row or
    // reply.
    if (QFileInfo::exists(t.localFile) && !QFile::remove(t.localFile)) return;
    // The row is stored before the checks, so a refused offer still shows as a ReceiveError row
    // with its problem. The reference t stays valid because the unique_ptr keeps the object in
    // place.
    m_transfers.push_back(std::move(row));

    const auto size = wireNumber(sizeText);
    // A size that is out of range or unreadable leaves fileSize at 0.
    if (size && *size >= 0 && *size <= kMaxFileBytes) t.fileSize = *size;
    if (!size || *size < 0 || *size > kMaxFileBytes)
        failIncoming(t,
                     QStringLiteral("%1 offered a file of %2 bytes; only files below 2 GB can be received.")
                         .arg(quoted(sender), QString::fromLatin1(sizeText.left(24))));
    else if (safeFileName(fromAnsi(fileName)).isEmpty())
        failIncoming(t, QStringLiteral("%1 offered a file named %2, which cannot be stored as a file.")
                            .arg(quoted(sender), quoted(fileName)));
    else if (safeFileName(fromAnsi(sender)).isEmpty())
        failIncoming(t, QStringLiteral("An offer came from a user named %1, which cannot be a folder name.")
                            .arg(quoted(sender)));
    else if (t.status == TransferStatus::Receiving) {
        // A voicemail download needs no approval; the first acknowledgement asks for the first chunk.
        if (t.fileSize == 0) {
            // An empty voicemail file needs no chunk and is finished at once.
            finishIncoming(t);
        } else {
            // With bytesDone at 0, this acknowledgement asks the sender for the first chunk.
            sendGotChunk(t);
        }
    } else {
        emit offerArrived(t.id);
    }
    emit changed();
}

TransferQueue::ApproveOutcome TransferQueue::approve(quint64 id) {
    Transfer* t = findRow(id);
    // Only a live row waiting for approval can be approved; a second approve gets
    // NotAwaitingApproval.
    if (!t || t->cancelled || t->status != TransferStatus::AwaitingApproval)
        return ApproveOutcome::NotAwaitingApproval;
    t->status = TransferStatus::Receiving;
    using namespace toServer::AcceptSend;
    m_link.send(net::buildCommand(Sender(t->fromUser), Receiver(t->toUser), FileName(t->fileName),
                                  Size(sizeField(*t)), Crc(crcField(*t))));
    // An empty file gets no chunk: it is complete as soon as it is approved.
    if (t->fileSize == 0) finishIncoming(*t);
    // AcceptSend goes out before an empty file is finished, so the sender ends its row too.
    emit changed();
    return ApproveOutcome::Approved;
}

void TransferQueue::chunkReceived(const QByteArray& sender, const QByteArray& fileName,
                                  const QByteArray& offsetText, const QByteArray& lengthText,
                                  const QByteArray& data) {
    const auto length = wireNumber(lengthText);
    // Zero-length chunks are dropped before the row lookup: they neither fail the transfer nor get
    // an acknowledgement.
    if (length && *length == 0) return;
    Transfer* t = incomingRow(sender, fileName);
    // Chunks count only for an approved, running transfer; anything else is not ours to write.
    if (!t || t->cancelled || t->finished || t->status != TransferStatus::Receiving) return;
    const auto offset = wireNumber(offsetText);
    // Chunks must arrive in order: after 3071 bytes the next chunk must say offset 3071.
    if (!offset || *offset != t->bytesDone)
        return failIncoming(*t, QStringLiteral("A chunk at offset %1 did not continue the %2 bytes received.")
                                    .arg(QString::fromLatin1(offsetText.left(24)))
                                    .arg(t->bytesDone));
    if (!length || *length < 0 || data.size() != *length)
        return failIncoming(*t, QStringLiteral("A chunk announced %1 bytes but held %2.")
                                    .arg(QString::fromLatin1(lengthText.left(24)))
                                    .arg(data.size()));
    // Example: with fileSize 5000, a chunk at 3071 of 3071 bytes reaches 6142 and fails.
    if (*offset + *length > t->fileSize)
        return failIncoming(
            *t, QStringLiteral("A chunk went past the offered size of %1 bytes.").arg(t->fileSize));
    if (!t->file) {
        QDir().mkpath(temporaryFolder());
        t->file = std::make_unique<QFile>(t->localFile);
        // The temporary file is truncated on the first chunk, so nothing earlier is appended to.
        if (!t->file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            return failIncoming(
                *t, QStringLiteral("The temporary file \"%1\" cannot be written.").arg(t->localFile));
    }
    if (t->file->write(data) != data.size())
        return failIncoming(*t,
                            QStringLiteral("The temporary file \"%1\" cannot be written.").arg(t->localFile));
    t->bytesDone += *length;
    // The acknowledgement goes out before finishIncoming, so the sender gets the final count even
    // if the checksum check then fails.
    sendGotChunk(*t);
    if (t->bytesDone == t->fileSize) finishIncoming(*t);
    emit changed();
}

void TransferQueue::sendGotChunk(const Transfer& t) {
    using namespace toServer::GotChunk;
    m_link.send(net::buildCommand(Sender(t.fromUser), Receiver(t.toUser), FileName(t.fileName),
                                  Size(sizeField(t)), Crc(crcField(t)),
                                  Received(QByteArray::number(t.bytesDone))));
}

void TransferQueue::finishIncoming(Transfer& t) {
    if (!t.file) {
        // An empty file: the temporary file is made here, so an empty file is stored like any other.
        QDir().mkpath(temporaryFolder());
        t.file = std::make_unique<QFile>(t.localFile);
        if (!t.file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            return failIncoming(
                t, QStringLiteral("The temporary file \"%1\" cannot be written.").arg(t.localFile));
    }
    // The flush result is taken before the file is closed, so a failed write to disk is still
    // noticed.
    const bool flushed = t.file->flush();
    t.file.reset();
    if (!flushed)
        return failIncoming(t,
                            QStringLiteral("The temporary file \"%1\" cannot be written.").arg(t.localFile));
    if (t.crc != 0) {
        // fileChecksum covers only the first kChecksumBytes of the file, matching what the sender
        // computed.
        const auto crc = fileChecksum(t.localFile);
        if (!crc || *crc != t.crc)
            return failIncoming(t, QStringLiteral("The file %1 arrived damaged: its checksum does not match.")
                                       .arg(quoted(t.fileName)));
    }
    // A voicemail download stays in its temporary file for the voicemail list; no rename happens.
    if (t.fromUser == kVoicemailParty) {
        t.finished = true;
        emit voicemailDownloaded(t.id, t.localFile);
        return;
    }
    // Both names passed safeFileName in fileOffered, so neither part is empty.
    const QString folder = QDir(receivedFolder()).filePath(safeFileName(fromAnsi(t.fromUser)));
    QDir().mkpath(folder);
    // An existing name is not overwritten: with "a.txt" present the file is stored as "a (2).txt".
    const QString target = unusedPath(folder, safeFileName(fromAnsi(t.fileName)));
    // The temporary file is moved rather than copied, so on success nothing is left in the
    // temporary folder.
    if (!QFile::rename(t.localFile, target))
        return failIncoming(t, QStringLiteral("The file could not be stored as \"%1\".").arg(target));
    t.savedAs = target;
    t.finished = true;
    emit fileStored(t.id);
}

void TransferQueue::dropTemporary(Transfer& t) {
    t.file.reset();
    // Only incoming rows own their localFile; an outgoing row's file is the user's own and is
    // never removed.
    if (!t.outgoing() && !t.localFile.isEmpty()) QFile::remove(t.localFile);
}

void TransferQueue::failIncoming(Transfer& t, const QString& problem) {
    dropTemporary(t);
    t.status = TransferStatus::ReceiveError;
    // Marking the row cancelled takes it out of incomingRow, so further chunks for this name are
    // ignored.
    t.cancelled = true;
    t.problem = problem;
    sendStop(t);
    emit transferFailed(t.id, problem);
    emit changed();
}

// ---- both sides

void TransferQueue::sendStop(const Transfer& t) {
    using namespace toServer::StopSend;
    // Sent on cancel and on every failure, so the peer can end its row.
    m_link.send(net::buildCommand(Sender(t.fromUser), Receiver(t.toUser), FileName(t.fileName),
                                  Size(sizeField(t)), Crc(crcField(t))));
}

TransferQueue::CancelOutcome TransferQueue::cancel(quint64 id) {
    Transfer* t = findRow(id);
    // A cancelled row reports AlreadyEnded even if it had also finished.
    if (!t || t->cancelled) return CancelOutcome::AlreadyEnded;
    // A finished transfer stays as it is and its stored file is kept.
    if (t->finished) return CancelOutcome::Complete;
    t->cancelled = true;
    t->chunkInFlight = false;
    sendStop(*t);
    // A file cancelled half-way is not kept: nothing partial stays behind.
    dropTemporary(*t);
    t->file.reset();
    emit changed();
    return CancelOutcome::Cancelled;
}

void TransferQueue::transferStopped(const QByteArray& sender, const QByteArray& receiver,
                                    const QByteArray& fileName) {
    // Only a transfer under way ends: a complete file stays complete whatever the other side does later
    // (cancels it, or ends its program).
    Transfer* t =
        sameName(sender, ownNick()) ? outgoingRow(receiver, fileName) : incomingRow(sender, fileName);
    if (!t) return;
    // The status stays as it was; statusText adds " (cancelled)" to it.
    t->cancelled = true;
    t->chunkInFlight = false;
    dropTemporary(*t);
    // The server refuses an offer the same way (offline or unknown user, blocked, a name or size it does not
    // pass on), so an offer that ends unanswered says both.
    t->problem = t->status == TransferStatus::Offered
                     ? QStringLiteral("The offer to %1 was declined or could not be delivered.")
                           .arg(fromAnsi(t->toUser))
                     : QStringLiteral("Cancelled by %1.").arg(fromAnsi(t->otherUser()));
    t->file.reset();
    emit changed();
}

// No StopSend goes out: the server has already ended these transfers and nothing could reach it.
void TransferQueue::connectionLost() {
    bool any = false;
    for (auto& t : m_transfers) {
        // Finished rows keep their result; only transfers under way are ended.
        if (t->cancelled || t->finished) continue;
        t->cancelled = true;
        t->chunkInFlight = false;
        t->problem = QStringLiteral("The connection to the server was lost.");
        dropTemporary(*t);
        any = true;
    }
    if (any) emit changed();
}

void TransferQueue::cleanUp() {
    const auto before = m_transfers.size();
    std::erase_if(m_transfers, [this](std::unique_ptr<Transfer>& t) {
        if (!t->cancelled && !t->finished) return false;
        // Finished incoming files have been moved or handed to the voicemail list, so only
        // unfinished rows lose a temporary file.
        if (!t->finished) dropTemporary(*t);
        return true;
    });
    // changed is emitted only when rows were actually removed.
    if (m_transfers.size() != before) emit changed();
}

} // namespace korvex::transfer
