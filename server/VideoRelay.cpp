#include "VideoRelay.h"

#include "Log.h"
#include "Rooms.h"
#include "Session.h"
#include "Values.h"
#include "net/Clock.h"
#include "net/Command.h"
#include "net/MediaPackets.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>

namespace korvex::server {

namespace {

// What a viewer's socket may hold before more pictures wait in the relay's own queue, where the oldest can
// still be dropped: a few pictures of a large cam.
constexpr qint64 kSocketBudget = 256 * 1024;

// A handshake is 9A room 9C user 9C. A picture frame ends in its 32-byte name field (name characters and
// blanks), never in 9C, and a JPEG begins with FF D8: the two cannot be mistaken for each other.
bool looksLikeHandshake(const QByteArray& body) {
    return body.size() >= 3 && body.front() == net::kCmdStart && body.back() == net::kFieldSep;
}

bool startsLikeJpeg(const QByteArray& body) {
    return body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0xFF &&
           static_cast<unsigned char>(body[1]) == 0xD8;
}

} // namespace

VideoRelay::VideoRelay(RoomService& rooms, QObject* parent) : QObject(parent), m_rooms(rooms) {}

VideoRelay::~VideoRelay() {
    m_byAccount.clear();
    m_connections.clear();
}

bool VideoRelay::listen(const QHostAddress& address, quint16 port, QString* error) {
    m_listener = new QTcpServer(this);
    if (!m_listener->listen(address, port)) {
        if (error)
            *error = QStringLiteral("cannot listen for video on %1:%2: %3")
                         .arg(address.toString())
                         .arg(port)
                         .arg(m_listener->errorString());
        return false;
    }
    connect(m_listener, &QTcpServer::newConnection, this, &VideoRelay::onNewConnection);
    return true;
}

quint16 VideoRelay::port() const {
    return m_listener ? m_listener->serverPort() : 0;
}

void VideoRelay::onNewConnection() {
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        const quint64 id = m_nextId; // attachPeer hands out exactly this id
        // Pictures go out as soon as they come (TcpPeer turns Nagle off); the relay's queue refills the
        // socket as it drains.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, id] {
            if (const auto it = m_connections.find(id); it != m_connections.end()) flush(*it->second);
        });
        attachPeer(std::make_unique<TcpPeer>(
            socket, [this, id](const QByteArray& bytes) { input(id, bytes); }, [this, id] { peerGone(id); }));
    }
}

quint64 VideoRelay::attachPeer(std::unique_ptr<Peer> peer) {
    auto c = std::make_unique<Connection>();
    c->id = m_nextId++;
    c->address = peer->remoteAddress();
    c->peer = std::move(peer);
    c->lastInputMs = net::Clock::currentMs();
    const quint64 id = c->id;
    m_connections.emplace(id, std::move(c));
    return id;
}

void VideoRelay::input(quint64 id, const QByteArray& bytes) {
    const auto it = m_connections.find(id);
    if (it == m_connections.end() || it->second->closing) return;
    Connection& c = *it->second;
    c.lastInputMs = net::Clock::currentMs();
    const auto status = c.assembler.feed(
        bytes, [&](const QByteArray& body) { handleFrame(c, body); }, [&] { return !c.closing; });
    if (status == net::FrameAssembler::Status::BadHeader || c.assembler.frameLen() > kMaxFrame) close(c);
}

void VideoRelay::peerGone(quint64 id) {
    if (const auto it = m_connections.find(id); it != m_connections.end()) close(*it->second);
}

void VideoRelay::handleFrame(Connection& c, const QByteArray& body) {
    if (c.closing) return;
    if (c.room.isEmpty() || looksLikeHandshake(body)) {
        // Before a handshake nothing else counts. A repeated one is the idle client's keep-alive: the same
        // binding costs a comparison; another room or user is checked again like the first.
        if (!bind(c, body)) close(c);
        return;
    }
    if (body.size() < kMinVideoFrame || body.size() > kMaxVideoFrame || !startsLikeJpeg(body)) {
        ++m_refusedFrames;
        return;
    }
    relay(c, body);
}

