// The administrator's console: users, bans, groups and rooms, announcements.
#include "Admin.h"

#include "AccountTypes.h"
#include "Log.h"
#include "Rooms.h"
#include "Server.h"
#include "Session.h"
#include "Sql.h"
#include "Values.h"

#include "net/Clock.h"
#include "net/Protocol.h"

#include <QUrl>

namespace korvex::server {

using net::makeCommand;
using net::ParsedCommand;
using namespace net::toServer;
namespace toClient = net::toClient;

namespace {

// The longest announcement the console's table holds.
constexpr int kMaxAnnouncement = 255;
// Colours are 0x00BBGGRR values.
constexpr qint64 kMaxColour = 0xFFFFFF;

const QByteArray kNoUserName = "Please enter User name";
const QByteArray kBadDate = "The date is not valid: it is sent as yyyymmdd.";

// Names shown in messages are cut to 32 bytes and passed through safeField.
QByteArray quoted(const QByteArray& name) { return safeField(name.left(32)); }
QByteArray unknownUser(const QByteArray& name) { return "There is no user " + quoted(name) + "."; }
QByteArray notOnline(const QByteArray& name) { return quoted(name) + " is not online."; }

// A console date: "yyyymmdd", or empty for none. nullopt when it is neither.
std::optional<QDate> consoleDate(const QByteArray& text) {
    // Empty text gives an invalid QDate, standing for no date. Text that parseYyyymmdd rejects
    // gives nullopt, which callers answer with kBadDate.
    if (text.isEmpty()) return QDate();
    const QDate d = parseYyyymmdd(text);
    if (!d.isValid()) return std::nullopt;
    return d;
}

std::optional<qint64> colourValue(const QByteArray& text) {
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    // The text must parse as an integer from 0 to 0xFFFFFF and be at most 9 bytes long. Example:
    // "16777215" passes; "16777216" and "-1" are refused.
    if (!ok || v < 0 || v > kMaxColour || text.size() > 9) return std::nullopt;
    return v;
}

// Only the exact texts "1" and "0"; anything else, including " 1", gives nullopt.
std::optional<bool> onOff(const QByteArray& text) {
    if (text == "1") return true;
    if (text == "0") return false;
    return std::nullopt;
}

// Exactly four characters, each '0' or '1'; setRDot stores the string as given.
bool validFlags(const QByteArray& f) {
    return f.size() == 4 && std::all_of(f.begin(), f.end(), [](char c) { return c == '0' || c == '1'; });
}

// Who or what a command is about, for the audit row of a refused command.
QByteArray targetOf(const ParsedCommand& cmd) {
    // The field is chosen per command: field 3 for MoveUser; field 3, or field 2 when field 3 is
    // empty, for the four room-setting commands; field 2 for SetGroupRoom; nothing for the reads;
    // field 1 otherwise.
    if (cmd.name == "MoveUser") return cmd.field(3);
    if (cmd.name == "SetRoomColor" || cmd.name == "SetRoomGlobal" || cmd.name == "SetRoomPaint" ||
        cmd.name == "SetCodec")
        return cmd.field(3).isEmpty() ? cmd.field(2) : cmd.field(3);
    if (cmd.name == "SetGroupRoom") return cmd.field(2);
    if (cmd.name == "SysMsg" || cmd.name == "GetOnLineCount" || cmd.name == "GetBlack" ||
        cmd.name == "GetInfoList")
        return {};
    return cmd.field(1);
}

} // namespace

const QHash<QByteArray, AdminService::Handler>& AdminService::handlers() {
    // Built once and holds 24 names. SetCodec goes to roomCommand and SetRoomBanner to
    // setAdvertisement.
    static const QHash<QByteArray, Handler> table = {
        {"GetOnLineCount", &AdminService::getOnLineCount},
        {"GetAInfo", &AdminService::getAInfo},
        {"DelUser", &AdminService::delUser},
        {"KikUser", &AdminService::kikUser},
        {"CloseUser", &AdminService::closeUser},
        {"SetRDot", &AdminService::setRDot},
        {"SetUserType", &AdminService::setUserType},
        {"SetUColor", &AdminService::setUColor},
        {"MoveUser", &AdminService::moveUser},
        {"SysMsg", &AdminService::sysMsg},
        {"DelGroup", &AdminService::delGroup},
        {"SetRoomColor", &AdminService::setRoomColor},
        {"SetRoomGlobal", &AdminService::setRoomGlobal},
        {"SetGroupRoom", &AdminService::setGroupRoom},
        {"SetRoomPaint", &AdminService::setRoomPaint},
        {"SetRoomBanner", &AdminService::setAdvertisement},
        {"SetCodec", &AdminService::roomCommand},
        {"GetBlack", &AdminService::getBlack},
        {"AddBlack", &AdminService::addBlack},
        {"EditBlack", &AdminService::editBlack},
        {"DelBlack", &AdminService::delBlack},
        {"GetInfoList", &AdminService::getInfoList},
        {"AddInfoList", &AdminService::addInfoList},
        {"DelInfoList", &AdminService::delInfoList},
    };
    return table;
}

namespace {

// Reads change nothing: they are not written to the audit trail unless refused.
bool isRead(const QByteArray& name) {
    // GetAInfo is not among these names, so each profile lookup is audited with its target.
    return name == "GetOnLineCount" || name == "GetBlack" || name == "GetInfoList";
}

} // namespace

// The black list, the audit trail and the store are all built on the same storage.
AdminService::AdminService(Server& server, Storage& storage, RoomService& rooms)
    : m_server(server), m_storage(storage), m_rooms(rooms), m_blackList(storage), m_audit(storage),
      m_store(storage) {}

// The five table names missing here, KikUser, SetRDot, SysMsg, SetRoomBanner and SetCodec, are
// exactly the ones isConsoleForm tests.
QList<QByteArray> AdminService::commandNames() {
    return {"GetOnLineCount", "GetAInfo",     "DelUser",     "CloseUser",   "SetUserType", "SetUColor",
            "MoveUser",       "DelGroup",     "SetRoomColor", "SetRoomGlobal", "SetGroupRoom", "SetRoomPaint",
            "GetBlack",       "AddBlack",     "EditBlack",   "DelBlack",    "GetInfoList", "AddInfoList",
            "DelInfoList"};
}

// KikUser and SetRDot take the console form when their room field is empty, and SetRoomBanner when
// the room is "ADBANNER".
bool AdminService::isConsoleForm(const ParsedCommand& cmd) const {
    if (cmd.name == "KikUser") return cmd[KikUser::Room].isEmpty();
    if (cmd.name == "SetRDot") return cmd[SetRDot::Room].isEmpty();
    // The console's "0"/"1" stands where a room's name does; a room of that name keeps its meaning.
    if (cmd.name == "SysMsg")
        return (cmd[SysMsg::Audience] == "0" || cmd[SysMsg::Audience] == "1") &&
               !m_rooms.roomNamed(cmd[SysMsg::Audience]);
    if (cmd.name == "SetRoomBanner") return cmd[SetRoomBanner::Room] == "ADBANNER";
    // SetCodec is always the console form; any other name gives false.
    return cmd.name == "SetCodec";
}

// Unknown names are ignored without an answer. Administrator status is checked for each command,
// and a refusal goes both to the client and to the audit trail.
void AdminService::handle(Session& s, const ParsedCommand& cmd) {
    const auto it = handlers().constFind(cmd.name);
    if (it == handlers().constEnd()) return;
    const QByteArray admin = s.account.nick;
    if (!isAdministrator(s.account)) {
        // Checked now, not at logon: a type that lapsed since counts as normal.
        m_server.refuse(s, cmd, QStringLiteral("not an administrator (type %1)").arg(effectiveType(s.account)),
                        "Only an administrator may do this.");
        m_audit.record(admin, cmd.name, targetOf(cmd), {}, "refused: not an administrator");
        return;
    }
    // An empty refusal counts as done, even when the handler itself answered "NO", as getAInfo
    // does for an unknown user.
    const Outcome o = (this->*it.value())(s, cmd);
    if (!o.refusal.isEmpty()) {
        m_server.refuse(s, cmd, QString::fromLatin1(o.refusal), o.refusal);
        // The audit target is the handler's own when it gave one, and otherwise the field targetOf
        // picks.
        m_audit.record(admin, cmd.name, o.target.isEmpty() ? targetOf(cmd) : o.target, o.detail,
                       "refused: " + o.refusal);
        return;
    }
    if (!isRead(cmd.name)) m_audit.record(admin, cmd.name, o.target, o.detail, "done");
}

// Its result tells closeUser whether anyone of that name was online.
bool AdminService::closeWithText(const QByteArray& nick, const QByteArray& text) {
    return m_server.closeUser(nick, text);
}

// Sessions are collected first and closed afterwards, so m_online is not walked while sessions are
// being closed. Each one is matched on name, current address, and the MAC and PC id recorded at
// logon.
void AdminService::closeBanned() {
    const QDate today = net::Clock::currentDateTime().date();
    QList<Session*> banned;
    for (Session* online : std::as_const(m_server.m_online)) {
        // An address shared with an administrator must not lock the service's own staff out.
        if (isAdministrator(online->account)) continue;
        if (m_blackList.matches(online->account.nick, online->address, online->account.lastMac,
                                online->account.lastPcId, today))
            banned << online;
    }
    for (Session* b : banned)
        closeWithText(b->account.nick, "An administrator has banned you from this service.");
}

// ---- users

AdminService::Outcome AdminService::getOnLineCount(Session& s, const ParsedCommand&) {
    m_server.send(s, net::buildCommand(toClient::RGetOnLineCount::Count(QByteArray::number(m_server.onlineCount()))));
    return {};
}

AdminService::Outcome AdminService::getAInfo(Session& s, const ParsedCommand& cmd) {
    const QByteArray name = cmd[GetAInfo::User];
    // An empty name is not looked up.
    const std::optional<Account> a = name.isEmpty() ? std::nullopt : m_storage.findAccount(name);
    if (!a) {
        m_server.send(s, net::buildCommand(toClient::RGetAInfo::User("NO")));
        // Not a refusal: the console gets User "NO", and the audit row is "done" with detail "no
        // such user".
        return {{}, name, "no such user"};
    }
    Session* online = m_server.onlineSession(a->nick);
    // Room and group are empty for a user who is offline.
    const RoomService::Whereabouts where = online ? m_rooms.whereIs(*online) : RoomService::Whereabouts{};
    // The password is never given out: the server keeps only its hash.
    m_server.send(s, net::buildCommand(
                         toClient::RGetAInfo::User(a->nick), toClient::RGetAInfo::Country(a->country),
                         toClient::RGetAInfo::Sex(a->sex), toClient::RGetAInfo::Age(QByteArray::number(a->age)),
                         toClient::RGetAInfo::UserType(QByteArray::number(effectiveType(*a))),
                         toClient::RGetAInfo::TypeExpiry(toDdmmyyyy(a->typeExpiry)),
                         toClient::RGetAInfo::Flags(a->flags),
                         toClient::RGetAInfo::Status(online ? "OnLine" : "OffLine"),
                         toClient::RGetAInfo::Ip(a->lastIp),
                         toClient::RGetAInfo::Colour(QByteArray::number(a->colour)),
                         toClient::RGetAInfo::Password({}), toClient::RGetAInfo::Room(where.room),
                         toClient::RGetAInfo::Group(where.group), toClient::RGetAInfo::Mac(a->lastMac),
                         toClient::RGetAInfo::Email(a->email), toClient::RGetAInfo::PcId(a->lastPcId)));
    return {{}, a->nick, {}};
}

AdminService::Outcome AdminService::delUser(Session& s, const ParsedCommand& cmd) {
    const QByteArray name = cmd[DelUser::User];
    if (name.isEmpty()) return {kNoUserName};
    const std::optional<Account> a = m_storage.findAccount(name);
    if (!a) return {unknownUser(name), name};
    // Deleting one's own account is refused.
    if (a->id == s.account.id) return {"You cannot delete your own account.", a->nick};
    // The session is closed first, then the account is deleted, then the rooms he owned are closed
    // in the administrator's name.
    closeWithText(a->nick, "Your account has been deleted by an administrator.");
    m_store.deleteAccount(a->id);
    m_rooms.closeRoomsOwnedBy(a->id, s.account.nick);
    return {{}, a->nick, {}};
}

AdminService::Outcome AdminService::kikUser(Session& s, const ParsedCommand& cmd) {
    const QByteArray name = cmd[KikUser::Target];
    if (name.isEmpty()) return {kNoUserName};
    Session* target = m_server.onlineSession(name);
    if (!target) return {notOnline(name), name};
    if (target == &s) return {"You cannot kick yourself.", name};
    const QByteArray nick = target->account.nick;
    // Out of every room first, then out of the service: a bare disconnect would be undone by the client's
    // automatic re-logon, "CloseUser" ends the program.
    m_server.send(*target, net::buildCommand(toClient::CloseChat::Room("ALL"),
                                             toClient::CloseChat::Moderator(s.account.nick),
                                             toClient::CloseChat::ShownRoom("Korvex")));
    closeWithText(nick, "You have been kicked from the service by " + s.account.nick + ".");
    return {{}, nick, {}};
}

// Closes with the given text or a default one; a false result from closeWithText means nobody of
// that name was online. The detail keeps the first 80 bytes.
AdminService::Outcome AdminService::closeUser(Session&, const ParsedCommand& cmd) {
    const QByteArray name = cmd[CloseUser::Target];
    if (name.isEmpty()) return {kNoUserName};
    const QByteArray text = cmd[CloseUser::Text].isEmpty()
                                ? QByteArray("Your session was closed by an administrator.")
                                : cmd[CloseUser::Text];
    if (!closeWithText(name, text)) return {notOnline(name), name};
    return {{}, name, text.left(80)};
}

AdminService::Outcome AdminService::setRDot(Session&, const ParsedCommand& cmd) {
    const QByteArray name = cmd[SetRDot::Target];
    const QByteArray flags = cmd[SetRDot::Flags];
    if (name.isEmpty()) return {kNoUserName};
    if (!validFlags(flags)) return {"The restriction flags are four characters 0 or 1.", name};
    const std::optional<Account> a = m_storage.findAccount(name);
    if (!a) return {unknownUser(name), name};
    // Stored first. The online user's copy then takes the flags, and the room service announces
    // them.
    m_store.setFlags(a->id, flags);
    if (Session* online = m_server.onlineSession(a->nick)) {
        online->account.flags = flags;
        m_rooms.announceServiceFlags(*online);
    }
    return {{}, a->nick, flags};
}

AdminService::Outcome AdminService::setUserType(Session&, const ParsedCommand& cmd) {
    const QByteArray name = cmd[SetUserType::User];
    const QByteArray type = cmd[SetUserType::Type];
    if (name.isEmpty()) return {kNoUserName};
    // A single character from '0' to '3'; an empty expiry means none.
    if (type.size() != 1 || type[0] < '0' || type[0] > '3') return {"The user type is 0 to 3.", name};
    const std::optional<QDate> expiry = consoleDate(cmd[SetUserType::Expiry]);
    if (!expiry) return {kBadDate, name};
    const std::optional<Account> a = m_storage.findAccount(name);
    if (!a) return {unknownUser(name), name};
    m_storage.setUserType(a->id, type.toInt(), *expiry);
    // The server's own checks follow at once; the user's client learns its type at the next logon.
    if (Session* online = m_server.onlineSession(a->nick)) {
        online->account.type = type.toInt();
        online->account.typeExpiry = *expiry;
    }
    // Detail: the type, a space, and the expiry as toYyyymmdd writes it.
    return {{}, a->nick, type + ' ' + toYyyymmdd(*expiry)};
}

AdminService::Outcome AdminService::setUColor(Session&, const ParsedCommand& cmd) {
    const QByteArray name = cmd[SetUColor::User];
    if (name.isEmpty()) return {kNoUserName};
    const std::optional<qint64> colour = colourValue(cmd[SetUColor::Colour]);
    if (!colour) return {"The colour is not valid.", name};
    const std::optional<Account> a = m_storage.findAccount(name);
    if (!a) return {unknownUser(name), name};
    // Stored even while the user is offline; the broadcast goes out only while he is online.
    m_store.setColour(a->id, *colour);
    if (Session* online = m_server.onlineSession(a->nick)) {
        online->account.colour = *colour;
        // Everyone online may show him: in a contact list, a room list or a message window.
        m_server.fanOut(m_server.m_online.values(),
                        net::buildCommand(toClient::SetUColor::User(a->nick),
                                          toClient::SetUColor::Colour(QByteArray::number(*colour))));
    }
    return {{}, a->nick, QByteArray::number(*colour)};
}

AdminService::Outcome AdminService::moveUser(Session&, const ParsedCommand& cmd) {
    const QByteArray name = cmd[MoveUser::User];
    if (name.isEmpty()) return {kNoUserName};
    Session* target = m_server.onlineSession(name);
    if (!target) return {notOnline(name), name};
    // The room service returns an empty text on success, or the refusal to show. The audit detail
    // is "group/room".
    if (const QByteArray why = m_rooms.moveUser(*target, cmd[MoveUser::Group], cmd[MoveUser::Room]);
        !why.isEmpty())
        return {why, target->account.nick};
    return {{}, target->account.nick, cmd[MoveUser::Group] + '/' + cmd[MoveUser::Room]};
}

AdminService::Outcome AdminService::sysMsg(Session&, const ParsedCommand& cmd) {
    const QByteArray text = safeField(cmd[SysMsg::Text]);
    // Text is passed through safeField, and blank text is refused. Audience "0" sends TechMsg to
    // every online session; any other audience, "1" included, sends SysMsg to every room member.
    if (text.trimmed().isEmpty()) return {"Please enter Message"};
    if (cmd[SysMsg::Audience] == "0")
        m_server.fanOut(m_server.m_online.values(), net::buildCommand(toClient::TechMsg::Text(text)));
    else
        m_server.fanOut(m_rooms.everyMember(), net::buildCommand(toClient::SysMsg::Text(text)));
    return {{}, cmd[SysMsg::Audience] == "0" ? "(everyone)" : "(every room)", text.left(80)};
}

// ---- groups and rooms

AdminService::Outcome AdminService::delGroup(Session& s, const ParsedCommand& cmd) {
    const QByteArray group = cmd[DelGroup::Group];
    // deleteGroup returns the refusal text, empty on success, and it becomes the Outcome's refusal
    // directly; the room setters below work the same way.
    return {m_rooms.deleteGroup(group, s.account.nick), group, {}};
}

AdminService::Outcome AdminService::setRoomColor(Session&, const ParsedCommand& cmd) {
    const QByteArray room = cmd[SetRoomColor::Room];
    // The audit target is the room, or the group when no room is named.
    const QByteArray target = room.isEmpty() ? cmd[SetRoomColor::Group] : room;
    const std::optional<qint64> colour = colourValue(cmd[SetRoomColor::Colour]);
    if (!colour) return {"The colour is not valid.", target};
    return {m_rooms.setColour(*colour, cmd[SetRoomColor::Group], room), target, QByteArray::number(*colour)};
}

AdminService::Outcome AdminService::setRoomGlobal(Session&, const ParsedCommand& cmd) {
    const QByteArray room = cmd[SetRoomGlobal::Room];
    const std::optional<bool> on = onOff(cmd[SetRoomGlobal::Global]);
    if (!on) return {"The flag is 1 or 0.", room};
    return {m_rooms.setGlobal(*on, cmd[SetRoomGlobal::Group], room), room, cmd[SetRoomGlobal::Global]};
}

AdminService::Outcome AdminService::setGroupRoom(Session&, const ParsedCommand& cmd) {
    const QByteArray group = cmd[SetGroupRoom::Group];
    const std::optional<bool> on = onOff(cmd[SetGroupRoom::NoUserRooms]);
    if (!on) return {"The flag is 1 or 0.", group};
    return {m_rooms.setNoUserRooms(*on, group), group, cmd[SetGroupRoom::NoUserRooms]};
}

AdminService::Outcome AdminService::setRoomPaint(Session&, const ParsedCommand& cmd) {
    const QByteArray room = cmd[SetRoomPaint::Room];
    const std::optional<bool> on = onOff(cmd[SetRoomPaint::PaintOff]);
    if (!on) return {"The flag is 1 or 0.", room};
    return {m_rooms.setPaintOff(*on, cmd[SetRoomPaint::Group], room), room, cmd[SetRoomPaint::PaintOff]};
}

AdminService::Outcome AdminService::setAdvertisement(Session& s, const ParsedCommand& cmd) {
    // The notice's own table (MariaDB) is written, checked and answered by the room service; the address is
    // kept here too only when that service took it (a web address).
    m_rooms.onAdvertBanner(s, cmd);
    const QByteArray url = net::unescapeField(cmd[SetRoomBanner::ImageUrl]).trimmed().left(250);
    const QString scheme = QUrl::fromEncoded(url).scheme().toLower();
    // Any other scheme, or none, is audited as done with detail "refused address", and no row is
    // written.
    if (scheme != "http" && scheme != "https") return {{}, "ADBANNER", "refused address"};
    // Upserts the single ADBANNER row, so a new address replaces the old one. The URL was
    // unescaped, trimmed and capped at 250 bytes.
    QSqlQuery q = sql::query(m_storage, "INSERT INTO banners (name, url) VALUES ('ADBANNER', ?) "
                                        "ON CONFLICT (name) DO UPDATE SET url = excluded.url");
    q.addBindValue(sql::text(url));
    sql::run(q, "advertisement");
    return {{}, "ADBANNER", url.left(80)};
}

AdminService::Outcome AdminService::roomCommand(Session& s, const ParsedCommand& cmd) {
    m_rooms.handle(s, cmd);
    // The audit row records field 1 as its detail.
    return {{}, targetOf(cmd), cmd.field(1)};
}

// ---- black list

AdminService::Outcome AdminService::getBlack(Session& s, const ParsedCommand&) {
    // One message per entry, all sent in one batch; nothing is sent for an empty list.
    QList<QByteArray> texts;
    for (const BlackList::Entry& e : m_blackList.entries())
        texts << net::buildCommand(toClient::RGetBlack::Name(e.name), toClient::RGetBlack::Ip(e.ip),
                                   toClient::RGetBlack::Date(toDdmmyyyy(e.expiry)), toClient::RGetBlack::Mac(e.mac),
                                   toClient::RGetBlack::PcId(e.pcId));
    if (!texts.isEmpty()) m_server.sendBatch(s, texts);
    return {};
}

AdminService::Outcome AdminService::addBlack(Session& s, const ParsedCommand& cmd) {
    // The name is trimmed and capped at 32 bytes, the address at 15 and the MAC at 50; the PC id
    // starts empty.
    const QByteArray name = cmd[AddBlack::User].trimmed().left(32);
    if (name.isEmpty()) return {kNoUserName};
    const std::optional<QDate> expiry = consoleDate(cmd[AddBlack::Expiry]);
    if (!expiry) return {kBadDate, name};
    BlackList::Entry e{name, cmd[AddBlack::Ip].trimmed().left(15), cmd[AddBlack::Mac].trimmed().left(50), {},
                       *expiry};
    // A registered user is banned under his own spelling and with the machine of his last logon, which the
    // console cannot send; a name nobody has yet is banned as given, so nobody can take it.
    if (const std::optional<Account> a = m_storage.findAccount(name)) {
        // Banning oneself is refused.
        if (a->id == s.account.id) return {"You cannot ban yourself.", a->nick};
        e.name = a->nick;
        e.pcId = a->lastPcId.left(16);
    }
    m_blackList.add(e);
    m_server.send(s, net::buildCommand(toClient::RAddBlack::Name(e.name),
                                       toClient::RAddBlack::Date(toDdmmyyyy(e.expiry)), toClient::RAddBlack::Ip(e.ip),
                                       toClient::RAddBlack::Mac(e.mac), toClient::RAddBlack::PcId(e.pcId)));
    // Anyone who now matches the list is closed at once.
    closeBanned();
    return {{}, e.name, toYyyymmdd(e.expiry) + ' ' + e.ip + ' ' + e.mac + ' ' + e.pcId};
}

AdminService::Outcome AdminService::editBlack(Session& s, const ParsedCommand& cmd) {
    const QByteArray name = cmd[EditBlack::User];
    if (name.isEmpty()) return {kNoUserName};
    const std::optional<QDate> expiry = consoleDate(cmd[EditBlack::Expiry]);
    if (!expiry) return {kBadDate, name};
    // Looked up first, so the reply and the audit row use the entry's stored spelling.
    const std::optional<BlackList::Entry> e = m_blackList.entry(name);
    if (!e || !m_blackList.setExpiry(name, *expiry)) return {quoted(name) + " is not on the black list.", name};
    m_server.send(s, net::buildCommand(toClient::REditBlack::Name(e->name),
                                       toClient::REditBlack::Date(toDdmmyyyy(*expiry))));
    // A ban that had run out may hold again.
    closeBanned();
    return {{}, e->name, toYyyymmdd(*expiry)};
}

AdminService::Outcome AdminService::delBlack(Session& s, const ParsedCommand& cmd) {
    const QByteArray name = cmd[DelBlack::User];
    if (name.isEmpty()) return {kNoUserName};
    const std::optional<BlackList::Entry> e = m_blackList.entry(name);
    // No closeBanned here, since removing a ban cannot make anyone match.
    if (!e || !m_blackList.remove(name)) return {quoted(name) + " is not on the black list.", name};
    m_server.send(s, net::buildCommand(toClient::RDelBlack::Name(e->name)));
    return {{}, e->name, {}};
}

// ---- announcements

AdminService::Outcome AdminService::getInfoList(Session& s, const ParsedCommand&) {
    QList<QByteArray> texts;
    for (const QByteArray& line : m_store.announcements())
        texts << net::buildCommand(toClient::RGetInfoList::Text(line));
    if (!texts.isEmpty()) m_server.sendBatch(s, texts);
    return {};
}

AdminService::Outcome AdminService::addInfoList(Session& s, const ParsedCommand& cmd) {
    const QByteArray text = cmd[AddInfoList::Text];
    if (text.trimmed().isEmpty()) return {"Please enter Info"};
    // Length is counted in bytes. Example: 255 bytes pass; 256 are refused.
    if (text.size() > kMaxAnnouncement)
        return {"An announcement has at most " + QByteArray::number(kMaxAnnouncement) + " characters."};
    // The store returns false for text that is already listed.
    if (!m_store.addAnnouncement(text)) return {"This announcement is listed already.", {}, text.left(80)};
    m_server.send(s, net::buildCommand(toClient::RAddInfoList::Text(text)));
    return {{}, {}, text.left(80)};
}

AdminService::Outcome AdminService::delInfoList(Session& s, const ParsedCommand& cmd) {
    const QByteArray text = cmd[DelInfoList::Text];
    // The text must match a listed announcement exactly.
    if (!m_store.removeAnnouncement(text)) return {"There is no such announcement.", {}, text.left(80)};
    m_server.send(s, net::buildCommand(toClient::RDelInfoList::Text(text)));
    return {{}, {}, text.left(80)};
}

} // namespace korvex::server

namespace korvex::server {

// Every console command goes through AdminService::handle, which checks for an administrator and
// writes the audit trail.
void Server::onAdminCommand(Session& s, const ParsedCommand& cmd) { m_admin->handle(s, cmd); }

} // namespace korvex::server
