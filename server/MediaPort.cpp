/*
 * Base of the media ports: accepts TCP connections, tags each with an increasing id, and feeds
 * incoming bytes through its frame assembler to the derived port's handleFrame. Outgoing frames
 * pass through enqueue into a per-connection queue that drops the oldest frames beyond the limits.
 * flush drains that queue into the socket up to a byte budget and runs again on each bytesWritten.
 * close only marks a connection and aborts its peer, and reap frees all marked connections on a
 * later event-loop pass.
 */
#include "MediaPort.h"

#include "net/Clock.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace korvex::server {

MediaPort::MediaPort(const Limits& limits, QObject* parent) : QObject(parent), m_limits(limits) {}

MediaPort::~MediaPort() = default;

bool MediaPort::listen(const QHostAddress& address, quint16 port, QString* error) {
    m_listener = new QTcpServer(this);
    if (!m_listener->listen(address, port)) {
        if (error)
            *error = QStringLiteral("cannot listen for %1 on %2:%3: %4")
                         .arg(QString::fromLatin1(m_limits.what), address.toString())
                         .arg(port)
                         .arg(m_listener->errorString());
        return false;
    }
    connect(m_listener, &QTcpServer::newConnection, this, &MediaPort::onNewConnection);
    return true;
}

quint16 MediaPort::port() const {
    return m_listener ? m_listener->serverPort() : 0;
}

void MediaPort::onNewConnection() {
    // Drains every pending socket, since one newConnection signal may cover several.
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        // Callbacks look the connection up by id, so they do nothing once it has been reaped.
        const quint64 id = m_nextId; // attachPeer hands out exactly this id
        // Media goes out as soon as it comes (TcpPeer turns Nagle off); the queue refills the socket as it
        // drains.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, id] {
            if (const auto it = m_connections.find(id); it != m_connections.end()) flush(*it->second);
        });
        attachPeer(std::make_unique<TcpPeer>(
            socket, [this, id](const QByteArray& bytes) { input(id, bytes); }, [this, id] { peerGone(id); }));
    }
}

quint64 MediaPort::attachPeer(std::unique_ptr<Peer> peer) {
    // The derived port supplies the concrete connection type; lastInputMs starts at attach time,
    // so the idle limit counts from there.
    std::unique_ptr<PortConnection> c = newConnection();
    c->id = m_nextId++;
    c->address = peer->remoteAddress();
    c->peer = std::move(peer);
    c->lastInputMs = net::Clock::currentMs();
    const quint64 id = c->id;
    m_connections.emplace(id, std::move(c));
    return id;
}

void MediaPort::input(quint64 id, const QByteArray& bytes) {
    const auto it = m_connections.find(id);
    // Bytes for unknown or closing connections are dropped.
    if (it == m_connections.end() || it->second->closing) return;
    PortConnection& c = *it->second;
    c.lastInputMs = net::Clock::currentMs();
    // The predicate stops frame delivery as soon as handleFrame closes the connection.
    const auto status = c.assembler.feed(
        bytes, [&](const QByteArray& body) { handleFrame(c, body); }, [&] { return !c.closing; });
    if (status == net::FrameAssembler::Status::BadHeader || c.assembler.frameLen() > m_limits.maxFrame)
        close(c);
}

void MediaPort::peerGone(quint64 id) {
    if (const auto it = m_connections.find(id); it != m_connections.end()) close(*it->second);
}

// With maxQueuedBytes 1000, queuing a 500-byte frame behind 600 bytes gives 1100, so the 600-byte
// frame is dropped and counted. One frame is always kept, even if it alone exceeds the bound.
void MediaPort::enqueue(PortConnection& c, const QByteArray& frame) {
    c.queue.push_back(frame);
    c.queuedBytes += frame.size();
    const auto tooMany = [&] {
        return (m_limits.maxQueuedFrames > 0 && c.queue.size() > std::size_t(m_limits.maxQueuedFrames)) ||
               c.queuedBytes > m_limits.maxQueuedBytes;
    };
    while (c.queue.size() > 1 && tooMany()) {
        c.queuedBytes -= c.queue.front().size();
        c.queue.pop_front();
        ++m_droppedFrames;
    }
    flush(c);
}

void MediaPort::flush(PortConnection& c) {
    // The budget is checked before each write, so one frame may push pending bytes past it. The
    // rest waits for the next bytesWritten.
    while (!c.queue.empty() && !c.closing && c.peer->pendingBytes() < m_limits.socketBudget) {
        c.queuedBytes -= c.queue.front().size();
        c.peer->write(c.queue.front());
        c.queue.pop_front();
    }
}

void MediaPort::checkIdle() {
    const qint64 now = net::Clock::currentMs();
    for (auto& [id, c] : m_connections)
        if (!c->closing && now - c->lastInputMs >= m_limits.idleTimeoutMs) close(*c);
}

void MediaPort::close(PortConnection& c) {
    // Repeated closes are no-ops, and release runs before the queue is cleared.
    if (c.closing) return;
    c.closing = true;
    release(c);
    c.queue.clear();
    c.queuedBytes = 0;
    c.peer->abort();
    // Only one reap is scheduled per event-loop pass, however many connections close.
    if (!m_reapScheduled) {
        m_reapScheduled = true;
        QTimer::singleShot(0, this, &MediaPort::reap);
    }
}

// Freeing happens here rather than in close, because close may run inside that connection's own
// input.
void MediaPort::reap() {
    m_reapScheduled = false;
    for (auto it = m_connections.begin(); it != m_connections.end();)
        it = it->second->closing ? m_connections.erase(it) : std::next(it);
}

} // namespace korvex::server
