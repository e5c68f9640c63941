// The voicemail store: uploads to "(voicemail)", the stored messages and their audio, the list, downloads and
// deletions.
#include "AccountTypes.h"
#include "Voicemail.h"

#include "Log.h"
#include "Server.h"
#include "Storage.h"
#include "Transfers.h"
#include "Values.h"
#include "net/Clock.h"
#include "net/Protocol.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QVariant>

namespace korvex::server {

using net::ParsedCommand;
namespace toServer = net::toServer;
namespace toClient = net::toClient;

namespace {

// Milliseconds in a day; divides the time of day into the fraction part of voicemailDayNumber.
constexpr qint64 kMsPerDay = 86'400'000;

// Never a null QString: Qt binds those as SQL NULL, which the NOT NULL columns refuse.
QString text(const QByteArray& b) {
    return b.isEmpty() ? QStringLiteral("") : QString::fromLatin1(b);
}
QByteArray bytes(const QVariant& v) {
    // Reverses text(): Latin-1 maps each stored character back to one byte.
    return v.toString().toLatin1();
}

// Every SQL failure in this file ends here, so callers get a StorageError carrying the step name
// and the driver's message instead of a false return.
[[noreturn]] void fail(const QSqlQuery& q, const char* what) {
    throw StorageError(std::string(what) + ": " + q.lastError().text().toStdString());
}

// Prepared on the store's named connection, so these statements share its transaction; a statement
// that fails to prepare throws, with the SQL text as the step name.
QSqlQuery query(Storage& storage, const char* sql) {
    QSqlQuery q(QSqlDatabase::database(storage.connectionName()));
    if (!q.prepare(QString::fromLatin1(sql))) fail(q, sql);
    return q;
}

void run(QSqlQuery& q, const char* what) {
    if (!q.exec()) fail(q, what);
}

// A decimal count: digits only, at most 18 of them; -1 otherwise.
qint64 decimal(const QByteArray& value) {
    // At most 18 digits keeps n below 10^18, under the qint64 limit, so the loop cannot overflow;
    // "" and "12a" give -1, and "007" gives 7.
    if (value.isEmpty() || value.size() > 18) return -1;
    qint64 n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Text from a package that ends up in a field of the list: no reserved bytes, no control characters.
QByteArray listField(const QByteArray& value) {
    // After the reserved bytes are blanked, bytes below 0x20 and DEL become blanks too, so a
    // subject with a tab or line break stays one field.
    QByteArray out = safeField(value);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

// The column order here is the order in which readMessage reads by index; the two must change
// together.
const char* messageColumns =
    "v.id, v.recipient_id, v.package_id, p.sender, p.subject, p.sent_ms, p.low_size, "
    "p.high_size, p.seconds, v.heard, v.downloaded_ms";

// heard is stored as an integer and read as nonzero; a downloaded_ms of 0 is later rendered as "0"
// by voicemailDayNumber.
VoicemailMessage readMessage(const QSqlQuery& q) {
    VoicemailMessage m;
    m.number = q.value(0).toLongLong();
    m.recipientId = q.value(1).toLongLong();
    m.packageId = q.value(2).toLongLong();
    m.sender = bytes(q.value(3));
    m.subject = bytes(q.value(4));
    m.sentMs = q.value(5).toLongLong();
    m.lowSize = q.value(6).toLongLong();
    m.highSize = q.value(7).toLongLong();
    m.seconds = q.value(8).toInt();
    m.heard = q.value(9).toInt() != 0;
    m.downloadedMs = q.value(10).toLongLong();
    return m;
}

// Copies length bytes from offset of package to path, in place only once complete.
void copyPart(QIODevice& package, qint64 offset, qint64 length, const QString& path) {
    // QSaveFile writes to a temporary name and renames only on commit, so a failed copy leaves
    // nothing under the final .wav name.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) throw StorageError("cannot write " + path.toStdString());
    if (!package.seek(offset)) throw StorageError("cannot read the uploaded package");
    QByteArray buffer;
    // Reads in 64 KiB pieces so a large part is never held in memory whole; an empty read before
    // length bytes means the upload is shorter than its header claims.
    for (qint64 left = length; left > 0;) {
        buffer = package.read(std::min<qint64>(left, 64 * 1024));
        if (buffer.isEmpty()) throw StorageError("the uploaded package ends early");
        if (out.write(buffer) != buffer.size()) throw StorageError("cannot write " + path.toStdString());
        left -= buffer.size();
    }
    // If anything throws before this, QSaveFile discards its temporary file when out is destroyed.
    if (!out.commit()) throw StorageError("cannot write " + path.toStdString());
}

} // namespace

// Days since 30 December 1899 in local time, with the time of day as the fraction: 1900-01-01
// 12:00 local gives 2 + 0.5, printed as "2.50000000" and trimmed to "2.5"; midnight gives "2" once
// the zeros and the bare point are cut. 0 stands for no date and becomes "0" without conversion.
QByteArray voicemailDayNumber(qint64 msSinceEpoch) {
    if (msSinceEpoch == 0) return "0";
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toLocalTime();
    const qint64 days = QDate(1899, 12, 30).daysTo(local.date());
    const double value = double(days) + double(local.time().msecsSinceStartOfDay()) / double(kMsPerDay);
    // Eight decimals keep the millisecond (1 ms is 1.16e-8 days).
    QByteArray out = QByteArray::number(value, 'f', 8);
    while (out.endsWith('0'))
        out.chop(1);
    if (out.endsWith('.')) out.chop(1);
    return out;
}

// --- rows and files ---

void VoicemailStorage::open(const QString& folder) {
    // An absolute path keeps audioPath and uploadTemplate independent of the working directory.
    m_folder = QDir(folder).absolutePath();
    if (!QDir().mkpath(m_folder))
        throw StorageError("cannot create the voicemail folder " + m_folder.toStdString());
    // Nothing an earlier run left unfinished can be finished now: uploads (their connections are gone), audio
    // half written, audio whose rows were never committed or are gone.
    static const QRegularExpression audio(QStringLiteral("^([0-9]{1,18})_(lo|hi)\\.wav$"));
    static const QRegularExpression leftover(
        QStringLiteral("^(upload-.*\\.part|[0-9]{1,18}_(lo|hi)\\.wav\\..+)$"));
    // Packages with no message left are deleted first, with m_folder already set so their audio
    // goes too; the ids read afterwards are only packages that still have messages.
    removeUnusedPackages();
    QSet<qint64> packages;
    QSqlQuery q = query(m_storage, "SELECT id FROM voicemail_packages");
    run(q, "voicemail packages");
    while (q.next())
        packages.insert(q.value(0).toLongLong());
    QDir dir(m_folder);
    // A name matching the audio pattern is stray when its package id has no row; any other name is
    // stray only if it matches the upload or half-written pattern, so unrelated files stay. For
    // example, 12_lo.wav stays while package 12 exists, and upload-a1B2c3.part is always removed.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        const auto match = audio.match(name);
        const bool stray = match.hasMatch() ? !packages.contains(match.captured(1).toLongLong())
                                            : leftover.match(name).hasMatch();
        // A failed removal is not an error; the same scan runs again at the next open.
        if (stray && dir.remove(name))
            logLine(QStringLiteral("voicemail: removed %1, left by an earlier run").arg(name));
    }
}

// Folder /v and package 12 give /v/12_lo.wav or /v/12_hi.wav, the names open() recognises by its
// audio pattern.
QString VoicemailStorage::audioPath(qint64 packageId, VoicemailPart part) const {
    return QStringLiteral("%1/%2_%3.wav")
        .arg(m_folder)
        .arg(packageId)
        .arg(part == VoicemailPart::Low ? QLatin1String("lo") : QLatin1String("hi"));
}

// QTemporaryFile replaces the Xs; names of this shape are the ones open() removes when an earlier
// run left them.
QString VoicemailStorage::uploadTemplate() const {
    return m_folder + QStringLiteral("/upload-XXXXXX.part");
}

// Stores one package row, its audio parts as files and one message row per recipient inside one
// transaction. The message numbers come back in recipientIds order, and completeUpload pairs them
// with its recipients by index. Any failure rolls back, removes the audio files already written
// and rethrows.
QList<qint64> VoicemailStorage::add(QIODevice& package, const formats::VoicemailPackageHeader& header,
                                    const QByteArray& sender, qint64 sentMs,
                                    const QList<qint64>& recipientIds) {
    // Throws rather than writing audio relative to the working directory.
    if (m_folder.isEmpty()) throw StorageError("the voicemail folder is not open");
    QList<qint64> numbers;
    QSqlDatabase db = QSqlDatabase::database(m_storage.connectionName());
    m_storage.begin();
    QStringList written;
    try {
        QSqlQuery p = query(m_storage, "INSERT INTO voicemail_packages (sender, sent_ms, subject, low_size, "
                                       "high_size, seconds) VALUES (?, ?, ?, ?, ?, ?)");
        p.addBindValue(text(sender));
        p.addBindValue(sentMs);
        p.addBindValue(text(listField(header.subject)));
        p.addBindValue(header.lowSize);
        p.addBindValue(header.highSize);
        p.addBindValue(std::max(header.lengthSeconds, 0));
        run(p, "store voicemail package");
        const qint64 packageId = p.lastInsertId().toLongLong();
        // The high part follows the low part directly in the package: offset starts at lowOffset
        // and grows by each size, even a zero one. With lowSize 1000 and highSize 500, the high
        // part is read from lowOffset + 1000.
        const std::pair<VoicemailPart, qint64> parts[] = {{VoicemailPart::Low, header.lowSize},
                                                          {VoicemailPart::High, header.highSize}};
        qint64 offset = header.lowOffset();
        for (const auto& [part, size] : parts) {
            // A part of size 0 gets no file; its size is still stored, and onGotChunk refuses to
            // serve it.
            if (size > 0) {
                written << audioPath(packageId, part);
                copyPart(package, offset, size, written.last());
            }
            offset += size;
        }
        QSqlQuery m = query(m_storage, "INSERT INTO voicemail (package_id, recipient_id) VALUES (?, ?)");
        for (qint64 recipient : recipientIds) {
            m.addBindValue(packageId);
            m.addBindValue(recipient);
            run(m, "store voicemail message");
            numbers << m.lastInsertId().toLongLong();
        }
        m_storage.commit();
    } catch (...) {
        // A throw from commit itself also lands here, so the written files are removed whenever
        // the rows are not kept.
        db.rollback();
        for (const QString& path : written)
            QFile::remove(path);
        throw;
    }
    return numbers;
}

// Every message of one recipient, joined with its package, in message-number order; a user without
// voicemail gets an empty list.
QList<VoicemailMessage> VoicemailStorage::messagesOf(qint64 recipientId) {
    QSqlQuery q(QSqlDatabase::database(m_storage.connectionName()));
    q.prepare(QStringLiteral("SELECT %1 FROM voicemail v JOIN voicemail_packages p ON p.id = v.package_id "
                             "WHERE v.recipient_id = ? ORDER BY v.id")
                  .arg(QLatin1String(messageColumns)));
    q.addBindValue(recipientId);
    run(q, "voicemail list");
    QList<VoicemailMessage> out;
    while (q.next())
        out << readMessage(q);
    return out;
}

// Looks up by number alone, whoever the recipient is; callers compare recipientId themselves.
std::optional<VoicemailMessage> VoicemailStorage::message(qint64 number) {
    QSqlQuery q(QSqlDatabase::database(m_storage.connectionName()));
    q.prepare(QStringLiteral("SELECT %1 FROM voicemail v JOIN voicemail_packages p ON p.id = v.package_id "
                             "WHERE v.id = ?")
                  .arg(QLatin1String(messageColumns)));
    q.addBindValue(number);
    run(q, "voicemail message");
    if (!q.next()) return std::nullopt;
    return readMessage(q);
}

// Marks the message heard as well as recording the time; onGotChunk calls this only while heard is
// still false, so the time of the first full download is kept.
void VoicemailStorage::markDownloaded(qint64 number, qint64 whenMs) {
    QSqlQuery q = query(m_storage, "UPDATE voicemail SET heard = 1, downloaded_ms = ? WHERE id = ?");
    q.addBindValue(whenMs);
    q.addBindValue(number);
    run(q, "voicemail downloaded");
}

// The recipient condition makes another user's number affect no row, so it fails exactly like a
// number that does not exist. The package and its audio go only when this was its last message;
// other recipients keep theirs.
bool VoicemailStorage::remove(qint64 number, qint64 recipientId) {
    QSqlQuery q = query(m_storage, "DELETE FROM voicemail WHERE id = ? AND recipient_id = ?");
    q.addBindValue(number);
    q.addBindValue(recipientId);
    run(q, "delete voicemail");
    if (q.numRowsAffected() != 1) return false;
    removeUnusedPackages();
    return true;
}

// Finds packages that no message refers to any more, left by a deletion or an interrupted earlier
// run, and deletes each row and then its files.
void VoicemailStorage::removeUnusedPackages() {
    QSqlQuery q = query(m_storage, "SELECT id FROM voicemail_packages p WHERE NOT EXISTS "
                                   "(SELECT 1 FROM voicemail v WHERE v.package_id = p.id)");
    run(q, "unused voicemail packages");
    QList<qint64> unused;
    while (q.next())
        unused << q.value(0).toLongLong();
    QSqlQuery del = query(m_storage, "DELETE FROM voicemail_packages WHERE id = ?");
    for (qint64 id : unused) {
        // The row goes first: a file without a row is cleaned up at the next start, a row without its file
        // would be listed with audio that cannot be served.
        del.addBindValue(id);
        run(del, "delete voicemail package");
        // With no open folder there are no files to remove; only the row goes.
        if (m_folder.isEmpty()) continue;
        // Both parts are tried even when a size was 0 and no file exists; removing a missing file
        // just returns false.
        QFile::remove(audioPath(id, VoicemailPart::Low));
        QFile::remove(audioPath(id, VoicemailPart::High));
    }
}

// Every account but the sender, for a staff "(all)" recipient; ordered by id, so recipients are
// added in a fixed order.
QList<qint64> VoicemailStorage::accountsExcept(qint64 exceptId) {
    QSqlQuery q = query(m_storage, "SELECT id FROM users WHERE id <> ? ORDER BY id");
    q.addBindValue(exceptId);
    run(q, "voicemail recipients");
    QList<qint64> out;
    while (q.next())
        out << q.value(0).toLongLong();
    return out;
}

// --- the protocol ---

VoicemailService::VoicemailService(Server& server, Storage& storage) : m_server(server), m_store(storage) {}

VoicemailService::~VoicemailService() = default;

// Only listing and deletion are dispatched by name here; transfer commands reach handleTransfer
// instead, once isTransfer picks them out.
QList<QByteArray> VoicemailService::commandNames() {
    return {toServer::GetVoiceMail::Command::name, toServer::DeleteVoiceMail::Command::name};
}

// A command belongs to the store when either party is kParty, compared case-insensitively through
// nickKey.
bool VoicemailService::isTransfer(const ParsedCommand& cmd) {
    // Sender and receiver are fields 1 and 2 of every transfer command.
    return nickKey(cmd.field(1)) == kParty || nickKey(cmd.field(2)) == kParty;
}

// An empty folder defers to a temporary one made in ready(). Resetting m_ownFolder deletes an
// earlier temporary folder, and clearing m_uploads drops unfinished uploads together with their
// files.
void VoicemailService::open(const QString& folder) {
    m_uploads.clear();
    m_ownFolder.reset();
    m_temporaryFolder = folder.isEmpty();
    if (!m_temporaryFolder) m_store.open(folder);
}

// True once the store has a folder. False when temporary folders are not allowed and the store has
// none. Otherwise it makes a temporary folder and returns true, throwing if that folder cannot be
// made.
bool VoicemailService::ready() {
    if (!m_store.folder().isEmpty()) return true;
    if (!m_temporaryFolder) return false;
    // Made at the first use, so that servers that never see a voicemail (fuzzing, benchmarks) leave no
    // folder behind.
    m_ownFolder = std::make_unique<QTemporaryDir>();
    if (!m_ownFolder->isValid()) throw StorageError("cannot create a temporary voicemail folder");
    m_store.open(m_ownFolder->path());
    return true;
}

// Names other than the two from commandNames are ignored without a reply.
void VoicemailService::handle(Session& s, const ParsedCommand& cmd) {
    if (cmd.name == toServer::GetVoiceMail::Command::name) return onGetVoiceMail(s, cmd);
    if (cmd.name == toServer::DeleteVoiceMail::Command::name) return onDeleteVoiceMail(s, cmd);
}

// Uploads arrive as RequestSend, SendFile and StopSend; downloads are driven by the client's
// GotChunk acknowledgements.
void VoicemailService::handleTransfer(Session& s, const ParsedCommand& cmd) {
    if (cmd.name == toServer::RequestSend::Command::name) return onRequestSend(s, cmd);
    if (cmd.name == toServer::SendFile::Command::name) return onSendFile(s, cmd);
    if (cmd.name == toServer::StopSend::Command::name) return onStopSend(s, cmd);
    if (cmd.name == toServer::GotChunk::Command::name) return onGotChunk(s, cmd);
    // "AcceptSend": the store never offers a file, so there is nothing to accept.
    m_server.refuse(s, cmd, QStringLiteral("nothing offered by the voicemail store"));
}

// The session's unfinished uploads go with it, and destroying each Upload's QTemporaryFile removes
// its partial file. Downloads keep no state, so nothing else is dropped.
void VoicemailService::sessionGone(Session& s) {
    std::erase_if(m_uploads, [&](const auto& entry) { return entry.first.first == s.id; });
}

// One RGetVoiceMail line per message: dates as day numbers, Status 1 once heard, and Notice 1 only
// for the push to an online recipient when the message arrives.
QByteArray VoicemailService::listText(const VoicemailMessage& m, bool notice) const {
    namespace out = toClient::RGetVoiceMail;
    return net::buildCommand(
        out::Number(QByteArray::number(m.number)), out::Sender(m.sender),
        out::SentDate(voicemailDayNumber(m.sentMs)), out::Subject(m.subject),
        out::LowSize(QByteArray::number(m.lowSize)), out::HighSize(QByteArray::number(m.highSize)),
        out::Length(QByteArray::number(m.seconds)), out::Status(m.heard ? "1" : "0"),
        out::DownloadDate(voicemailDayNumber(m.downloadedMs)), out::Notice(notice ? "1" : "0"));
}

void VoicemailService::onGetVoiceMail(Session& s, const ParsedCommand& cmd) {
    // Always the session's own messages, whatever field 1 names.
    if (!m_server.isSelf(s, cmd[toServer::GetVoiceMail::OwnNick]))
        m_server.refuse(s, cmd, QStringLiteral("names another user; listing the own messages"));
    QList<QByteArray> texts;
    for (const VoicemailMessage& m : m_store.messagesOf(s.account.id))
        texts << listText(m, false);
    // An empty mailbox gets no reply at all.
    if (!texts.isEmpty()) m_server.sendBatch(s, texts);
}

void VoicemailService::onDeleteVoiceMail(Session& s, const ParsedCommand& cmd) {
    namespace in = toServer::DeleteVoiceMail;
    if (!m_server.isSelf(s, cmd[in::OwnNick]))
        return m_server.refuse(s, cmd, QStringLiteral("names another user"));
    // decimal gives -1 for text that is not plain digits, and 0 is never a message number, so both
    // are refused before any query; the echoed field is cut to 24 characters.
    const qint64 number = decimal(cmd[in::Number]);
    if (number <= 0 || !m_store.remove(number, s.account.id))
        return m_server.refuse(
            s, cmd,
            QStringLiteral("no message %1 of this user").arg(QString::fromLatin1(cmd[in::Number].left(24))));
    namespace out = toClient::RDeleteVoiceMail;
    // The reply carries the parsed number, so "007" is confirmed as 7.
    m_server.send(s,
                  net::buildCommand(out::OwnNick(s.account.nick), out::Number(QByteArray::number(number))));
}

// --- uploads ---

void VoicemailService::onRequestSend(Session& s, const ParsedCommand& cmd) {
    namespace in = toServer::RequestSend;
    if (cmd[in::Sender].isEmpty() || !m_server.isSelf(s, cmd[in::Sender]))
        return m_server.refuse(s, cmd, QStringLiteral("names another sender"));
    // Every refused offer also gets a StopSend that echoes the offer's own fields, so the client
    // ends the transfer row it opened for it.
    const auto refuseOffer = [&](const QString& why) {
        m_server.refuse(s, cmd, why);
        namespace out = toClient::StopSend;
        m_server.send(s, net::buildCommand(out::Sender(s.account.nick), out::Receiver(cmd[in::Receiver]),
                                           out::FileName(cmd[in::FileName]), out::Size(cmd[in::Size]),
                                           out::Crc(cmd[in::Crc])));
    };
    // The store takes only offers addressed to it; one that reached here because the store was
    // named as sender is refused.
    if (nickKey(cmd[in::Receiver]) != kParty) return refuseOffer(QStringLiteral("offered by the store"));
    if (const QString why = TransferRelay::nameProblem(cmd[in::FileName]); !why.isEmpty())
        return refuseOffer(why);
    // With header size H and record size R, a size below H + R + 1 or above kMaxPackageBytes is
    // refused; non-digit text gives -1 and fails the first test.
    const qint64 size = decimal(cmd[in::Size]);
    // The smallest package that can be valid: the header, one recipient and one byte of audio.
    constexpr qint64 smallest = formats::kPackageHeaderSize + formats::kPackageRecipientSize + 1;
    if (size < smallest || size > kMaxPackageBytes)
        return refuseOffer(QStringLiteral("package size \"%1\" (%2 to %3 bytes)")
                               .arg(QString::fromLatin1(cmd[in::Size].left(24)))
                               .arg(smallest)
                               .arg(kMaxPackageBytes));

    // Only uploads need the folder: without one there is no message to list, serve or delete.
    if (!ready()) return refuseOffer(QStringLiteral("no voicemail store open"));
    // Uploads are keyed by session and lower-cased file name, so "A" and "a" from one session are
    // the same upload.
    const UploadKey key{s.id, cmd[in::FileName].toLower()};
    // The same name again replaces the unfinished upload: the client offers it again only after its own row
    // ended.
    m_uploads.erase(key);
    // Counted after the erase, so offering the same name again never reaches the limit by itself.
    const auto open = std::count_if(m_uploads.begin(), m_uploads.end(),
                                    [&](const auto& entry) { return entry.first.first == s.id; });
    if (open >= kMaxUploadsPerSession)
        return refuseOffer(QStringLiteral("%1 voicemail uploads already open").arg(open));
    Upload upload;
    upload.fileName = cmd[in::FileName];
    upload.size = size;
    // The store never checks the CRC; it keeps at most 20 bytes of it only to echo in its replies.
    upload.crc = cmd[in::Crc].left(20);
    // The file lives in the store's folder, and its name matches what open() clears after an
    // earlier run.
    upload.file = std::make_unique<QTemporaryFile>(m_store.uploadTemplate());
    if (!upload.file->open()) {
        logLine(QStringLiteral("voicemail: cannot create an upload file in %1").arg(m_store.folder()));
        return refuseOffer(QStringLiteral("no room for the upload"));
    }
    namespace out = toClient::AcceptSend;
    // The acceptance repeats the size as parsed, so "0042" comes back as "42".
    m_server.send(s, net::buildCommand(out::Sender(s.account.nick), out::Receiver(kParty),
                                       out::FileName(upload.fileName), out::Size(QByteArray::number(size)),
                                       out::Crc(upload.crc)));
    // Stored only after the acceptance is sent; the move keeps the file open.
    m_uploads[key] = std::move(upload);
}

// Ends an upload midway. The StopSend names the client as sender and the store as receiver, as the
// client's own row does. The entry is erased last, after u is no longer used, and the erase
// destroys the temporary file.
void VoicemailService::abortUpload(Session& s, std::map<UploadKey, Upload>::iterator it, const QString& why) {
    const Upload& u = it->second;
    logLine(QStringLiteral("#%1 %2 voicemail upload %3 ended: %4")
                .arg(s.id)
                .arg(QString::fromLatin1(s.account.nick), QString::fromLatin1(u.fileName), why));
    namespace out = toClient::StopSend;
    m_server.send(s, net::buildCommand(out::Sender(s.account.nick), out::Receiver(kParty),
                                       out::FileName(u.fileName), out::Size(QByteArray::number(u.size)),
                                       out::Crc(u.crc)));
    m_uploads.erase(it);
}

void VoicemailService::onSendFile(Session& s, const ParsedCommand& cmd) {
    namespace in = toServer::SendFile;
    if (cmd[in::Sender].isEmpty() || !m_server.isSelf(s, cmd[in::Sender]))
        return m_server.refuse(s, cmd, QStringLiteral("names another sender"));
    auto it = m_uploads.find(UploadKey{s.id, cmd[in::FileName].toLower()});
    if (it == m_uploads.end() || nickKey(cmd[in::Receiver]) != kParty)
        return m_server.refuse(s, cmd, QStringLiteral("no voicemail upload of that name"));
    Upload& u = it->second;
    const qint64 offset = decimal(cmd[in::Offset]);
    const qint64 length = decimal(cmd[in::Length]);
    // Chunks must arrive in order, none skipped or repeated: after two 3071-byte chunks, stored is
    // 6142, and a chunk at 3071 or at 9213 ends the upload. An unreadable offset is -1 and never
    // matches.
    if (offset != u.stored)
        return abortUpload(s, it,
                           QStringLiteral("chunk at \"%1\", %2 bytes stored")
                               .arg(QString::fromLatin1(cmd[in::Offset].left(24)))
                               .arg(u.stored));
    // The declared length must be 1..kMaxChunkBytes, must not pass the offered size, and must
    // equal the decoded size of the escaped data, measured without decoding; a chunk cut inside an
    // escape pair gives -1 and fails.
    if (length <= 0 || length > TransferRelay::kMaxChunkBytes || offset + length > u.size ||
        TransferRelay::unescapedSize(cmd[in::Chunk]) != length)
        return abortUpload(s, it,
                           QStringLiteral("chunk length \"%1\" does not match its data")
                               .arg(QString::fromLatin1(cmd[in::Length].left(24))));
    const QByteArray data = net::unescapeChunk(cmd[in::Chunk]);
    // Flushing each chunk puts the bytes in the file before the acknowledgement lets the client
    // send the next one.
    if (u.file->write(data) != data.size() || !u.file->flush())
        return abortUpload(s, it, QStringLiteral("cannot write the upload: %1").arg(u.file->errorString()));
    u.stored += data.size();
    namespace out = toClient::GotChunk;
    // Each chunk is acknowledged with the running total, the client's cue for the next chunk; the
    // last one is acknowledged before the package is checked.
    m_server.send(s, net::buildCommand(out::Sender(s.account.nick), out::Receiver(kParty),
                                       out::FileName(u.fileName), out::Size(QByteArray::number(u.size)),
                                       out::Crc(u.crc), out::Received(QByteArray::number(u.stored))));
    if (u.stored < u.size) return;
    // The Upload is moved out before the erase, which would otherwise destroy its open file; with
    // size 7000 this happens after chunks of 3071, 3071 and 858 bytes.
    Upload done = std::move(u);
    m_uploads.erase(it);
    completeUpload(s, done);
}

void VoicemailService::onStopSend(Session& s, const ParsedCommand& cmd) {
    namespace in = toServer::StopSend;
    // A StopSend with the store as sender is a client stopping a download.
    if (nickKey(cmd[in::Sender]) == kParty) return; // a download ends: the store keeps no state for it
    if (cmd[in::Sender].isEmpty() || !m_server.isSelf(s, cmd[in::Sender]))
        return m_server.refuse(s, cmd, QStringLiteral("names another sender"));
    auto it = m_uploads.find(UploadKey{s.id, cmd[in::FileName].toLower()});
    if (it == m_uploads.end())
        return m_server.refuse(s, cmd, QStringLiteral("no voicemail upload of that name"));
    logLine(QStringLiteral("#%1 %2 cancelled the voicemail upload %3")
                .arg(s.id)
                .arg(QString::fromLatin1(s.account.nick), QString::fromLatin1(it->second.fileName)));
    // A cancelled upload gets no reply; the erase destroys its temporary file.
    m_uploads.erase(it);
}

void VoicemailService::completeUpload(Session& s, Upload& upload) {
    // The client has recorded its sent item with the last chunk; a refusal is only logged.
    const auto refused = [&](const QString& why) {
        logLine(QStringLiteral("#%1 %2 voicemail %3 refused: %4")
                    .arg(s.id)
                    .arg(QString::fromLatin1(s.account.nick), QString::fromLatin1(upload.fileName), why));
    };
    QFile& file = *upload.file;
    // The file was written sequentially, so it is rewound before parsing.
    if (!file.seek(0)) return refused(QStringLiteral("cannot read the upload"));
    // The header and at most the records the limit allows; the parser checks the count before it needs them.
    const QByteArray head = file.read(formats::kPackageHeaderSize + qint64(formats::kPackageRecipientSize) *
                                                                        formats::kPackageMaxRecipients);
    QString error;
    const auto header = formats::parseVoicemailPackage(head, upload.size, &error);
    if (!header) return refused(error);

    Storage& accounts = m_server.store();
    QList<qint64> recipients;
    QSet<qint64> seen{s.account.id}; // "(all)" means everybody else; naming oneself adds oneself below
    bool toAll = false;
    // Sender id 5 names "B" (id 6), then "(all)" as staff, then his own nick, with users 5, 6 and
    // 7: B gives [6], his own nick adds 5, and the "(all)" pass adds 7, giving [6, 5, 7]. A second
    // "B" would be skipped because of seen.
    for (const QByteArray& name : header->recipients) {
        if (nickKey(name) == "(all)") {
            // From a non-staff sender, "(all)" is logged and skipped, but the other names still
            // count.
            if (isStaff(s.account))
                toAll = true;
            else
                refused(QStringLiteral("\"(all)\" from user type %1 skipped").arg(s.account.type));
            continue;
        }
        const auto account = accounts.findAccount(name);
        if (!account) continue; // unknown names are skipped
        if (account->id == s.account.id) {
            if (!recipients.contains(account->id)) recipients << account->id;
        } else if (!seen.contains(account->id)) {
            seen.insert(account->id);
            recipients << account->id;
        }
    }
    if (toAll)
        for (qint64 id : m_store.accountsExcept(s.account.id))
            if (!seen.contains(id)) {
                seen.insert(id);
                recipients << id;
            }
    if (recipients.isEmpty()) return refused(QStringLiteral("no known recipient"));

    QList<qint64> numbers;
    try {
        // A StorageError is only logged as a refusal; the client already has its last
        // acknowledgement.
        numbers = m_store.add(file, *header, s.account.nick, net::Clock::currentMs(), recipients);
    } catch (const StorageError& e) {
        return refused(QString::fromLocal8Bit(e.what()));
    }
    logLine(QStringLiteral("#%1 %2 left voicemail %3 for %4 user(s)")
                .arg(s.id)
                .arg(QString::fromLatin1(s.account.nick), QString::fromLatin1(upload.fileName))
                .arg(numbers.size()));

    // Online recipients are told at once; the others find it in their list.
    QHash<qint64, Session*> online;
    // One session per account is told: when an account has several sessions in m_online, the last
    // one inserted replaces the others in online.
    for (Session* other : std::as_const(m_server.m_online))
        online.insert(other->account.id, other);
    // numbers[i] belongs to recipients[i] because add returns numbers in recipient order; each
    // message is read back so the notice carries its stored fields.
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        Session* r = online.value(recipients[i]);
        if (!r) continue;
        if (const auto m = m_store.message(numbers[i])) m_server.send(*r, listText(*m, true));
    }
}

// --- downloads ---

void VoicemailService::stopDownload(Session& s, const ParsedCommand& cmd, const QString& why) {
    namespace in = toServer::GotChunk;
    // Sends both the refusal and a StopSend naming the store as sender, so the client ends its
    // download row; the fields echo the acknowledgement as sent.
    m_server.refuse(s, cmd, why);
    namespace out = toClient::StopSend;
    m_server.send(s, net::buildCommand(out::Sender(kParty), out::Receiver(s.account.nick),
                                       out::FileName(cmd[in::FileName]), out::Size(cmd[in::Size]),
                                       out::Crc(cmd[in::Crc])));
}

// Downloads keep no server state: every GotChunk carries the part name and the bytes received so
// far, and the reply is the chunk that starts there, so an acknowledgement of 0 yields the first
// chunk.
void VoicemailService::onGotChunk(Session& s, const ParsedCommand& cmd) {
    namespace in = toServer::GotChunk;
    if (nickKey(cmd[in::Sender]) != kParty || !m_server.isSelf(s, cmd[in::Receiver]))
        return m_server.refuse(s, cmd, QStringLiteral("not a voicemail download of this user"));
    // vmlo_12.wav or VMHI_12.WAV name the low or high part of message 12.
    static const QRegularExpression partName(QStringLiteral("^vm(lo|hi)_([0-9]{1,18})\\.wav$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const auto match = partName.match(QString::fromLatin1(cmd[in::FileName]));
    if (!match.hasMatch()) return stopDownload(s, cmd, QStringLiteral("not a voicemail part name"));
    const auto message = m_store.message(match.captured(2).toLongLong());
    // Another user's message is answered like a missing one.
    if (!message || message->recipientId != s.account.id)
        return stopDownload(s, cmd, QStringLiteral("no such message of this user"));
    const bool low = match.captured(1).compare(QLatin1String("lo"), Qt::CaseInsensitive) == 0;
    const qint64 size = low ? message->lowSize : message->highSize;
    // A part of size 0 was never written to a file.
    if (size <= 0) return stopDownload(s, cmd, QStringLiteral("the message has no such part"));
    const qint64 received = decimal(cmd[in::Received]);
    if (received < 0 || received > size)
        return stopDownload(s, cmd,
                            QStringLiteral("acknowledges \"%1\" of %2 bytes")
                                .arg(QString::fromLatin1(cmd[in::Received].left(24)))
                                .arg(size));
    // The final acknowledgement gets no reply; it only marks the message heard the first time.
    if (received == size) {
        if (!message->heard) m_store.markDownloaded(message->number, net::Clock::currentMs());
        return;
    }
    QFile file(m_store.audioPath(message->packageId, low ? VoicemailPart::Low : VoicemailPart::High));
    QByteArray data;
    if (file.open(QIODevice::ReadOnly) && file.seek(received))
        data = file.read(std::min(TransferRelay::kMaxChunkBytes, size - received));
    // With size 5000 and 3071 received, the remaining 1929 bytes are read; a shorter read, a
    // missing file or a failed seek ends the download.
    if (data.size() != std::min(TransferRelay::kMaxChunkBytes, size - received)) {
        logLine(QStringLiteral("voicemail: %1 cannot be read").arg(file.fileName()));
        return stopDownload(s, cmd, QStringLiteral("the audio cannot be read"));
    }
    namespace out = toClient::SendFile;
    // The chunk is escaped for the wire and sent with CRC "0"; Offset repeats the acknowledged
    // count.
    m_server.send(s, net::buildCommand(out::Sender(kParty), out::Receiver(s.account.nick),
                                       out::FileName(cmd[in::FileName]), out::Size(QByteArray::number(size)),
                                       out::Offset(QByteArray::number(received)),
                                       out::Length(QByteArray::number(data.size())), out::Crc("0"),
                                       out::Chunk(net::escapeChunk(data))));
}

} // namespace korvex::server
