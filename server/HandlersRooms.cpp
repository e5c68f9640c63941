/*
 * Implements the room directory, membership, room chat and moderation for RoomService, plus the
 * server hook that routes room commands to it. RoomService::handle offers each command first to
 * floor-control and cam handling, then to a table of handlers keyed by command name. m_rooms owns
 * each Room through a unique pointer, and members refer to sessions by pointer. Removing the last
 * member of a non-permanent room deletes the room, so callers that remove members collect room
 * names first and look each room up again. A member's effective restrictions combine the account's
 * service-wide flags with the room's own flags for that account.
 */
#include "AccountTypes.h"
#include "Log.h"
#include "Rooms.h"
#include "Server.h"
#include "Session.h"
#include "Values.h"
#include "net/Clock.h"
#include "net/Protocol.h"

namespace korvex::server {

using net::makeCommand;
using net::ParsedCommand;
using namespace net::toServer;
namespace toClient = net::toClient;

namespace {

QByteArray flag(bool b) {
    return b ? "1" : "0";
}

const QByteArray noTextNotice = "You may not send text in this room: your line was not sent.";

// Restriction flags are exactly four characters, each '0' or '1'. onSetRDot refuses anything else.
bool validFlags(const QByteArray& f) {
    if (f.size() != 4) return false;
    for (char c : f)
        if (c != '0' && c != '1') return false;
    return true;
}

// Names users type for rooms: what is wrong with the name, empty when it is usable. A name shows in
// captions, lists and the HTML of room lines alike, so markup characters are kept out of it.
QByteArray roomNameProblem(const QByteArray& name) {
    // The checks run in this order, so an all-blank name is reported as empty, not as having
    // blanks at its ends.
    if (name.trimmed().isEmpty()) return "The room name is empty.";
    if (name.size() > 32) return "A room name has at most 32 characters.";
    if (name != name.trimmed()) return "A room name may not begin or end with a blank.";
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == char(0x9A) || c == char(0x9C))
            return "A room name may not contain control characters.";
        if (c == '<' || c == '>' || c == '&' || c == '"')
            return "A room name may not contain the characters < > & \".";
    }
    return {};
}

} // namespace

void RoomService::handle(Session& s, const ParsedCommand& cmd) {
    using H = void (RoomService::*)(Session&, const ParsedCommand&);
    // The table is built once. A command that is neither in it nor taken by floor-control or cam
    // handling is ignored without a reply. ShowBanner and ClickBanner share one handler.
    static const QHash<QByteArray, H> handlers = {
        {"GetGroups", &RoomService::onGetGroups}, {"GetRooms", &RoomService::onGetRooms},
        {"NewRoom", &RoomService::onNewRoom},     {"SetRoomBanner", &RoomService::onSetRoomBanner},
        {"JoinRoom", &RoomService::onJoinRoom},   {"GetChatUsers", &RoomService::onGetChatUsers},
        {"ChatMsg", &RoomService::onChatMsg},     {"ExitRoom", &RoomService::onExitRoom},
        {"Invite", &RoomService::onInvite},       {"KikUser", &RoomService::onKikUser},
        {"SetRDot", &RoomService::onSetRDot},     {"ClearChat", &RoomService::onClearChat},
        {"DelRoom", &RoomService::onDelRoom},     {"SysMsg", &RoomService::onSysMsg},
        {"GetBanner", &RoomService::onGetBanner}, {"ShowBanner", &RoomService::onBannerSeen},
        {"ClickBanner", &RoomService::onBannerSeen},
    };
    if (handleFloorControl(s, cmd) || handleCams(s, cmd)) return;
    if (const auto it = handlers.constFind(cmd.name); it != handlers.constEnd()) (this->*it.value())(s, cmd);
}

bool RoomService::isModerator(const Session& s, const Room& r) const {
    // An ownerId of 0 never counts as ownership, so in such a room only staff moderate.
    return isStaff(s.account) || (r.ownerId != 0 && r.ownerId == s.account.id);
}

QByteArray RoomService::effectiveFlags(const Room& r, const Session& s) {
    // Each position is '1' if either the account or this room restricts it. Example: account
    // "0100" and room "1000" give "1100". The length comes from the account flags, and room
    // positions beyond it are ignored.
    QByteArray flags = cleanRestrictionFlags(s.account.flags);
    const QByteArray own = r.restrictions.value(s.account.id);
    for (qsizetype i = 0; i < flags.size() && i < own.size(); ++i)
        if (own[i] == '1') flags[i] = '1';
    return flags;
}

