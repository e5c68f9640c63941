// File transfers between users, relayed over the command connections.
#include "Transfers.h"

#include "Log.h"
#include "Server.h"
#include "Values.h"
#include "net/Protocol.h"

namespace korvex::server {

using net::ParsedCommand;
namespace toServer = net::toServer;
namespace toClient = net::toClient;

namespace {

// A decimal count of bytes: digits only, at most 18 of them (no sign, no blanks); -1 otherwise.
qint64 byteCount(const QByteArray& text) {
    // At most 18 digits keeps the value below 10^18, inside qint64, so the loop cannot overflow.
    // "0042" gives 42, while "-5", "1e3" and "" give -1.
    if (text.isEmpty() || text.size() > 18) return -1;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

// handle() dispatches on exactly these names.
QList<QByteArray> TransferRelay::commandNames() {
    return {toServer::RequestSend::Command::name, toServer::AcceptSend::Command::name,
            toServer::SendFile::Command::name, toServer::GotChunk::Command::name,
            toServer::StopSend::Command::name};
}

// An empty result means the name is acceptable; anything else is the reason sent back with the
// refusal.
QString TransferRelay::nameProblem(const QByteArray& name) {
    if (name.isEmpty()) return QStringLiteral("empty file name");
    if (name.size() > 255) return QStringLiteral("file name of %1 bytes").arg(name.size());
    if (name == "." || name == "..") return QStringLiteral("file name \"%1\"").arg(QString::fromLatin1(name));
    for (char c : name) {
        // Without the cast, bytes from 0x80 up would be negative chars and would trip the
        // control-character test; as unsigned they pass.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return QStringLiteral("control character in the file name");
        if (c == '/' || c == '\\' || c == ':') return QStringLiteral("folder or drive in the file name");
    }
    return {};
}

// A 0xDA byte and the byte after it count as one data byte. "a", 0xDA, 0x01, "b" gives 3; a 0xDA
// as the final byte has no partner and gives -1.
qint64 TransferRelay::unescapedSize(const QByteArray& escaped) {
    qint64 size = 0;
    for (qsizetype i = 0; i < escaped.size(); ++i, ++size) {
        if (escaped[i] == char(0xDA) && ++i == escaped.size()) return -1;
    }
    return size;
}

// Names not in commandNames() fall through and are ignored.
void TransferRelay::handle(Session& s, const ParsedCommand& cmd) {
    if (cmd.name == toServer::RequestSend::Command::name) return onRequestSend(s, cmd);
    if (cmd.name == toServer::AcceptSend::Command::name) return onAcceptSend(s, cmd);
    if (cmd.name == toServer::SendFile::Command::name) return onSendFile(s, cmd);
    if (cmd.name == toServer::GotChunk::Command::name) return onGotChunk(s, cmd);
    if (cmd.name == toServer::StopSend::Command::name) return onStopSend(s, cmd);
}

TransferRelay::Transfer* TransferRelay::find(const QByteArray& sender, const QByteArray& receiver,
                                             const QByteArray& name) {
    // The file name is lowercased for the key, so offers that differ only in its case refer to the
    // same transfer.
    auto it = m_transfers.find(Key{nickKey(sender), nickKey(receiver), name.toLower()});
    return it == m_transfers.end() ? nullptr : &it->second;
}

QByteArray TransferRelay::stopText(const Transfer& t) const {
    namespace out = toClient::StopSend;
    // Built from the stored values, so both parties see the spelling and size recorded when the
    // offer was made.
    return net::buildCommand(out::Sender(t.senderNick), out::Receiver(t.receiverNick),
                             out::FileName(t.fileName), out::Size(QByteArray::number(t.size)),
                             out::Crc(t.crc));
}

void TransferRelay::refuseOffer(Session& s, const ParsedCommand& cmd, const QString& why) {
    namespace in = toServer::RequestSend;
    // The StopSend sent to the sender's own session lets its client drop the row it opened for
    // this offer.
    m_server.refuse(s, cmd, why);
    // The sender's row is keyed by the receiver and the name it gave; echo them as they were.
    m_server.send(s, net::buildCommand(toClient::StopSend::Sender(s.account.nick),
                                       toClient::StopSend::Receiver(cmd[in::Receiver]),
                                       toClient::StopSend::FileName(cmd[in::FileName]),
                                       toClient::StopSend::Size(cmd[in::Size]),
                                       toClient::StopSend::Crc(cmd[in::Crc])));
}

void TransferRelay::onRequestSend(Session& s, const ParsedCommand& cmd) {
    namespace in = toServer::RequestSend;
    // A wrong sender is refused without the StopSend echo, because that row would not belong to
    // this session.
    if (cmd[in::Sender].isEmpty() || !m_server.isSelf(s, cmd[in::Sender]))
        return m_server.refuse(s, cmd, QStringLiteral("names another sender"));
    if (const QString why = nameProblem(cmd[in::FileName]); !why.isEmpty()) return refuseOffer(s, cmd, why);
    const qint64 size = byteCount(cmd[in::Size]);
    // A size of 0 is accepted; acceptance then completes it at once.
    if (size < 0 || size > kMaxFileBytes)
        return refuseOffer(
            s, cmd, QStringLiteral("file size \"%1\"").arg(QString::fromLatin1(cmd[in::Size].left(24))));
    Session* peer = m_server.onlineSession(cmd[in::Receiver]);
    if (!peer || peer == &s)
        return refuseOffer(s, cmd,
                           peer ? QStringLiteral("offer to oneself") : QStringLiteral("receiver not online"));
    if (const QString why = m_server.privateRefusal(s, *peer); !why.isEmpty())
        return refuseOffer(s, cmd, why);

    const Key key{s.nickKey, peer->nickKey, cmd[in::FileName].toLower()};
    int open = 0, complete = 0;
    for (const auto& [k, t] : m_transfers) {
        // The entry with this same key is not counted because the new offer will replace it. The
        // conditional picks which counter to increment.
        if (k.sender != s.nickKey || k.tie() == key.tie()) continue;
        ++(t.complete ? complete : open);
    }
    // Finished transfers are kept only for a late "StopSend" (a receiver whose checksum failed); a sender's
    // finished ones go once there are as many as he may have open.
    if (complete >= kMaxOpenPerSender)
        std::erase_if(m_transfers, [&](const auto& entry) {
            return entry.first.sender == s.nickKey && entry.second.complete;
        });
    if (open >= kMaxOpenPerSender)
        return refuseOffer(s, cmd, QStringLiteral("%1 transfers already open").arg(open));

    // A new offer of the same file to the same user replaces the old transfer: the sender offers again only
    // once its own row has finished or was cancelled.
    Transfer t;
    t.senderNick = s.account.nick;
    t.receiverNick = peer->account.nick;
    t.fileName = cmd[in::FileName];
    t.size = size;
    // The size is forwarded as the sender wrote it, so "007" reaches the receiver as "007" while 7
    // is stored.
    t.crc = cmd[in::Crc].left(20);
    // Assignment overwrites an entry with the same key, along with its acceptance and progress.
    m_transfers[key] = t;
    namespace out = toClient::RequestSend;
    m_server.send(*peer,
                  net::buildCommand(out::Sender(t.senderNick), out::Receiver(t.receiverNick),
                                    out::FileName(t.fileName), out::Size(cmd[in::Size]), out::Crc(t.crc)));
}

void TransferRelay::onAcceptSend(Session& s, const ParsedCommand& cmd) {
    namespace in = toServer::AcceptSend;
    if (cmd[in::Receiver].isEmpty() || !m_server.isSelf(s, cmd[in::Receiver]))
        return m_server.refuse(s, cmd, QStringLiteral("names another receiver"));
    // The receiver is always this session's own nick; only the sender and file name come from the
    // command.
    Transfer* t = find(cmd[in::Sender], s.account.nick, cmd[in::FileName]);
    // An offer that was already accepted cannot be accepted again.
    if (!t || t->accepted) return m_server.refuse(s, cmd, QStringLiteral("no such offer pending"));
    Session* sender = m_server.onlineSession(t->senderNick);
    if (!sender) return m_server.refuse(s, cmd, QStringLiteral("sender not online"));
    t->accepted = true;
    t->nextOffset = 0;
    // An empty file has no chunk to acknowledge: the acceptance completes it on both sides.
    t->complete = t->size == 0;
    namespace out = toClient::AcceptSend;
    // The Crc forwarded here is the one in the acceptance, not the one stored from the offer.
    m_server.send(*sender, net::buildCommand(out::Sender(t->senderNick), out::Receiver(t->receiverNick),
                                             out::FileName(t->fileName),
                                             out::Size(QByteArray::number(t->size)), out::Crc(cmd[in::Crc])));
}

void TransferRelay::onSendFile(Session& s, const ParsedCommand& cmd) {
    namespace in = toServer::SendFile;
    if (cmd[in::Sender].isEmpty() || !m_server.isSelf(s, cmd[in::Sender]))
        return m_server.refuse(s, cmd, QStringLiteral("names another sender"));
    Transfer* t = find(s.account.nick, cmd[in::Receiver], cmd[in::FileName]);
    if (!t || !t->accepted || t->complete)
        return m_server.refuse(s, cmd, QStringLiteral("no accepted transfer"));
    const qint64 offset = byteCount(cmd[in::Offset]);
    const qint64 length = byteCount(cmd[in::Length]);
    // Only one chunk may wait for its GotChunk, and it must start at nextOffset. A malformed
    // offset parses to -1, and nextOffset is never negative, so it is refused here; while a chunk
    // is in flight the message reports where it ends.
    if (t->chunkInFlight || offset != t->nextOffset)
        return m_server.refuse(s, cmd,
                               QStringLiteral("chunk at %1 out of order (expected %2)")
                                   .arg(offset)
                                   .arg(t->chunkInFlight ? t->inFlightEnd : t->nextOffset));
    // With size 1000 and nextOffset 600, a length of 400 passes and 401 is refused. The unescaped
    // payload must also be exactly length bytes, which rules out a dangling escape (-1).
    if (length <= 0 || length > kMaxChunkBytes || offset + length > t->size ||
        unescapedSize(cmd[in::Chunk]) != length)
        return m_server.refuse(s, cmd,
                               QStringLiteral("chunk length %1 does not match its data")
                                   .arg(QString::fromLatin1(cmd[in::Length].left(24))));
    Session* receiver = m_server.onlineSession(t->receiverNick);
    if (!receiver) return m_server.refuse(s, cmd, QStringLiteral("receiver not online"));
    // Set only after every check and the receiver lookup, so a refused chunk leaves the transfer
    // unchanged.
    t->chunkInFlight = true;
    t->inFlightEnd = offset + length;
    namespace out = toClient::SendFile;
    // Offset, length and the chunk go on as received, escapes included.
    m_server.send(*receiver,
                  net::buildCommand(out::Sender(t->senderNick), out::Receiver(t->receiverNick),
                                    out::FileName(t->fileName), out::Size(QByteArray::number(t->size)),
                                    out::Offset(cmd[in::Offset]), out::Length(cmd[in::Length]),
                                    out::Crc(cmd[in::Crc]), out::Chunk(cmd[in::Chunk])));
}

void TransferRelay::onGotChunk(Session& s, const ParsedCommand& cmd) {
    namespace in = toServer::GotChunk;
    if (cmd[in::Receiver].isEmpty() || !m_server.isSelf(s, cmd[in::Receiver]))
        return m_server.refuse(s, cmd, QStringLiteral("names another receiver"));
    Transfer* t = find(cmd[in::Sender], s.account.nick, cmd[in::FileName]);
    if (!t || !t->accepted || !t->chunkInFlight)
        return m_server.refuse(s, cmd, QStringLiteral("no chunk awaiting acknowledgement"));
    const qint64 received = byteCount(cmd[in::Received]);
    // received may be any value from 0 to size and becomes the next expected offset. With
    // 600..1000 in flight, an acknowledgement of 600 makes the sender's next chunk start at 600
    // again.
    if (received < 0 || received > t->size)
        return m_server.refuse(s, cmd,
                               QStringLiteral("acknowledges %1 of %2 bytes")
                                   .arg(QString::fromLatin1(cmd[in::Received].left(24)))
                                   .arg(t->size));
    Session* sender = m_server.onlineSession(t->senderNick);
    if (!sender) return m_server.refuse(s, cmd, QStringLiteral("sender not online"));
    t->chunkInFlight = false;
    t->nextOffset = received;
    // Once received reaches size, for example 1000 of 1000, further SendFile commands are refused
    // as having no accepted transfer.
    t->complete = received == t->size;
    namespace out = toClient::GotChunk;
    m_server.send(*sender,
                  net::buildCommand(out::Sender(t->senderNick), out::Receiver(t->receiverNick),
                                    out::FileName(t->fileName), out::Size(QByteArray::number(t->size)),
                                    out::Crc(cmd[in::Crc]), out::Received(QByteArray::number(received))));
}

void TransferRelay::onStopSend(Session& s, const ParsedCommand& cmd) {
    namespace in = toServer::StopSend;
    // Either party may cancel; the key is built from the names in the command, not from the
    // session.
    const bool bySender = !cmd[in::Sender].isEmpty() && m_server.isSelf(s, cmd[in::Sender]);
    const bool byReceiver = !cmd[in::Receiver].isEmpty() && m_server.isSelf(s, cmd[in::Receiver]);
    if (!bySender && !byReceiver)
        return m_server.refuse(s, cmd, QStringLiteral("not a party of the transfer"));
    auto it = m_transfers.find(
        Key{nickKey(cmd[in::Sender]), nickKey(cmd[in::Receiver]), cmd[in::FileName].toLower()});
    if (it == m_transfers.end()) return m_server.refuse(s, cmd, QStringLiteral("no such transfer"));
    // Copied before erase, because the erase invalidates the iterator's element.
    const Transfer t = it->second;
    m_transfers.erase(it);
    // Only the party that did not send the StopSend is notified, and only while it is online.
    if (Session* other = m_server.onlineSession(bySender ? t.receiverNick : t.senderNick))
        m_server.send(*other, stopText(t));
}

void TransferRelay::sessionGone(Session& s) {
    for (auto it = m_transfers.begin(); it != m_transfers.end();) {
        const Key& k = it->first;
        // Transfers where the leaving session is neither sender nor receiver are kept.
        if (k.sender != s.nickKey && k.receiver != s.nickKey) {
            ++it;
            continue;
        }
        const Transfer t = it->second;
        // erase returns the next element, so the loop goes on from there.
        it = m_transfers.erase(it);
        // Finished transfers go silently; unfinished ones tell the other party they stopped.
        if (t.complete) continue;
        Session* other = m_server.onlineSession(k.sender == s.nickKey ? t.receiverNick : t.senderNick);
        // The lookup by nick may still return the leaving session itself, which must not be sent
        // the notice.
        if (other && other != &s) m_server.send(*other, stopText(t));
    }
}

} // namespace korvex::server
