#pragma once

#include "Peer.h"
#include "net/Frame.h"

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
class VideoRelay : public QObject {
    Q_OBJECT
public:
    VideoRelay(RoomService& rooms, QObject* parent = nullptr);
    ~VideoRelay() override;

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;

    // The input path without sockets.
    quint64 attachPeer(std::unique_ptr<Peer> peer);
    void input(quint64 id, const QByteArray& bytes);
    void peerGone(quint64 id);
    // Closes connections silent for longer than the idle limit (an idle viewer re-sends his handshake every
    // minute).
    void checkIdle();

    int connectionCount() const { return int(m_connections.size()); }
    int boundCount() const { return int(m_byAccount.size()); }
    qint64 relayedFrames() const { return m_relayedFrames; }
    // Pictures dropped because a viewer could not keep up.
    qint64 droppedFrames() const { return m_droppedFrames; }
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
    struct Connection {
        quint64 id = 0;
        std::unique_ptr<Peer> peer;
        QByteArray address;
        net::FrameAssembler assembler;
        QByteArray room;      // empty until a handshake was accepted
        qint64 accountId = 0; // the bound user
        qint64 lastInputMs = 0;
        bool closing = false;
        std::deque<QByteArray> queue; // whole frames not yet handed to the socket
        qint64 queuedBytes = 0;
    };

    void onNewConnection();
    void handleFrame(Connection& c, const QByteArray& body);
    bool bind(Connection& c, const QByteArray& body);
    void relay(Connection& from, const QByteArray& body);
    void enqueue(Connection& c, const QByteArray& frame);
    void flush(Connection& c);
    void unbind(Connection& c);
    void close(Connection& c);
    void reap();

    RoomService& m_rooms;
    QTcpServer* m_listener = nullptr;
    std::map<quint64, std::unique_ptr<Connection>> m_connections;
    QHash<qint64, Connection*> m_byAccount; // bound connections by user
    quint64 m_nextId = 1;
    qint64 m_relayedFrames = 0;
    qint64 m_droppedFrames = 0;
    qint64 m_refusedFrames = 0;
    bool m_reapScheduled = false;
};

} // namespace korvex::server
