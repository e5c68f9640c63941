#pragma once

#include "MediaPort.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <deque>
#include <map>
#include <memory>

class QTcpServer;
class QHostAddress;

namespace korvex::server {

class RoomService;
struct Room;

// The video port: room cams. A connection names room and user in its handshake and is bound to that user only
// while he is logged on from the same address and is a member of the room; otherwise it is closed. Pictures
// from a bound publisher are relayed while his cam is on ("VCapON"), only to the members whose cam windows
// show him ("VCapFrom"), with the name at the end of every frame set to his. Each viewer's queue is bounded:
// a viewer who cannot keep up loses old pictures (his commands travel on the command connection, untouched).
class VideoRelay : public MediaPort {
    Q_OBJECT
public:
    VideoRelay(RoomService& rooms, QObject* parent = nullptr);
    ~VideoRelay() override;

    int boundCount() const { return int(m_byAccount.size()); }
    qint64 relayedFrames() const { return m_relayedFrames; }
    // Frames refused for their size or shape.
    qint64 refusedFrames() const { return m_refusedFrames; }

    // A picture with its name is at least one byte of JPEG and the 32 name bytes, and at most this long; a
    // larger one is dropped and the connection kept. A frame header beyond kMaxFrame closes the connection
    // (it would make the relay hold that much before it can drop it).
    static constexpr qsizetype kMinVideoFrame = 33;
    static constexpr qsizetype kMaxVideoFrame = 512 * 1024;
    static constexpr qsizetype kMaxFrame = 2 * 1024 * 1024;
    // Pictures waiting for one viewer beyond these are dropped, oldest first: a late picture is worth
    // nothing.
    static constexpr int kMaxQueuedFrames = 4;
    static constexpr qint64 kMaxQueuedBytes = 1024 * 1024;
    static constexpr int kIdleTimeoutMs = 180'000;

private:
    struct Connection : PortConnection {
        QByteArray room;      // empty until a handshake was accepted
        qint64 accountId = 0; // the bound user
    };

    std::unique_ptr<PortConnection> newConnection() const override;
    void handleFrame(PortConnection& c, const QByteArray& body) override;
    void release(PortConnection& c) override;
    bool bind(Connection& c, const QByteArray& body);
    void relay(Connection& from, const QByteArray& body);
    void unbind(Connection& c);

    RoomService& m_rooms;
    QHash<qint64, Connection*> m_byAccount; // bound connections by user
    qint64 m_relayedFrames = 0;
    qint64 m_refusedFrames = 0;
};

} // namespace korvex::server
