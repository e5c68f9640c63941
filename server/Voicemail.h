#pragma once

#include "formats/VoicemailPackage.h"
#include "net/Command.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QIODevice;
class QTemporaryDir;
class QTemporaryFile;

namespace korvex::server {

class Server;
class Storage;
struct Session;

// One voicemail message as its recipient sees it. The audio belongs to the upload (package) it came in, which
// all the recipients of that upload share.
struct VoicemailMessage {
    qint64 number = 0; // the message number the client names, unique and above 0
    qint64 recipientId = 0;
    qint64 packageId = 0;
    QByteArray sender;
    QByteArray subject;
    qint64 sentMs = 0; // since the epoch
    qint64 lowSize = 0;
    qint64 highSize = 0;
    int seconds = 0;
    bool heard = false;
    qint64 downloadedMs = 0; // 0: not downloaded yet
};

enum class VoicemailPart { Low, High };

// The voicemail rows in the server's database and the audio files in a folder of their own: per upload
// "<package>_lo.wav" and "<package>_hi.wav", names made of numbers only. Files are written under a temporary
// name and renamed into place before the rows that name them are committed; rows whose upload has no message
// left take their files with them.
class VoicemailStorage {
public:
    explicit VoicemailStorage(Storage& storage) : m_storage(storage) {}

    // Keeps the audio in folder (created when missing) and removes what an interrupted run left behind:
    // upload files, half-written audio, audio and uploads no message refers to.
    void open(const QString& folder);
    const QString& folder() const { return m_folder; }
    QString audioPath(qint64 packageId, VoicemailPart part) const;
    // Where uploads in progress are kept: "upload-" + random + ".part" in the same folder.
    QString uploadTemplate() const;

    // Stores the audio parts of package (whose header was checked) and one message per recipient, all or
    // nothing; returns the message numbers in the order of recipientIds. Throws StorageError.
    QList<qint64> add(QIODevice& package, const formats::VoicemailPackageHeader& header,
                      const QByteArray& sender, qint64 sentMs, const QList<qint64>& recipientIds);
    QList<VoicemailMessage> messagesOf(qint64 recipientId);
    std::optional<VoicemailMessage> message(qint64 number);
    // The whole of one part was served: the message counts as heard from then on.
    void markDownloaded(qint64 number, qint64 whenMs);
    // Deletes message number if recipientId owns it (and the audio once no message uses it); false otherwise.
    bool remove(qint64 number, qint64 recipientId);
    // Every account but exceptId: the recipients of a message to "(all)".
    QList<qint64> accountsExcept(qint64 exceptId);

private:
    void removeUnusedPackages();

    Storage& m_storage;
    QString m_folder;
};

// The server's voicemail store on the wire. Uploads are file transfers to the pseudo-user "(voicemail)": the
// server accepts the offer itself, appends each chunk to a temporary file and acknowledges it; the last chunk
// completes the package, which is checked and becomes one message per recipient. "GetVoiceMail" lists a
// user's messages, a "GotChunk" from "(voicemail)" asks for the next chunk of one audio part, and
// "DeleteVoiceMail" removes a message.
class VoicemailService {
public:
    VoicemailService(Server& server, Storage& storage);
    ~VoicemailService();

    // The commands of the store itself; the transfer commands reach it through isTransfer().
    static QList<QByteArray> commandNames();
    // Whether a transfer command is one of the store's: the pseudo-user is its sender or its receiver.
    static bool isTransfer(const net::ParsedCommand& cmd);

    // The audio folder; empty: a temporary folder that goes with the service (in-memory databases).
    void open(const QString& folder);
    // Whether the audio folder is there (the temporary one is made now when it is due).
    bool ready();
    void handle(Session& s, const net::ParsedCommand& cmd);
    void handleTransfer(Session& s, const net::ParsedCommand& cmd);
    // The connection ended: its unfinished uploads are dropped with their files.
    void sessionGone(Session& s);

    VoicemailStorage& storage() { return m_store; }
    int openUploads() const { return int(m_uploads.size()); }

    // A message is at most 4 minutes; its package, both parts included, stays well below this.
    static constexpr qint64 kMaxPackageBytes = 8 * 1024 * 1024;
    // Uploads one connection may have open at a time (each one a temporary file of up to the limit above).
    static constexpr int kMaxUploadsPerSession = 4;
    // The pseudo-user the clients send voicemail to and receive it from.
    static constexpr char kParty[] = "(voicemail)";

private:
    struct Upload {
        QByteArray fileName; // as offered
        qint64 size = 0;
        QByteArray crc;
        qint64 stored = 0;
        std::unique_ptr<QTemporaryFile> file;
    };
    using UploadKey = std::pair<quint64, QByteArray>; // session id, lower-case file name

    void onGetVoiceMail(Session& s, const net::ParsedCommand& cmd);
    void onDeleteVoiceMail(Session& s, const net::ParsedCommand& cmd);
    void onRequestSend(Session& s, const net::ParsedCommand& cmd);
    void onSendFile(Session& s, const net::ParsedCommand& cmd);
    void onStopSend(Session& s, const net::ParsedCommand& cmd);
    void onGotChunk(Session& s, const net::ParsedCommand& cmd);

    // Ends an upload with "StopSend" to its sender; the temporary file goes with it.
    void abortUpload(Session& s, std::map<UploadKey, Upload>::iterator it, const QString& why);
    // The last chunk arrived: checks the package and delivers it.
    void completeUpload(Session& s, Upload& upload);
    void stopDownload(Session& s, const net::ParsedCommand& cmd, const QString& why);
    QByteArray listText(const VoicemailMessage& m, bool notice) const;

    Server& m_server;
    VoicemailStorage m_store;
    bool m_temporaryFolder = false;
    std::unique_ptr<QTemporaryDir> m_ownFolder;
    std::map<UploadKey, Upload> m_uploads;
};

// A point in time on the wire of the voicemail list: days since 1899-12-30 00:00 in the server's local time,
// with "." as the decimal separator and no more decimals than needed ("46023.5"); 0 stays "0".
QByteArray voicemailDayNumber(qint64 msSinceEpoch);

} // namespace korvex::server
