#pragma once

#include "Peer.h"
#include "net/Frame.h"

#include <QByteArray>
#include <QObject>
#include <deque>
#include <map>
#include <memory>

class QHostAddress;
class QTcpServer;

namespace korvex::server {

// One connection of a media port, with what every port keeps of it; a port's own kind adds its binding.
struct PortConnection {
    virtual ~PortConnection() = default;
    quint64 id = 0;
    std::unique_ptr<Peer> peer;
    QByteArray address;
    net::FrameAssembler assembler;
    qint64 lastInputMs = 0;
    bool closing = false;
    std::deque<QByteArray> queue; // whole frames not yet handed to the socket
    qint64 queuedBytes = 0;
};

// What the sound and the video port share: the listener, connections with their frame assembly, a bounded
// queue of whole frames per connection that refills the socket as it drains (late media is worth nothing:
// beyond the bounds the oldest frames go, never the connection), the idle limit, and closing (a connection
// is freed on the next pass of the event loop, as it may close from inside its own input).
class MediaPort : public QObject {
    Q_OBJECT
public:
    struct Limits {
        const char* what;      // "sound", "video": for the listener's error
        qsizetype maxFrame;    // a frame header announcing more closes the connection
        int maxQueuedFrames;   // 0: bounded by bytes only
        qint64 maxQueuedBytes; // beyond it the oldest frames are dropped (one is always kept)
        qint64 socketBudget;   // bytes handed to the socket ahead of the network
        int idleTimeoutMs;     // no input for this long closes the connection
    };

    MediaPort(const Limits& limits, QObject* parent);
    ~MediaPort() override;

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;

    // The input path without sockets, as the command server has it.
    quint64 attachPeer(std::unique_ptr<Peer> peer);
    void input(quint64 id, const QByteArray& bytes);
    void peerGone(quint64 id);
    // Closes connections silent for longer than the idle limit (clients re-send their handshake every
    // minute).
    void checkIdle();

    int connectionCount() const { return int(m_connections.size()); }
    // Frames dropped because a receiver could not keep up.
    qint64 droppedFrames() const { return m_droppedFrames; }

protected:
    virtual std::unique_ptr<PortConnection> newConnection() const = 0;
    virtual void handleFrame(PortConnection& c, const QByteArray& body) = 0;
    // The connection is closing: forget its binding before its queue goes.
    virtual void release(PortConnection& c) = 0;

    void enqueue(PortConnection& c, const QByteArray& frame);
    void flush(PortConnection& c);
    void close(PortConnection& c);
    // Called by the derived port's destructor, while its own indexes still exist.
    void dropConnections() { m_connections.clear(); }

private:
    void onNewConnection();
    void reap();

    Limits m_limits;
    QTcpServer* m_listener = nullptr;
    std::map<quint64, std::unique_ptr<PortConnection>> m_connections;
    quint64 m_nextId = 1;
    qint64 m_droppedFrames = 0;
    bool m_reapScheduled = false;
};

} // namespace korvex::server