// Protected sessions, meaning staff, cannot be kicked or restricted, and they see invisible
// members.
bool RoomService::isProtected(const Session& target) {
    return isStaff(target.account);
}

// The last field is "1" for the listing in onGetChatUsers and "0" for the arrival announcement in
// onJoinRoom.
QByteArray RoomService::chatOnLine(const Room& r, const RoomMember& m, bool noAnnounce) const {
    const Account& a = m.session->account;
    return net::buildCommand(
        toClient::ChatOnLine::User(a.nick), toClient::ChatOnLine::Room(r.name),
        toClient::ChatOnLine::Owner(flag(m.owner)),
        toClient::ChatOnLine::UserType(QByteArray::number(a.type)),
        toClient::ChatOnLine::Flags(effectiveFlags(r, *m.session)), toClient::ChatOnLine::Hand(flag(m.hand)),
        toClient::ChatOnLine::Mic(flag(m.mic)), toClient::ChatOnLine::Colour(QByteArray::number(a.colour)),
        toClient::ChatOnLine::Invisible(flag(m.invisible)), toClient::ChatOnLine::Quiet(flag(noAnnounce)));
}

// Skips the excluded session and any session that is closing, so fan-outs do not target
// connections being torn down.
QList<Session*> RoomService::members(const Room& r, const Session* except) const {
    QList<Session*> list;
    list.reserve(qsizetype(r.members.size()));
    for (const RoomMember& m : r.members)
        if (m.session != except && !m.session->closing) list.append(m.session);
    return list;
}

// An invisible member is seen only by himself and by staff. Everyone else is left out of his
// announcements.
QList<Session*> RoomService::audienceOf(const Room& r, const RoomMember& m, const Session* except) const {
    if (!m.invisible) return members(r, except);
    QList<Session*> list;
    for (const RoomMember& other : r.members)
        if (other.session != except && !other.session->closing &&
            (other.session == m.session || isProtected(*other.session)))
            list.append(other.session);
    return list;
}

// Matches by nickKey and returns the first member found.
Session* RoomService::memberNamed(Room& r, const QByteArray& nick) {
    for (RoomMember& m : r.members)
        if (m.session->nickKey == nickKey(nick)) return m.session;
    return nullptr;
}

// The order matters: release the floor, stop the cam, drop him as a viewer, erase him, then
// announce. The room may be deleted at the end, so callers must not use r after this returns.
void RoomService::removeMember(Room& r, Session& s, bool tellOthers) {
    auto it = std::find_if(r.members.begin(), r.members.end(),
                           [&](const RoomMember& m) { return m.session == &s; });
    if (it == r.members.end()) return;
    // Nobody may keep the floor of a room he left: the others are told before he is gone from the list.
    if (tellOthers) releaseFloor(r, *it);
    stopCam(r, *it, tellOthers);
    r.cams.dropViewer(s.account.id);
    // The copy is needed because erase invalidates it, while audienceOf still needs the member's
    // invisible flag.
    const RoomMember gone = *it;
    r.members.erase(it);
    if (tellOthers)
        m_server.fanOut(audienceOf(r, gone, &s), makeCommand("ChatOffLine", {s.account.nick, r.name}));
    removeRoomIfUnused(r);
}

void RoomService::removeRoomIfUnused(Room& r) {
    // A permanent room stays even when empty.
    if (r.members.empty() && !r.permanent) deleteRoom(r);
}

void RoomService::deleteRoom(Room& r) {
    eraseRoom(r);
    // r must be held in m_rooms. Erasing its unique pointer destroys the Room, so r dangles
    // afterwards.
    m_rooms.erase(std::find_if(m_rooms.begin(), m_rooms.end(), [&](const auto& p) { return p.get() == &r; }));
}

void RoomService::sessionGone(Session& s) {
    // Collected first: leaving may delete rooms.
    QList<QByteArray> names;
    // Names are collected first and each room is looked up again, because removeMember may delete
    // the room being visited.
    for (const auto& r : m_rooms)
        if (r->member(&s)) names.append(r->name);
    for (const QByteArray& name : names)
        if (Room* r = findRoom(name)) removeMember(*r, s, true);
}

// ---- directory

