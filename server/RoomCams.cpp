// Room cams: who has his cam on, and whose cam each member's cam windows show. The pictures themselves
// travel on the video port (VideoRelay), which asks here whom a frame goes to.

#include "Rooms.h"
#include "Server.h"
#include "Session.h"
#include "Values.h"
#include "net/Protocol.h"

namespace korvex::server {

using net::ParsedCommand;
using namespace net::toServer;
namespace toClient = net::toClient;

namespace {

// Flags are a string of '0'/'1' characters indexed by RedDot position. A position beyond the
// string's end counts as unset.
bool flagSet(const QByteArray& flags, net::RedDot position) {
    return int(position) < flags.size() && flags[int(position)] == '1';
}

} // namespace

// Returns false for names it does not handle, so the caller can offer the command to other
// handlers. The keys must match camCommandNames.
bool RoomService::handleCams(Session& s, const ParsedCommand& cmd) {
    using H = void (RoomService::*)(Session&, const ParsedCommand&);
    static const QHash<QByteArray, H> handlers = {
        {"VCapON", &RoomService::onVCapOn},
        {"VCapOFF", &RoomService::onVCapOff},
        {"GetVideoUsers", &RoomService::onGetVideoUsers},
        {"VCapFrom", &RoomService::onVCapFrom},
    };
    const auto it = handlers.constFind(cmd.name);
    if (it == handlers.constEnd()) return false;
    (this->*it.value())(s, cmd);
    return true;
}

QList<QByteArray> RoomService::camCommandNames() {
    return {"VCapON", "VCapOFF", "GetVideoUsers", "VCapFrom"};
}

// Drops the publisher from the room's cam subscriptions even when m.cam is already false. The
// VCapOFF announcement goes out only if the cam was on.
void RoomService::stopCam(Room& r, RoomMember& m, bool announce) {
    r.cams.dropPublisher(m.session->account.id);
    if (!m.cam) return;
    m.cam = false;
    if (announce)
        m_server.fanOut(audienceOf(r, m, nullptr),
                        net::buildCommand(toClient::VCapOFF::User(m.session->account.nick),
                                          toClient::VCapOFF::Room(r.name)));
}

// Clears the account as both viewer and publisher in every room, since one video connection may
// serve several rooms.
void RoomService::videoConnectionGone(qint64 accountId) {
    for (const auto& r : m_rooms) {
        r->cams.dropViewer(accountId);
        r->cams.dropPublisher(accountId);
    }
}

void RoomService::onVCapOn(Session& s, const ParsedCommand& cmd) {
    if (!m_server.isSelf(s, cmd[VCapON::OwnNick]))
        return m_server.refuse(s, cmd, QStringLiteral("names another publisher"));
    Room* r = findRoom(cmd[VCapON::Room]);
    RoomMember* m = r ? r->member(&s) : nullptr;
    if (!m) return m_server.refuse(s, cmd, QStringLiteral("not in the room"));
    const QByteArray flags = effectiveFlags(*r, s);
    // Either the NoVideo or the NotAll flag in the member's effective flags blocks the cam.
    if (flagSet(flags, net::RedDot::NoVideo) || flagSet(flags, net::RedDot::NotAll))
        return m_server.refuse(s, cmd, QStringLiteral("no video"));
    m->cam = true;
    // The publisher is told too: his own list shows his cam mark.
    m_server.fanOut(audienceOf(*r, *m, nullptr), net::buildCommand(toClient::VCapON::User(s.account.nick),
                                                                   toClient::VCapON::Room(r->name)));
}

void RoomService::onVCapOff(Session& s, const ParsedCommand& cmd) {
    if (!m_server.isSelf(s, cmd[VCapOFF::OwnNick]))
        return m_server.refuse(s, cmd, QStringLiteral("names another publisher"));
    Room* r = findRoom(cmd[VCapOFF::Room]);
    RoomMember* m = r ? r->member(&s) : nullptr;
    // A client also sends it when a window closes after its cam stopped: nothing to undo then.
    if (m) stopCam(*r, *m, true);
}

void RoomService::onGetVideoUsers(Session& s, const ParsedCommand& cmd) {
    Room* r = findRoom(cmd[GetVideoUsers::Room]);
    if (!r || !r->member(&s)) return m_server.refuse(s, cmd, QStringLiteral("not in the room"));
    // Staff see invisible members' cams. A member always sees their own.
    const bool staff = isProtected(s);
    QList<QByteArray> texts;
    for (const RoomMember& m : r->members)
        if (m.cam && !m.session->closing && (!m.invisible || staff || m.session == &s))
            texts << net::buildCommand(toClient::VCapON::User(m.session->account.nick),
                                       toClient::VCapON::Room(r->name));
    if (!texts.isEmpty()) m_server.sendBatch(s, texts);
}

void RoomService::onVCapFrom(Session& s, const ParsedCommand& cmd) {
    if (!m_server.isSelf(s, cmd[VCapFrom::OwnNick]))
        return m_server.refuse(s, cmd, QStringLiteral("names another viewer"));
    bool numeric = false;
    // Slot numbers run from 1 to CamSubscriptions::kSlots. Anything else, non-numeric text
    // included, is refused.
    const int slot = cmd[VCapFrom::Slot].toInt(&numeric);
    if (!numeric || slot < 1 || slot > CamSubscriptions::kSlots)
        return m_server.refuse(s, cmd, QStringLiteral("bad cam window number"));
    // The slot shows nothing from now on, whatever it showed and in whichever room; an empty publisher ends
    // there.
    const qint64 viewer = s.account.id;
    std::vector<Room*> shared;
    for (const auto& r : m_rooms)
        if (r->member(&s)) {
            // Clears this slot in every room the viewer is in before a new publisher is looked
            // for.
            r->cams.watch(viewer, slot, 0);
            shared.push_back(r.get());
        }
    const QByteArray publisher = cmd[VCapFrom::Publisher];
    if (publisher.isEmpty()) return;
    for (Room* r : shared)
        for (const RoomMember& m : r->members)
            if (m.cam && m.session->nickKey == nickKey(publisher) && (!m.invisible || isProtected(s))) {
                r->cams.watch(viewer, slot, m.session->account.id);
                return;
            }
    // Reached when no matching cam exists; the slot stays cleared.
    m_server.refuse(s, cmd, QStringLiteral("no such cam"));
}

} // namespace korvex::server
