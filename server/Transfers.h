#pragma once

#include "net/Command.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <map>
#include <tuple>

namespace korvex::server {

class Server;
struct Session;

// The relay of user-to-user file transfers: an offer goes to the receiver, his acceptance back to the sender,
// then chunk and acknowledgement alternate, one chunk in flight, each relayed unchanged. The relay keeps what
// it needs to refuse what does not belong to a transfer: who offered what to whom, whether it was accepted,
// where the next chunk must start.
class TransferRelay {
public:
    explicit TransferRelay(Server& server) : m_server(server) {}

    static QList<QByteArray> commandNames();
    void handle(Session& s, const net::ParsedCommand& cmd);
    // A party went offline: every transfer it takes part in ends, and the other party is told.
    void sessionGone(Session& s);

    // Raw bytes of one chunk, as clients cut them.
    static constexpr qint64 kMaxChunkBytes = 3071;
    // Sizes travel as 32-bit numbers in every command but the offer.
    static constexpr qint64 kMaxFileBytes = (qint64(1) << 31) - 1;
    // Unfinished transfers one user may have as sender at a time; with one chunk in flight each, this bounds
    // what a user puts into the receivers' output queues.
    static constexpr int kMaxOpenPerSender = 16;

    // Why a file name from an offer is refused, or empty when it is a plain name.
    static QString nameProblem(const QByteArray& name);
    // The raw size of an escaped chunk without decoding it; -1 when it ends in half an escape pair.
    static qint64 unescapedSize(const QByteArray& escaped);

    int openCount() const { return int(m_transfers.size()); }

private:
    struct Key {
        QByteArray sender, receiver, name; // lower case
        auto tie() const { return std::tie(sender, receiver, name); }
        bool operator<(const Key& o) const { return tie() < o.tie(); }
    };
    struct Transfer {
        QByteArray senderNick, receiverNick, fileName; // as the server spells them / as offered
        qint64 size = 0;
        QByteArray crc;
        bool accepted = false;
        bool chunkInFlight = false;
        qint64 nextOffset = 0;  // where the next chunk must start
        qint64 inFlightEnd = 0; // offset + length of the chunk in flight
        bool complete =
            false; // every byte acknowledged; kept so that a late "StopSend" still reaches the sender
    };

    void onRequestSend(Session& s, const net::ParsedCommand& cmd);
    void onAcceptSend(Session& s, const net::ParsedCommand& cmd);
    void onSendFile(Session& s, const net::ParsedCommand& cmd);
    void onGotChunk(Session& s, const net::ParsedCommand& cmd);
    void onStopSend(Session& s, const net::ParsedCommand& cmd);
    // Answers an offer the relay refuses with "StopSend", so the sender's row ends at once.
    void refuseOffer(Session& s, const net::ParsedCommand& cmd, const QString& why);
    QByteArray stopText(const Transfer& t) const;
    Transfer* find(const QByteArray& sender, const QByteArray& receiver, const QByteArray& name);

    Server& m_server;
    std::map<Key, Transfer> m_transfers;
};

} // namespace korvex::server
