// The administrator's console acting on groups and rooms: colours, listing in every group, user rooms,
// painting, deleting groups, moving users.
#include "Rooms.h"

#include "Log.h"
#include "Server.h"
#include "Session.h"
#include "Sql.h"
#include "Values.h"

#include "net/Protocol.h"

namespace korvex::server {

using net::makeCommand;
using namespace sql;

namespace {

// One setting of a group or room row, written as soon as the console changes it.
void storeSetting(Storage& storage, const char* sql, const QVariant& value, qint64 id, const char* what) {
    // The value is bound before the id, so every statement passed here must put its setting's
    // placeholder before the one for the id, as in "UPDATE ... SET x = ? WHERE id = ?".
    QSqlQuery q = query(storage, sql);
    q.addBindValue(value);
    q.addBindValue(id);
    run(q, what);
}
const QByteArray noRoom = "The room does not exist.";
const QByteArray noGroup = "The group does not exist.";
} // namespace

// Rooms are searched in creation order, so for a user in several rooms the oldest one wins.
// groupOf is not const, hence the const_cast; the group name is empty when the room's group is not
// found.
RoomService::Whereabouts RoomService::whereIs(const Session& s) const {
    for (const auto& r : m_rooms)
        if (r->member(&s)) {
            const RoomGroup* g = const_cast<RoomService*>(this)->groupOf(*r);
            return {r->name, g ? g->name : QByteArray()};
        }
    return {};
}

// A user in several rooms is listed once; sessions already closing are left out.
QList<Session*> RoomService::everyMember() const {
    QList<Session*> out;
    for (const auto& r : m_rooms)
        for (const RoomMember& m : r->members)
            if (!m.session->closing && !out.contains(m.session)) out.append(m.session);
    return out;
}

// Room restrictions are cleared before effectiveFlags is read, so the flags sent reflect the new
// service-wide ones. Every room the user is in tells the user and his audience, once each; when he
// is in no room, only he is told, with his account flags as they stand.
void RoomService::announceServiceFlags(Session& target) {
    // A service-wide word replaces what room owners set.
    for (const auto& room : m_rooms)
        room->restrictions.remove(target.account.id);
    bool told = false;
    for (const auto& room : m_rooms) {
        RoomMember* m = room->member(&target);
        if (!m) continue;
        const QByteArray held = effectiveFlags(*room, target);
        const auto restricted = [&](net::RedDot d) { return held[int(d)] == '1'; };
        if (restricted(net::RedDot::NoVoice) || restricted(net::RedDot::NotAll)) releaseFloor(*room, *m);
        if (restricted(net::RedDot::NoVideo) || restricted(net::RedDot::NotAll)) stopCam(*room, *m, true);
        QList<Session*> recipients{&target};
        for (Session* other : audienceOf(*room, *m, &target))
            if (!recipients.contains(other)) recipients.append(other);
        m_server.fanOut(recipients, makeCommand("SetRDot", {target.account.nick, held}));
        told = true;
    }
    if (!told) m_server.send(target, makeCommand("SetRDot", {target.account.nick, target.account.flags}));
}

// Names are collected first because deleteRoom changes m_rooms, which would break a loop running
// over it; members hear "CloseRoom" while the room still lists them.
void RoomService::closeRoomsOwnedBy(qint64 accountId, const QByteArray& by) {
    QList<QByteArray> owned;
    for (const auto& r : m_rooms)
        if (r->ownerId == accountId) owned << r->name;
    for (const QByteArray& name : owned) {
        Room* r = findRoom(name);
        m_server.fanOut(members(*r), makeCommand("CloseRoom", {r->name, by}));
        deleteRoom(*r);
    }
}

// The id is copied so that later steps do not depend on g. Rooms are closed in the same way as in
// closeRoomsOwnedBy, and the group row and entry go only after all of its rooms are gone.
QByteArray RoomService::deleteGroup(const QByteArray& group, const QByteArray& by) {
    RoomGroup* g = findGroup(group);
    if (!g) return noGroup;
    const qint64 id = g->id;
    QList<QByteArray> inGroup;
    for (const auto& r : m_rooms)
        if (r->groupId == id) inGroup << r->name;
    for (const QByteArray& name : inGroup) {
        Room* r = findRoom(name);
        m_server.fanOut(members(*r), makeCommand("CloseRoom", {r->name, by}));
        deleteRoom(*r);
    }
    QSqlQuery q = query(m_storage, "DELETE FROM groups WHERE id = ?");
    q.addBindValue(id);
    run(q, "delete group");
    m_groups.erase(std::find_if(m_groups.begin(), m_groups.end(), [&](const RoomGroup& x) { return x.id == id; }));
    return {};
}

// An empty room name means the group's colour; when a room is named, the group argument is
// ignored, since room names are unique across all groups.
QByteArray RoomService::setColour(qint64 colour, const QByteArray& group, const QByteArray& room) {
    if (room.isEmpty()) {
        RoomGroup* g = findGroup(group);
        if (!g) return noGroup;
        g->colour = colour;
        storeSetting(m_storage, "UPDATE groups SET colour = ? WHERE id = ?", colour, g->id, "group colour");
        return {};
    }
    Room* r = findRoom(room);
    if (!r) return noRoom;
    r->colour = colour;
    storeSetting(m_storage, "UPDATE rooms SET colour = ? WHERE id = ?", colour, r->id, "room colour");
    return {};
}

// The group is ignored: the rooms table makes names unique across groups, so the room name alone
// finds the room.
QByteArray RoomService::setGlobal(bool global, const QByteArray&, const QByteArray& room) {
    Room* r = findRoom(room);
    if (!r) return noRoom;
    r->global = global;
    storeSetting(m_storage, "UPDATE rooms SET global = ? WHERE id = ?", global ? 1 : 0, r->id, "room global");
    return {};
}

QByteArray RoomService::setNoUserRooms(bool noUserRooms, const QByteArray& group) {
    RoomGroup* g = findGroup(group);
    if (!g) return noGroup;
    g->noUserRooms = noUserRooms;
    storeSetting(m_storage, "UPDATE groups SET no_user_rooms = ? WHERE id = ?", noUserRooms ? 1 : 0, g->id,
                 "group user rooms");
    return {};
}

QByteArray RoomService::setPaintOff(bool paintOff, const QByteArray&, const QByteArray& room) {
    Room* r = findRoom(room);
    if (!r) return noRoom;
    r->paintOff = paintOff;
    storeSetting(m_storage, "UPDATE rooms SET paint_off = ? WHERE id = ?", paintOff ? 1 : 0, r->id,
                 "room painting");
    return {};
}

// The room name is stored lowercased for the later re-join check and set before "MoveRoom" goes
// out, so the client's re-join cannot arrive first. The given group is used only when the room's
// own group is not found.
QByteArray RoomService::moveUser(Session& target, const QByteArray& group, const QByteArray& room) {
    Room* r = findRoom(room);
    if (!r) return noRoom;
    const RoomGroup* g = groupOf(*r);
    // The room's own group: a global room is listed in others too, but entered through its own.
    const QByteArray groupName = g ? g->name : group;
    target.pendingMoveRoom = r->name.toLower();
    m_server.send(target, net::buildCommand(net::toClient::MoveRoom::Group(groupName),
                                            net::toClient::MoveRoom::Room(r->name)));
    return {};
}

} // namespace korvex::server