void RoomService::onGetGroups(Session& s, const ParsedCommand&) {
    QList<QByteArray> texts;
    for (const RoomGroup& g : m_groups) {
        // Counts only rooms whose own group matches. A global room is counted in its own group,
        // though onGetRooms lists it in every group.
        int rooms = 0;
        for (const auto& r : m_rooms)
            rooms += r->groupId == g.id ? 1 : 0;
        texts << net::buildCommand(toClient::RGetGroups::Group(g.name),
                                   toClient::RGetGroups::RoomCount(QByteArray::number(rooms)),
                                   toClient::RGetGroups::Colour(QByteArray::number(g.colour)),
                                   toClient::RGetGroups::NoUserRooms(flag(g.noUserRooms)));
    }
    // With no groups, no reply is sent at all.
    if (!texts.isEmpty()) m_server.sendBatch(s, texts);
}

void RoomService::onGetRooms(Session& s, const ParsedCommand& cmd) {
    QList<QByteArray> texts;
    // An unknown group yields the single "NO" answer.
    if (const RoomGroup* g = findGroup(cmd[GetRooms::Group]))
        for (const auto& r : m_rooms)
            if (r->groupId == g->id || r->global) // a global room is listed in every group
                texts << net::buildCommand(toClient::RGetRooms::Room(r->name),
                                           toClient::RGetRooms::Users(QByteArray::number(r->visibleCount())),
                                           toClient::RGetRooms::Locked(flag(!r->password.isEmpty())),
                                           toClient::RGetRooms::Status(r->status),
                                           toClient::RGetRooms::Colour(QByteArray::number(r->colour)),
                                           toClient::RGetRooms::NoPainting(flag(r->paintOff)),
                                           toClient::RGetRooms::Codec(r->codec));
    // Always an answer, so the directory switches to the (empty) room list and offers "Create".
    if (texts.isEmpty()) texts << makeCommand("RGetRooms", {"NO"});
    m_server.sendBatch(s, texts);
}

void RoomService::onNewRoom(Session& s, const ParsedCommand& cmd) {
    if (!m_server.isSelf(s, cmd[NewRoom::OwnNick]))
        return m_server.refuse(s, cmd, QStringLiteral("names another owner"));
    RoomGroup* g = findGroup(cmd[NewRoom::Group]);
    const QByteArray name = cmd[NewRoom::Room];
    const bool staff = isStaff(s.account);
    if (!g) return m_server.refuse(s, cmd, QStringLiteral("no such group"), "The group does not exist.");
    if (g->noUserRooms && !staff)
        return m_server.refuse(s, cmd, QStringLiteral("no user rooms in group"),
                               "User rooms may not be created within this group.");
    // Reason "3": the name is unusable, field 4 says why; reason "1": the name is taken; reason "2": the
    // user already owns a room (staff may own more).
    if (const QByteArray problem = roomNameProblem(name); !problem.isEmpty())
        return m_server.send(s, makeCommand("RNewRoom", {"NO", "3", name, problem}));
    if (findRoom(name)) return m_server.send(s, makeCommand("RNewRoom", {"NO", "1", name}));
    // A non-staff user who already owns a room is refused, and the reply names that room.
    if (!staff)
        for (const auto& r : m_rooms)
            if (r->ownerId == s.account.id)
                return m_server.send(s, makeCommand("RNewRoom", {"NO", "2", r->name}));
    auto room = std::make_unique<Room>();
    room->groupId = g->id;
    room->name = name;
    // Password and admin code are cut to 32 bytes. "Permanent" is honoured only for
    // administrators.
    room->password = cmd[NewRoom::Password].left(32);
    room->ownerId = s.account.id;
    room->permanent = cmd[NewRoom::Permanent] == "1" && isAdministrator(s.account);
    room->adminCode = cmd[NewRoom::AdminCode].left(32);
    // The room is stored while its unique pointer still owns it. The creator is not joined to the
    // room.
    storeRoom(*room);
    m_rooms.push_back(std::move(room));
    m_server.send(s, makeCommand("RNewRoom", {"OK", name}));
}

// ---- membership

