// Who may talk in a room: the microphone holder and the queue of raised hands. Every client follows the
// announcements made here; nothing a client shows is trusted.

#include "AccountTypes.h"
#include "Rooms.h"
#include "Server.h"
#include "Session.h"
#include "Values.h"
#include "net/Clock.h"
#include "net/Protocol.h"

namespace korvex::server {

using net::ParsedCommand;
using namespace net::toServer;
namespace toClient = net::toClient;

namespace {

// Reads one position of a string of '0'/'1' characters; a position past the end counts as unset,
// so a short or empty string sets nothing.
bool flagSet(const QByteArray& flags, net::RedDot position) {
    return int(position) < flags.size() && flags[int(position)] == '1';
}

// Voice is allowed only while neither the NoVoice nor the NotAll position is '1'. Callers pass the
// room-adjusted flags from effectiveFlags, not the account's own flags.
bool mayUseVoice(const QByteArray& flags) {
    return !flagSet(flags, net::RedDot::NoVoice) && !flagSet(flags, net::RedDot::NotAll);
}

} // namespace

// Returns false for a name not in the table, so the caller can try its other handlers. True means
// only that the command was dispatched; the handler may still have refused it.
bool RoomService::handleFloorControl(Session& s, const ParsedCommand& cmd) {
    using H = void (RoomService::*)(Session&, const ParsedCommand&);
    // Built once, on the first call. Its keys must stay the same seven names that
    // floorControlCommandNames lists.
    static const QHash<QByteArray, H> handlers = {
        {"SetMic", &RoomService::onSetMic},
        {"MicON", &RoomService::onMicOn},
        {"DelMic", &RoomService::onDelMic},
        {"SetHand", &RoomService::onSetHand},
        {"RemoveAllHand", &RoomService::onRemoveAllHand},
        {"SetVoiceType", &RoomService::onSetVoiceType},
        {"SetCodec", &RoomService::onSetCodec},
    };
    const auto it = handlers.constFind(cmd.name);
    if (it == handlers.constEnd()) return false;
    (this->*it.value())(s, cmd);
    return true;
}

// Must list the same names as the table in handleFloorControl, or a command would be routed here
// and then ignored.
QList<QByteArray> RoomService::floorControlCommandNames() {
    return {"SetMic", "MicON", "DelMic", "SetHand", "RemoveAllHand", "SetVoiceType", "SetCodec"};
}

// Returns the first member whose mic is set. The grant path clears the old holder before it sets
// the new one, so only one member holds it.
RoomMember* RoomService::micHolder(Room& r) {
    for (RoomMember& m : r.members)
        if (m.mic) return &m;
    return nullptr;
}

// The head of the queue is the raised hand with the smallest handSinceMs. The strict < keeps the
// earlier member in list order on a tie. Example: hands raised at 500 ms and 300 ms give the one
// at 300.
const RoomMember* RoomService::firstHand(const Room& r) {
    const RoomMember* first = nullptr;
    for (const RoomMember& m : r.members)
        if (m.hand && (!first || m.handSinceMs < first->handSinceMs)) first = &m;
    return first;
}

// Builds one of three announcements and fans it out to every member of the room, including the
// member it is about.
void RoomService::announceFloor(Room& r, FloorChange change, const QByteArray& nick) {
    QByteArray text;
    switch (change) {
    case FloorChange::MicTaken:
        text = net::buildCommand(toClient::SetMic::User(nick), toClient::SetMic::Room(r.name));
        break;
    case FloorChange::MicFreed:
        text = net::buildCommand(toClient::DelMic::User(nick), toClient::DelMic::Room(r.name));
        break;
    case FloorChange::HandToggled:
        text = net::buildCommand(toClient::SetHand::User(nick), toClient::SetHand::Room(r.name));
        break;
    }
    m_server.fanOut(members(r), text);
}

// Announces only what the member actually had, the mic first and then the hand. A member with
// neither causes no broadcast.
void RoomService::releaseFloor(Room& r, RoomMember& m) {
    const QByteArray nick = m.session->account.nick;
    if (m.mic) {
        m.mic = false;
        announceFloor(r, FloorChange::MicFreed, nick);
    }
    if (m.hand) {
        m.hand = false;
        // "SetHand" toggles: announced for a raised hand, it lowers it everywhere.
        announceFloor(r, FloorChange::HandToggled, nick);
    }
}

// The caller must be in the room, and the target must be a member who may use voice. A grant to
// the current holder does nothing. Giving the mic to someone else needs a moderator. A moderator
// taking it himself skips the voice-type rules; anyone else is checked against them.
void RoomService::onSetMic(Session& s, const ParsedCommand& cmd) {
    Room* r = findRoom(cmd[SetMic::Room]);
    if (!r || !r->member(&s)) return m_server.refuse(s, cmd, QStringLiteral("not in the room"));
    Session* target = memberNamed(*r, cmd[SetMic::User]);
    if (!target) return m_server.refuse(s, cmd, QStringLiteral("no such member"));
    RoomMember* wanted = r->member(target);
    if (!mayUseVoice(effectiveFlags(*r, *target)))
        return m_server.refuse(s, cmd, QStringLiteral("target may not talk"));
    RoomMember* holder = micHolder(*r);
    if (holder == wanted) return; // already his: a repeated press changes nothing
    const bool moderator = isModerator(s, *r);
    if (target != &s) {
        // "Give mic": a moderator hands it over, whoever holds it now.
        if (!moderator) return m_server.refuse(s, cmd, QStringLiteral("only moderators give the mic"));
    } else if (!moderator) {
        // Free: he may take it only while nobody holds it. AdminControlled: never by himself.
        // Automatic: only while nobody holds it, and only if he is first in the hand queue or no
        // hand is raised at all.
        switch (net::RoomVoiceType(r->voiceType)) {
        case net::RoomVoiceType::Free:
            if (holder) return m_server.refuse(s, cmd, QStringLiteral("the mic is taken"));
            break;
        case net::RoomVoiceType::AdminControlled:
            return m_server.refuse(s, cmd, QStringLiteral("only moderators give the mic"));
        case net::RoomVoiceType::Automatic: {
            const RoomMember* first = firstHand(*r);
            if (holder || (first && first != wanted))
                return m_server.refuse(s, cmd, QStringLiteral("not first in the queue"));
            break;
        }
        }
    }
    // Cleared before the new holder is set, so micHolder never finds two holders. The old holder
    // gets no MicFreed of his own; the clients learn of the change only from the MicTaken below.
    if (holder) holder->mic = false; // his packets are no longer relayed from here on
    wanted->mic = true;
    const QByteArray nick = target->account.nick;
    // A raised hand is lowered with its own toggle announcement before the grant, so the clients
    // drop him from the queue.
    if (wanted->hand) {
        wanted->hand = false;
        announceFloor(*r, FloorChange::HandToggled, nick);
    }
    announceFloor(*r, FloorChange::MicTaken, nick);
}

void RoomService::onMicOn(Session&, const ParsedCommand&) {
    // Sent with "SetMic" by the talk button; the grant itself says everything the others need.
}

// Ignored without a refusal when the caller is not in the room or the named member does not hold
// the mic. A member may always drop his own mic; taking it from anyone else needs a moderator.
void RoomService::onDelMic(Session& s, const ParsedCommand& cmd) {
    Room* r = findRoom(cmd[DelMic::Room]);
    if (!r || !r->member(&s)) return;
    Session* target = memberNamed(*r, cmd[DelMic::User]);
    RoomMember* m = target ? r->member(target) : nullptr;
    // A client sends "DelMic" whenever its sound connection drops; announced for someone who does not hold
    // the mic it would make auto-voice clients grab it while the holder talks.
    if (!m || !m->mic) return;
    if (target != &s) {
        if (!isModerator(s, *r))
            return m_server.refuse(s, cmd, QStringLiteral("only moderators remove the mic"));
        // A room's owner with an ordinary account may not take it from staff.
        if (!isStaff(s.account) && isProtected(*target))
            return m_server.refuse(s, cmd, QStringLiteral("target is staff"));
    }
    m->mic = false;
    announceFloor(*r, FloorChange::MicFreed, target->account.nick);
}

// Only for oneself. Raising a hand needs voice; lowering it is always allowed, even after voice
// was taken away.
void RoomService::onSetHand(Session& s, const ParsedCommand& cmd) {
    if (!m_server.isSelf(s, cmd[SetHand::User]))
        return m_server.refuse(s, cmd, QStringLiteral("names another user"));
    Room* r = findRoom(cmd[SetHand::Room]);
    RoomMember* m = r ? r->member(&s) : nullptr;
    if (!m) return m_server.refuse(s, cmd, QStringLiteral("not in the room"));
    if (!m->hand && !mayUseVoice(effectiveFlags(*r, s)))
        return m_server.refuse(s, cmd, QStringLiteral("may not talk"));
    m->hand = !m->hand;
    // The time is set only when the hand is raised, so a hand lowered and raised again goes to the
    // back of the queue.
    if (m->hand) m->handSinceMs = net::Clock::currentMs();
    announceFloor(*r, FloorChange::HandToggled, s.account.nick);
}

// Clears every hand with one RemoveAllHand broadcast instead of a toggle for each member.
// handSinceMs is left as it was; it is read again only after a new raise has set it.
void RoomService::onRemoveAllHand(Session& s, const ParsedCommand& cmd) {
    Room* r = findRoom(cmd[RemoveAllHand::Room]);
    if (!r || !isModerator(s, *r)) return m_server.refuse(s, cmd, QStringLiteral("not a moderator here"));
    for (RoomMember& m : r->members)
        m.hand = false;
    m_server.fanOut(members(*r), net::buildCommand(toClient::RemoveAllHand::Room(r->name)));
}

void RoomService::onSetVoiceType(Session& s, const ParsedCommand& cmd) {
    Room* r = findRoom(cmd[SetVoiceType::Room]);
    if (!r || !isModerator(s, *r)) return m_server.refuse(s, cmd, QStringLiteral("not a moderator here"));
    const QByteArray type = cmd[SetVoiceType::Type];
    // Only the exact texts "1", "2" or "3" pass; " 1" or "01" are refused. The value is stored
    // before the broadcast.
    if (type != "1" && type != "2" && type != "3")
        return m_server.refuse(s, cmd, QStringLiteral("bad voice type"));
    r->voiceType = type.toInt();
    storeVoiceType(*r);
    m_server.fanOut(members(*r), net::buildCommand(toClient::SetVoiceType::Type(type),
                                                   toClient::SetVoiceType::Room(r->name)));
}

void RoomService::onSetCodec(Session& s, const ParsedCommand& cmd) {
    // Needs an administrator account; being a moderator of the room is not enough.
    if (!isAdministrator(s.account))
        return m_server.refuse(s, cmd, QStringLiteral("not an administrator"));
    Room* r = findRoom(cmd[SetCodec::Room]);
    if (!r) return m_server.refuse(s, cmd, QStringLiteral("no such room"));
    // Only a codec every client's relay accepts: the sound listener drops packets in any other.
    const QByteArray codec = cmd[SetCodec::Codec].toUpper();
    if (!m_server.config().hasCodec(codec))
        return m_server.refuse(s, cmd, QStringLiteral("codec not offered"));
    r->codec = codec;
    storeCodec(*r);
    // The group field is sent empty for a room that has no group.
    const RoomGroup* g = groupOf(*r);
    m_server.fanOut(members(*r), net::buildCommand(toClient::SetCodec::Codec(codec),
                                                   toClient::SetCodec::Group(g ? g->name : QByteArray()),
                                                   toClient::SetCodec::Room(r->name)));
}

} // namespace korvex::server
