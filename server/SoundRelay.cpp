#include "SoundRelay.h"

#include "Config.h"
#include "Log.h"
#include "Rooms.h"
#include "Session.h"
#include "net/Clock.h"
#include "net/Command.h"
#include "net/MediaPackets.h"
#include "net/RoomValues.h"

namespace korvex::server {

namespace {

// A handshake is 9A room 9C speed 9C codec 9C: three separators, the speed a single "0" or "1", and nothing
// binary. Voice packets also begin with 9A and may hold 9C at offset 17, so the shape is checked whole.
bool looksLikeHandshake(const QByteArray& body) {
    if (body.size() < 5 || body.front() != net::kCmdStart || body.back() != net::kFieldSep) return false;
    if (body.count(net::kFieldSep) != 3 || body.count(net::kCmdStart) != 1) return false;
    const qsizetype speedAt = body.indexOf(net::kFieldSep) + 1;
    return (body[speedAt] == '0' || body[speedAt] == '1') && body[speedAt + 1] == net::kFieldSep;
}

} // namespace

SoundRelay::SoundRelay(const ServerConfig& config, RoomService& rooms, QObject* parent)
    // What a listener's socket may hold before more voice waits in the relay's own queue, where the oldest
    // can still be dropped: 16 KiB, about a second of the richest codec.
    : MediaPort({"sound", kMaxVoiceFrame, 0, kMaxQueuedBytes, 16 * 1024, kIdleTimeoutMs}, parent),
      m_config(config), m_rooms(rooms) {}

SoundRelay::~SoundRelay() {
    m_byRoom.clear();
    dropConnections();
}

std::unique_ptr<PortConnection> SoundRelay::newConnection() const {
    return std::make_unique<Connection>();
}

void SoundRelay::release(PortConnection& c) {
    moveToRoom(static_cast<Connection&>(c), {});
}

void SoundRelay::handleFrame(PortConnection& port, const QByteArray& body) {
    Connection& c = static_cast<Connection&>(port);
    if (c.closing || body.size() > kMaxVoiceFrame) return;
    if (c.room.isEmpty() || looksLikeHandshake(body)) {
        // Before a handshake nothing else counts; a repeated one is a keep-alive that may also move the
        // connection to another room or speed.
        if (!acceptHandshake(c, body)) close(c);
        return;
    }
    relay(c, body);
}

bool SoundRelay::acceptHandshake(Connection& c, const QByteArray& body) {
    const auto handshake = net::parseSoundHandshake(body);
    if (!handshake) return false;
    const Room* room = m_rooms.roomNamed(handshake->room);
    if (!room) return false;
    QList<qint64> here;
    for (const RoomMember& m : room->members)
        if (!m.session->closing && m.session->address == c.address) here.append(m.session->account.id);
    if (here.isEmpty() || (c.accountId != 0 && !here.contains(c.accountId))) return false;
    if (room->name != c.room) {
        c.accountId = here.size() == 1 ? here.front() : 0;
        moveToRoom(c, room->name);
    }
    c.highSpeed = handshake->highSpeed;
    return true;
}

SoundRelay::Audience SoundRelay::audienceOf(const Room& r, const Session* talker) {
    Audience audience;
    for (const RoomMember& m : r.members) {
        const Session& s = *m.session;
        if (s.closing) continue;
        const QByteArray flags = RoomService::effectiveFlags(r, s);
        // Restricted from everything, a user receives no voice.
        const int notAll = int(net::RedDot::NotAll);
        const bool allowed = flags.size() <= notAll || flags[notAll] != '1';
        audience.byAccount.insert(s.account.id, allowed);
        // Several users may share one address (one machine, one router): an unknown connection there hears
        // when any of them but the talker may.
        if (&s != talker) audience.byAddress[s.address] |= allowed;
    }
    return audience;
}

bool SoundRelay::Audience::mayHear(const Connection& c) const {
    return c.accountId != 0 ? byAccount.value(c.accountId) : byAddress.value(c.address);
}

void SoundRelay::relay(Connection& from, const QByteArray& body) {
    const Room* room = m_rooms.roomNamed(from.room);
    const auto packet = net::parseVoicePacket(body);
    if (!room || !packet) return;
    // The codec name becomes a file name on every receiver: only the server's own codecs travel.
    if (!m_config.hasCodec(packet->codec)) return;
    const RoomMember* holder = nullptr;
    for (const RoomMember& m : room->members)
        if (m.mic) holder = &m;
    // Only the holder talks: a free-voice client starts sending before its grant arrives, and those packets
    // are dropped until then. The holder's command connection must come from this address, and a connection
    // already known to be someone else's does not speak for him.
    if (!holder || holder->session->closing || holder->session->address != from.address) return;
    const qint64 talker = holder->session->account.id;
    if (from.accountId != 0 && from.accountId != talker) return;
    if (from.accountId == 0) {
        // Another connection from this address already speaks for the holder: this one belongs to somebody
        // else behind the same address, who may listen but not talk for him.
        for (const Connection* c : m_byRoom.value(room->name))
            if (c != &from && !c->closing && c->accountId == talker) return;
        from.accountId = talker;
    }
    const Audience audience = audienceOf(*room, holder->session);
    // One frame for everyone: each listener's socket gets the same bytes.
    const QByteArray frame = net::prefixLength(body);
    for (Connection* c : m_byRoom.value(room->name)) {
        if (c == &from || c->closing || c->accountId == talker) continue;
        const bool wantsHighQuality = from.highSpeed && c->highSpeed;
        if (packet->lowQuality == wantsHighQuality || !audience.mayHear(*c)) continue;
        enqueue(*c, frame);
    }
}

void SoundRelay::moveToRoom(Connection& c, const QByteArray& room) {
    if (!c.room.isEmpty()) {
        QList<Connection*>& list = m_byRoom[c.room];
        list.removeOne(&c);
        if (list.isEmpty()) m_byRoom.remove(c.room);
    }
    c.room = room;
    if (!room.isEmpty()) m_byRoom[room].append(&c);
}

} // namespace korvex::server
