#include "VideoRelay.h"

#include "Log.h"
#include "Rooms.h"
#include "Session.h"
#include "Values.h"
#include "net/Clock.h"
#include "net/Command.h"
#include "net/MediaPackets.h"

#include <cstring>

namespace korvex::server {

namespace {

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

VideoRelay::VideoRelay(RoomService& rooms, QObject* parent)
    // What a viewer's socket may hold before more pictures wait in the relay's own queue, where the oldest
    // can still be dropped: 256 KiB, a few pictures of a large cam.
    : MediaPort({"video", kMaxFrame, kMaxQueuedFrames, kMaxQueuedBytes, 256 * 1024, kIdleTimeoutMs}, parent),
      m_rooms(rooms) {}

VideoRelay::~VideoRelay() {
    m_byAccount.clear();
    dropConnections();
}

std::unique_ptr<PortConnection> VideoRelay::newConnection() const {
    return std::make_unique<Connection>();
}

void VideoRelay::release(PortConnection& c) {
    unbind(static_cast<Connection&>(c));
}

void VideoRelay::handleFrame(PortConnection& port, const QByteArray& body) {
    Connection& c = static_cast<Connection&>(port);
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

void VideoRelay::unbind(Connection& c) {
    if (c.accountId != 0 && m_byAccount.value(c.accountId) == &c) {
        m_byAccount.remove(c.accountId);
        m_rooms.videoConnectionGone(c.accountId);
    }
    c.accountId = 0;
    c.room.clear();
}

} // namespace korvex::server
