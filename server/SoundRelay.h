#pragma once

#include "MediaPort.h"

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
class SoundRelay : public MediaPort {
    Q_OBJECT
public:
    SoundRelay(const ServerConfig& config, RoomService& rooms, QObject* parent = nullptr);
    ~SoundRelay() override;

    // A voice frame is at most this long; a longer header closes the connection.
    static constexpr qsizetype kMaxVoiceFrame = 64 * 1024;
    // Voice waiting for one listener beyond this is dropped, oldest first: late voice is worth nothing, and
    // memory must not grow with a listener that stopped reading.
    static constexpr qint64 kMaxQueuedBytes = 64 * 1024;
    static constexpr int kIdleTimeoutMs = 180'000;

private:
    struct Connection : PortConnection {
        QByteArray room; // empty until a handshake was accepted
        bool highSpeed = false;
        // The account the connection belongs to: known at the handshake when one member of the room is on
        // its address, otherwise taken from the mic holder when its first voice arrives. 0 while unknown.
        qint64 accountId = 0;
    };

    std::unique_ptr<PortConnection> newConnection() const override;
    void handleFrame(PortConnection& c, const QByteArray& body) override;
    void release(PortConnection& c) override;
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

    const ServerConfig& m_config;
    RoomService& m_rooms;
    QHash<QByteArray, QList<Connection*>> m_byRoom; // connections with an accepted handshake, by room
};

} // namespace korvex::server