void RoomService::onJoinRoom(Session& s, const ParsedCommand& cmd) {
    if (!m_server.isSelf(s, cmd[JoinRoom::OwnNick]))
        return m_server.refuse(s, cmd, QStringLiteral("names another user"));
    Room* r = findRoom(cmd[JoinRoom::Room]);
    if (!r) return m_server.refuse(s, cmd, QStringLiteral("no such room"), "The room does not exist.");
    const bool staff = isStaff(s.account);
    // A matching admin code admits without the password and makes the user owner. An empty code
    // never matches.
    const bool byCode = !r->adminCode.isEmpty() && cmd[JoinRoom::AdminCode] == r->adminCode;
    // An administrator's move brings the user in without the password, once.
    const bool moved = !s.pendingMoveRoom.isEmpty() && s.pendingMoveRoom == r->name.toLower();
    s.pendingMoveRoom.clear();
    // A wrong password gets a bare "RJoinRNO", with no refusal log.
    if (!r->password.isEmpty() && cmd[JoinRoom::Password] != r->password && !byCode && !moved)
        return m_server.send(s, makeCommand("RJoinRNO"));
    if (moved) {
        // He leaves the room he was moved out of; his client may keep its window, the room does not list him.
        QList<QByteArray> others;
        // Room names are gathered before removal, since removals may delete rooms.
        for (const auto& other : m_rooms)
            if (other.get() != r && other->member(&s)) others << other->name;
        for (const QByteArray& name : others)
            if (Room* old = findRoom(name)) removeMember(*old, s, true);
        // The target room is looked up again after the removals. If it is gone, the join ends
        // without a reply.
        r = findRoom(cmd[JoinRoom::Room]);
        if (!r) return;
    }
    // Ownership is recomputed on every join from the admin code or the stored owner.
    const bool owner = byCode || (r->ownerId != 0 && r->ownerId == s.account.id);

    RoomMember* m = r->member(&s);
    if (!m) {
        // After a reconnection the old connection may still be listed: the new one takes its place silently.
        if (Session* old = memberNamed(*r, s.account.nick)) {
            RoomMember* stale = r->member(old);
            stale->session = &s;
            m = stale;
        }
    }
    // Only a brand-new entry is announced. A rejoin or takeover updates owner and invisibility
    // quietly.
    const bool announce = !m;
    if (!m) {
        r->members.push_back(RoomMember{&s});
        m = &r->members.back();
    }
    m->owner = owner;
    // Only staff can be invisible. A "1" from anyone else is ignored.
    m->invisible = cmd[JoinRoom::Invisible] == "1" && staff;
    m_server.send(
        s, net::buildCommand(toClient::RJoinRoom::Room(r->name), toClient::RJoinRoom::Owner(flag(owner)),
                             toClient::RJoinRoom::Group(groupOf(*r) ? groupOf(*r)->name : QByteArray()),
                             toClient::RJoinRoom::Codec(r->codec)));
    // The user's own restrictions as they hold in this room: one set in another room must not follow him.
    m_server.send(s, makeCommand("SetRDot", {s.account.nick, effectiveFlags(*r, s)}));
    // Visible arrivals go to everyone else in the room, invisible ones only to staff.
    if (announce) m_server.fanOut(audienceOf(*r, *m, &s), chatOnLine(*r, *m, false));
}

void RoomService::onGetChatUsers(Session& s, const ParsedCommand& cmd) {
    Room* r = findRoom(cmd[GetChatUsers::Room]);
    if (!r || !r->member(&s)) return m_server.refuse(s, cmd, QStringLiteral("not in the room"));
    // Staff see invisible members, and every user sees his own entry.
    const bool staff = isProtected(s);
    QList<QByteArray> texts;
    texts.reserve(qsizetype(r->members.size()));
    for (const RoomMember& m : r->members)
        if (!m.invisible || staff || m.session == &s) texts << chatOnLine(*r, m, true);
    // The talk button stays disabled until the client knows the room's voice type.
    texts << net::buildCommand(toClient::SetVoiceType::Type(QByteArray::number(r->voiceType)),
                               toClient::SetVoiceType::Room(r->name));
    m_server.sendBatch(s, texts);
}

void RoomService::onChatMsg(Session& s, const ParsedCommand& cmd) {
    if (!m_server.isSelf(s, cmd[ChatMsg::OwnNick]))
        return m_server.refuse(s, cmd, QStringLiteral("names another sender"));
    Room* r = findRoom(cmd[ChatMsg::Room]);
    if (!r || !r->member(&s)) return m_server.refuse(s, cmd, QStringLiteral("not in the room"));
    // The first flag position is the no-text restriction. A refused line is reported in the log
    // and on the sender's status line.
    if (effectiveFlags(*r, s).startsWith('1')) {
        m_server.refuse(s, cmd, QStringLiteral("no text"));
        // The sender's status line says why the line went nowhere.
        return m_server.send(s, makeCommand("SysMsg", {noTextNotice}));
    }
    // When a picture is attached, acceptPicture decides; false stops the line.
    if (!cmd[ChatMsg::Picture].isEmpty() && !acceptPicture(s, *r, cmd)) return;
    // The sender is included, so his own line reaches him through the room.
    m_server.fanOut(members(*r), makeCommand("ChatMsg", {r->name, s.account.nick, cmd[ChatMsg::Html],
                                                         cmd[ChatMsg::Picture]}));
}

