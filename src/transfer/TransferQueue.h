#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace korvex::transfer {

// The pseudo-user of the server's voicemail store as a transfer party: uploads go to it, downloads come from
// it, and neither shows in the transfer window.
inline constexpr char kVoicemailParty[] = "(voicemail)";
// Raw bytes of one chunk.
inline constexpr qint64 kChunkBytes = 3071;
// Sizes travel as 32-bit numbers in every command but the offer; larger files cannot be sent.
inline constexpr qint64 kMaxFileBytes = (qint64(1) << 31) - 1;

// The state of a transfer; the numbers are the ones the transfer table has always used.
enum class TransferStatus : int {
    Offered = 0,          // outgoing, waiting for the receiver's approval
    Sending = 1,          // outgoing, accepted
    Receiving = 2,        // incoming, approved
    AwaitingApproval = 3, // incoming, waiting for the own user
    SendError = -1,       // outgoing, the file could not be read
    ReceiveError = -2,    // incoming, refused or failed
};

// One transfer of the session, in either direction.
struct Transfer {
    quint64 id = 0;
    QByteArray fromUser, toUser; // the sender and the receiver
    QByteArray fileName;         // as announced on the wire (no folder)
    qint64 fileSize = 0;
    qint64 bytesDone = 0; // acknowledged by the receiver (sending) or written (receiving)
    bool cancelled = false;
    bool finished = false; // every byte acknowledged (sending) or the file stored (receiving)
    std::uint32_t crc = 0;
    QString localFile;       // sending: the file sent; receiving: the temporary file of this transfer
    QString destinationFile; // a voicemail download: where the voicemail list wants it
    QString savedAs;         // receiving: where the finished file was stored
    QString problem;         // why it failed, as the window shows it
    TransferStatus status = TransferStatus::Offered;

    bool outgoing() const {
        return status == TransferStatus::Offered || status == TransferStatus::Sending ||
               status == TransferStatus::SendError;
    }
    bool voicemail() const { return fromUser == kVoicemailParty || toUser == kVoicemailParty; }
    const QByteArray& otherUser() const { return outgoing() ? toUser : fromUser; }
    // Whole percent of the bytes done; 0 for an empty file.
    int percent() const { return fileSize > 0 ? int(bytesDone * 100 / fileSize) : 0; }
    // "Waiting to Send", "Sending", "Sent", "Receiving", "Received", "Awaiting approval", "Send Error",
    // "Receive Error", with " (cancelled)" after a cancelled one.
    QString statusText() const;

private:
    friend class TransferQueue;
    std::unique_ptr<QFile> file; // open while chunks flow
    bool chunkInFlight = false;  // sending: a chunk went out and its acknowledgement has not come
};

// What the queue needs from the session: a way to send command texts, the own nickname, the program folder.
struct TransferLink {
    std::function<void(const QByteArray& commandText)> send;
    std::function<QByteArray()> ownNick;
    std::function<QString()> appDir;
    // Whether commands reach the server now; unset: always. An offer made while they cannot would never be
    // answered.
    std::function<bool()> canSend;
};

// Every transfer of the session in both directions, and the protocol that moves them: offers, approval,
// chunks one at a time, acknowledgements, cancelling. The dispatcher's handlers and the windows drive it; it
// shows nothing itself (the transfer window and the voicemail list listen to its signals).
class TransferQueue : public QObject {
    Q_OBJECT
public:
    explicit TransferQueue(TransferLink link, QObject* parent = nullptr);
    ~TransferQueue() override;

    enum class QueueOutcome { Queued, AlreadyQueued, NameInUse, TooLarge, Unreadable, NotConnected };
    // Offers a local file to receiver. AlreadyQueued: the same file to the same user is still under way;
    // NameInUse: another file of that name is (the wire tells transfers apart by name only); NotConnected:
    // the server cannot be reached now, nothing is queued. Rows of earlier transfers of the same name stay.
    QueueOutcome queueFile(const QString& path, const QByteArray& receiver);
    // The message for an outcome other than Queued and AlreadyQueued.
    static QString queueProblem(QueueOutcome outcome, const QString& path, const QByteArray& receiver);

    enum class ApproveOutcome { Approved, NotAwaitingApproval };
    ApproveOutcome approve(quint64 id);
    enum class CancelOutcome { Cancelled, AlreadyEnded, Complete };
    // Cancels a transfer under way and tells the other party. A complete one stays as it is: its file is
    // whole on both sides.
    CancelOutcome cancel(quint64 id);
    // Removes every cancelled and every finished transfer.
    void cleanUp();

    // The incoming commands. Texts are the fields as they came; numbers are checked here.
    void fileOffered(const QByteArray& sender, const QByteArray& receiver, const QString& destination,
                     const QByteArray& fileName, const QByteArray& sizeText, const QByteArray& crcText);
    void fileAccepted(const QByteArray& receiver, const QByteArray& fileName);
    void chunkAcknowledged(const QByteArray& receiver, const QByteArray& fileName,
                           const QByteArray& bytesText);
    void chunkReceived(const QByteArray& sender, const QByteArray& fileName, const QByteArray& offsetText,
                       const QByteArray& lengthText, const QByteArray& data);
    void transferStopped(const QByteArray& sender, const QByteArray& receiver, const QByteArray& fileName);
    // The command connection was lost: the server has ended every transfer of this session.
    void connectionLost();

    const std::vector<std::unique_ptr<Transfer>>& transfers() const { return m_transfers; }
    const Transfer* find(quint64 id) const;
    // Incoming rows waiting for the own user's approval (not cancelled, voicemail excluded).
    int awaitingApproval() const;

    QString receivedFolder() const;
    QString temporaryFolder() const;
    // Deletes the temporary files ("temp/<n>.$$$") that no transfer of this run writes: what a program
    // ended during a download left behind. Transfers are never resumed, so nothing reads them again.
    void removeStaleTemporaryFiles();

signals:
    // Rows were added or removed, or a row changed.
    void changed();
    // A file was offered (the window shows itself).
    void offerArrived(quint64 id);
    // The receiver accepted an outgoing file (the window shows itself unless it is a voicemail upload).
    void offerAccepted(quint64 id);
    // A received file was stored in "Received Files" (the received-file dialog).
    void fileStored(quint64 id);
    // A voicemail download is complete in the temporary file of the transfer (the voicemail list stores it).
    void voicemailDownloaded(quint64 id, const QString& temporaryFile);
    // The server acknowledged the last byte of a voicemail upload.
    void voicemailUploaded(quint64 id, const QString& localFile);
    // A transfer failed or was refused; the text says why.
    void transferFailed(quint64 id, const QString& problem);

private:
    Transfer* findRow(quint64 id);
    // The transfer under way (neither complete nor cancelled) of a name with a user; rows of earlier
    // transfers of the same name are history and take no commands.
    Transfer* outgoingRow(const QByteArray& receiver, const QByteArray& fileName);
    Transfer* incomingRow(const QByteArray& sender, const QByteArray& fileName);
    void sendChunk(Transfer& t, qint64 offset);
    void sendStop(const Transfer& t);
    void sendGotChunk(const Transfer& t);
    // Ends an incoming transfer: the temporary file goes, the row shows the problem and "StopSend" goes out.
    void failIncoming(Transfer& t, const QString& problem);
    void failOutgoing(Transfer& t, const QString& problem);
    void finishIncoming(Transfer& t);
    void dropTemporary(Transfer& t);
    QString temporaryFor(const Transfer& t) const;
    QByteArray ownNick() const { return m_link.ownNick(); }

    TransferLink m_link;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
    quint64 m_nextId = 1;
};

} // namespace korvex::transfer