bool VideoRelay::bind(Connection& c, const QByteArray& body) {
    const auto handshake = net::parseVideoHandshake(body);
    if (!handshake || handshake->room.isEmpty() || handshake->user.isEmpty()) return false;
    const Room* room = m_rooms.roomNamed(handshake->room);
    if (!room) return false;
    const QByteArray key = nickKey(handshake->user);
    const Session* user = nullptr;
    for (const RoomMember& m : room->members)
        if (m.session->nickKey == key) user = m.session;
    if (!user || user->closing || user->address != c.address) return false;
    if (c.accountId == user->account.id && c.room == room->name) return true;
    unbind(c);
    // One media window per user: a new connection of his (a reconnection) takes over from the old one.
    if (Connection* old = m_byAccount.value(user->account.id)) {
        m_byAccount.remove(user->account.id);
        close(*old);
    }
    c.accountId = user->account.id;
    c.room = room->name;
    m_byAccount.insert(c.accountId, &c);
    return true;
}

void VideoRelay::relay(Connection& from, const QByteArray& body) {
    const Room* room = m_rooms.roomNamed(from.room);
    if (!room) return;
    const RoomMember* publisher = room->memberById(from.accountId);
    // Pictures count from "VCapON" on, and only from a member of the room.
    if (!publisher || !publisher->cam || publisher->session->closing) return;
    const QHash<qint64, int>* viewers = room->cams.viewersOf(from.accountId);
    if (!viewers) return;
    // The name at the end is the bound publisher's, whatever the sender wrote there; one frame for all.
    QByteArray frame = net::prefixLength(body);
    const QByteArray name = net::buildVideoFrame({}, publisher->session->account.nick);
    std::memcpy(frame.data() + frame.size() - net::kVideoNameSize, name.constData(), net::kVideoNameSize);
    for (auto v = viewers->begin(); v != viewers->end(); ++v) {
        Connection* c = m_byAccount.value(v.key());
        if (!c || c->closing || c->room != room->name) continue;
        enqueue(*c, frame);
        ++m_relayedFrames;
    }
}

void VideoRelay::enqueue(Connection& c, const QByteArray& frame) {
    c.queue.push_back(frame);
    c.queuedBytes += frame.size();
    while (c.queue.size() > 1 &&
           (c.queue.size() > std::size_t(kMaxQueuedFrames) || c.queuedBytes > kMaxQueuedBytes)) {
        c.queuedBytes -= c.queue.front().size();
        c.queue.pop_front();
        ++m_droppedFrames;
    }
    flush(c);
}

void VideoRelay::flush(Connection& c) {
    while (!c.queue.empty() && !c.closing && c.peer->pendingBytes() < kSocketBudget) {
        c.queuedBytes -= c.queue.front().size();
        c.peer->write(c.queue.front());
        c.queue.pop_front();
    }
}

void VideoRelay::unbind(Connection& c) {
    if (c.accountId != 0 && m_byAccount.value(c.accountId) == &c) {
        m_byAccount.remove(c.accountId);
        m_rooms.videoConnectionGone(c.accountId);
    }
    c.accountId = 0;
    c.room.clear();
}

void VideoRelay::checkIdle() {
    const qint64 now = net::Clock::currentMs();
    for (auto& [id, c] : m_connections)
        if (!c->closing && now - c->lastInputMs >= kIdleTimeoutMs) close(*c);
}

void VideoRelay::close(Connection& c) {
    if (c.closing) return;
    c.closing = true;
    unbind(c);
    c.queue.clear();
    c.queuedBytes = 0;
    c.peer->abort();
    if (!m_reapScheduled) {
        m_reapScheduled = true;
        QTimer::singleShot(0, this, &VideoRelay::reap);
    }
}

void VideoRelay::reap() {
    m_reapScheduled = false;
    for (auto it = m_connections.begin(); it != m_connections.end();)
        it = it->second->closing ? m_connections.erase(it) : std::next(it);
}

} // namespace korvex::server