void RoomService::onTyping(Session& s, const ParsedCommand& cmd) {
    Room* r = findRoom(cmd[Typing::Room]);
    if (!r) return;
    RoomMember* m = r->member(&s);
    // Typing notices from non-members and invisible members are dropped silently.
    if (!m || m->invisible) return;
    m_server.fanOut(members(*r, &s),
                    makeCommand("Typing", {s.account.nick, r->name, {}, cmd[Typing::Stopped]}));
}

void RoomService::onExitRoom(Session& s, const ParsedCommand& cmd) {
    if (!m_server.isSelf(s, cmd[ExitRoom::OwnNick]))
        return m_server.refuse(s, cmd, QStringLiteral("names another user"));
    // An unknown room, or one the user is not in, is ignored silently.
    if (Room* r = findRoom(cmd[ExitRoom::Room])) removeMember(*r, s, true);
}

void RoomService::onInvite(Session& s, const ParsedCommand& cmd) {
    if (!m_server.isSelf(s, cmd[Invite::OwnNick]))
        return m_server.refuse(s, cmd, QStringLiteral("names another inviter"));
    Room* r = findRoom(cmd[Invite::Room]);
    if (!r || !r->member(&s)) return m_server.refuse(s, cmd, QStringLiteral("not in the room"));
    Session* invitee = m_server.onlineSession(cmd[Invite::Invitee]);
    // An offline invitee, or an invitation to oneself, is dropped without a reply.
    if (!invitee || invitee == &s) return;
    // Invitations follow the same block and contacts-only rules as private messages.
    if (const QString why = m_server.privateRefusal(s, *invitee); !why.isEmpty())
        return m_server.refuse(s, cmd, why);
    const RoomGroup* g = groupOf(*r);
    m_server.send(*invitee, net::buildCommand(toClient::Invite::Invitee(invitee->account.nick),
                                              toClient::Invite::Inviter(s.account.nick),
                                              toClient::Invite::Group(g ? g->name : QByteArray()),
                                              toClient::Invite::Room(r->name),
                                              toClient::Invite::Locked(flag(!r->password.isEmpty()))));
}

// ---- moderation

void RoomService::onKikUser(Session& s, const ParsedCommand& cmd) {
    Room* r = findRoom(cmd[KikUser::Room]);
    if (!r || !isModerator(s, *r)) return m_server.refuse(s, cmd, QStringLiteral("not a moderator here"));
    Session* target = memberNamed(*r, cmd[KikUser::Target]);
    // A moderator cannot kick himself, a non-member or a staff member.
    if (!target || target == &s || isProtected(*target))
        return m_server.refuse(s, cmd, QStringLiteral("target may not be kicked"));
    // The name is copied because removeMember may delete r.
    const QByteArray room = r->name;
    // "CloseChat" reaches the target before removal. The "ChatOffLine" that follows skips him.
    m_server.send(*target, makeCommand("CloseChat", {room, s.account.nick, room}));
    removeMember(*r, *target, true); // may delete r
}

