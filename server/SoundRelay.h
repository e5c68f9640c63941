#pragma once

#include "Peer.h"
#include "net/Frame.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <deque>
#include <map>
#include <memory>

class QTcpServer;
class QHostAddress;

namespace korvex::server {

class RoomService;
struct ServerConfig;
struct Room;
struct Session;

// The sound port: room voice between the members of a room. A connection names its room in a handshake
// (room, speed, codec; no user name), and belongs to the members of that room whose command connection comes
// from the same address; a handshake for a room nobody on that address is in closes it. Only the current mic
// holder's packets are relayed, never back to the connection they came on, and each listener gets exactly
// one stream: the high-quality one when both talker and listener said high speed, the low-quality copy
// otherwise.
class SoundRelay : public QObject {
    Q_OBJECT
public:
    SoundRelay(const ServerConfig& config, RoomService& rooms, QObject* parent = nullptr);
    ~SoundRelay() override;

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;

    // The input path without sockets, as the command server has it.
    quint64 attachPeer(std::unique_ptr<Peer> peer);
    void input(quint64 id, const QByteArray& bytes);
    void peerGone(quint64 id);
    // Closes connections silent for longer than the idle limit (a client re-sends its handshake every 60 s).
    void checkIdle();

    int connectionCount() const { return int(m_connections.size()); }
    // Voice frames dropped because a listener could not keep up.
    qint64 droppedFrames() const { return m_droppedFrames; }

    // A voice frame is at most this long; a longer header closes the connection.
    static constexpr qsizetype kMaxVoiceFrame = 64 * 1024;
    // Voice waiting for one listener beyond this is dropped, oldest first: late voice is worth nothing, and
    // memory must not grow with a listener that stopped reading.
    static constexpr qint64 kMaxQueuedBytes = 64 * 1024;
    static constexpr int kIdleTimeoutMs = 180'000;

private:
    struct Connection {
        quint64 id = 0;
        std::unique_ptr<Peer> peer;
        QByteArray address;
        net::FrameAssembler assembler;
        QByteArray room; // empty until a handshake was accepted
        bool highSpeed = false;
        // The account the connection belongs to: known at the handshake when one member of the room is on
        // its address, otherwise taken from the mic holder when its first voice arrives. 0 while unknown.
        qint64 accountId = 0;
        qint64 lastInputMs = 0;
        bool closing = false;
        std::deque<QByteArray> queue; // whole frames not yet handed to the socket
        qint64 queuedBytes = 0;
    };

    void onNewConnection();
    void handleFrame(Connection& c, const QByteArray& body);
    bool acceptHandshake(Connection& c, const QByteArray& body);
    void relay(Connection& from, const QByteArray& body);
    // Who in a room may get voice, gathered once per packet: by account for connections whose user is known,
    // by address (any member there but the talker) for those whose user is not.
    struct Audience {
        QHash<qint64, bool> byAccount;
        QHash<QByteArray, bool> byAddress;
        bool mayHear(const Connection& c) const;
    };
    static Audience audienceOf(const Room& r, const Session* talker);
    void moveToRoom(Connection& c, const QByteArray& room);
    void enqueue(Connection& c, const QByteArray& frame);
    void flush(Connection& c);
    void close(Connection& c);
    void reap();

    const ServerConfig& m_config;
    RoomService& m_rooms;
    QTcpServer* m_listener = nullptr;
    std::map<quint64, std::unique_ptr<Connection>> m_connections;
    QHash<QByteArray, QList<Connection*>> m_byRoom; // connections with an accepted handshake, by room
    quint64 m_nextId = 1;
    qint64 m_droppedFrames = 0;
    bool m_reapScheduled = false;
};

} // namespace korvex::server
