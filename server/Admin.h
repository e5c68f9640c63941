#pragma once

#include "AdminStore.h"
#include "AuditLog.h"
#include "BlackList.h"

#include "net/Command.h"

#include <QByteArray>
#include <QHash>
#include <QList>

namespace korvex::server {

class Server;
class Storage;
class RoomService;
struct Session;

// The administrator's console on the server: every command is carried out only for a session whose account
// is an administrator at the moment it arrives; anyone else gets a "TechMsg" and nothing changes. Each
// command, carried out or refused, leaves a row in the audit trail.
class AdminService {
public:
    AdminService(Server& server, Storage& storage, RoomService& rooms);

    // Commands only the console sends.
    static QList<QByteArray> commandNames();
    // Console forms of commands that rooms use too: "KikUser" and "SetRDot" without a room, "SysMsg" to
    // everyone, the advertisement of "SetRoomBanner", "SetCodec".
    bool isConsoleForm(const net::ParsedCommand& cmd) const;

    void handle(Session& s, const net::ParsedCommand& cmd);

    // A user who matches a ban in force is told and his session ends (after a ban is added or extended).
    void closeBanned();

    BlackList& blackList() { return m_blackList; }
    AuditLog& audit() { return m_audit; }

private:
    struct Outcome {
        Outcome() = default;
        Outcome(QByteArray why, QByteArray about = {}, QByteArray what = {})
            : refusal(std::move(why)), target(std::move(about)), detail(std::move(what)) {}
        QByteArray refusal;
        QByteArray target;
        QByteArray detail;
    };
    using Handler = Outcome (AdminService::*)(Session&, const net::ParsedCommand&);
    static const QHash<QByteArray, Handler>& handlers();

    // Each handler answers with the refusal text for the administrator, empty when done; target and detail
    // go into the audit row.
    Outcome getOnLineCount(Session& s, const net::ParsedCommand& cmd);
    Outcome getAInfo(Session& s, const net::ParsedCommand& cmd);
    Outcome delUser(Session& s, const net::ParsedCommand& cmd);
    Outcome kikUser(Session& s, const net::ParsedCommand& cmd);
    Outcome closeUser(Session& s, const net::ParsedCommand& cmd);
    Outcome setRDot(Session& s, const net::ParsedCommand& cmd);
    Outcome setUserType(Session& s, const net::ParsedCommand& cmd);
    Outcome setUColor(Session& s, const net::ParsedCommand& cmd);
    Outcome moveUser(Session& s, const net::ParsedCommand& cmd);
    Outcome sysMsg(Session& s, const net::ParsedCommand& cmd);
    Outcome delGroup(Session& s, const net::ParsedCommand& cmd);
    Outcome setRoomColor(Session& s, const net::ParsedCommand& cmd);
    Outcome setRoomGlobal(Session& s, const net::ParsedCommand& cmd);
    Outcome setGroupRoom(Session& s, const net::ParsedCommand& cmd);
    Outcome setRoomPaint(Session& s, const net::ParsedCommand& cmd);
    Outcome setAdvertisement(Session& s, const net::ParsedCommand& cmd);
    Outcome getBlack(Session& s, const net::ParsedCommand& cmd);
    Outcome addBlack(Session& s, const net::ParsedCommand& cmd);
    Outcome editBlack(Session& s, const net::ParsedCommand& cmd);
    Outcome delBlack(Session& s, const net::ParsedCommand& cmd);
    Outcome getInfoList(Session& s, const net::ParsedCommand& cmd);
    Outcome addInfoList(Session& s, const net::ParsedCommand& cmd);
    Outcome delInfoList(Session& s, const net::ParsedCommand& cmd);
    // Room commands in their console form go to the room service's own handlers once the gate let them in.
    Outcome roomCommand(Session& s, const net::ParsedCommand& cmd);

    // Ends the user's session with text shown by his client ("CloseUser"); false when he is not online.
    bool closeWithText(const QByteArray& nick, const QByteArray& text);

    Server& m_server;
    Storage& m_storage;
    RoomService& m_rooms;
    BlackList m_blackList;
    AuditLog m_audit;
    AdminStore m_store;
};

} // namespace korvex::server