void RoomService::onSetRDot(Session& s, const ParsedCommand& cmd) {
    Room* r = findRoom(cmd[SetRDot::Room]);
    const QByteArray flags = cmd[SetRDot::Flags];
    if (!r || !isModerator(s, *r)) return m_server.refuse(s, cmd, QStringLiteral("not a moderator here"));
    if (!validFlags(flags)) return m_server.refuse(s, cmd, QStringLiteral("bad flags"));
    Session* target = memberNamed(*r, cmd[SetRDot::Target]);
    if (!target || isProtected(*target))
        return m_server.refuse(s, cmd, QStringLiteral("target may not be restricted"));
    // Moderators and administrators restrict service-wide (and their word replaces the room's own); a room's
    // owner restricts in his room only.
    const bool serviceWide = isProtected(s);
    if (serviceWide) {
        // Account flags are replaced outright. Every room's own entry for the target is then
        // removed, so this setting becomes the effective flags everywhere. Example: a room entry
        // "1000" and a new "0000" leave "0000".
        target->account.flags = flags;
        // Kept with the account: the next logon brings them ("RLogin" field 7).
        m_storage.updateProfile(target->account);
        for (const auto& room : m_rooms)
            room->restrictions.remove(target->account.id);
    } else {
        // This replaces only this room's entry. Account flags are still combined in
        // effectiveFlags, so an owner cannot lift a service-wide restriction.
        r->restrictions.insert(target->account.id, flags);
    }
    std::vector<Room*> affected;
    // Rooms are gathered before changes, because stopCam and releaseFloor run per room below.
    for (const auto& room : m_rooms)
        if ((serviceWide || room.get() == r) && room->member(target)) affected.push_back(room.get());
    for (Room* room : affected) {
        const QByteArray held = effectiveFlags(*room, *target);
        RoomMember* m = room->member(target);
        // No voice or nothing at all takes mic and hand away, and the room is told; restricted text or video
        // lowers a raised hand quietly, as the user's own client does.
        const auto restricted = [&](net::RedDot d) { return held[int(d)] == '1'; };
        if (restricted(net::RedDot::NoVoice) || restricted(net::RedDot::NotAll))
            releaseFloor(*room, *m);
        else if (restricted(net::RedDot::NoText) || restricted(net::RedDot::NoVideo))
            m->hand = false;
        // No video or nothing at all ends a running cam at once: his client stops it too, but the relay does
        // not wait for that.
        if (restricted(net::RedDot::NoVideo) || restricted(net::RedDot::NotAll)) stopCam(*room, *m, true);
        // Everyone who lists the user in that room learns it, and the user himself.
        QList<Session*> recipients{target};
        // The target comes first, then his audience without duplicates. For an invisible target,
        // the audience is staff only.
        for (Session* other : audienceOf(*room, *m, target))
            if (!recipients.contains(other)) recipients.append(other);
        m_server.fanOut(recipients, makeCommand("SetRDot", {target->account.nick, held}));
    }
}

void RoomService::onClearChat(Session& s, const ParsedCommand& cmd) {
    Room* r = findRoom(cmd[ClearChat::Room]);
    if (!r || !isModerator(s, *r)) return m_server.refuse(s, cmd, QStringLiteral("not a moderator here"));
    // Every member, the moderator included, is told to clear the room.
    m_server.fanOut(members(*r), makeCommand("ClearChat", {r->name}));
}

void RoomService::onDelRoom(Session& s, const ParsedCommand& cmd) {
    Room* r = findRoom(cmd[DelRoom::Room]);
    if (!r || !isModerator(s, *r)) return m_server.refuse(s, cmd, QStringLiteral("not a moderator here"));
    // Members are told before the room is deleted, because r dangles once deleteRoom returns.
    m_server.fanOut(members(*r), makeCommand("CloseRoom", {r->name, s.account.nick}));
    logLine(QStringLiteral("room %1 closed by %2")
                .arg(QString::fromLatin1(r->name), QString::fromLatin1(s.account.nick)));
    deleteRoom(*r);
}

void RoomService::onSysMsg(Session& s, const ParsedCommand& cmd) {
    // Staff announcements into a room's status line.
    Room* r = findRoom(cmd[SysMsg::Room]);
    // Only staff may send; room owners are refused.
    if (!r || !isProtected(s)) return m_server.refuse(s, cmd, QStringLiteral("not staff"));
    m_server.fanOut(members(*r), makeCommand("SysMsg", {cmd[SysMsg::Text]}));
}

} // namespace korvex::server

namespace korvex::server {

void Server::onRoomCommand(Session& s, const ParsedCommand& cmd) {
    // Console forms go to the admin handler and never reach RoomService.
    if (m_admin->isConsoleForm(cmd)) return m_admin->handle(s, cmd);
    // An administrator deleting a room (console or room window) is an administrative action: audited.
    const bool adminDelete = cmd.name == "DelRoom" && isAdministrator(s.account);
    m_rooms->handle(s, cmd);
    // Every administrator delete is recorded. The outcome is "refused" if the room name still
    // resolves afterwards and "done" if it does not.
    if (adminDelete)
        m_admin->audit().record(s.account.nick, cmd.name, cmd[DelRoom::Room], cmd[DelRoom::Group],
                                m_rooms->roomNamed(cmd[DelRoom::Room]) ? "refused" : "done");
}

} // namespace korvex::server
