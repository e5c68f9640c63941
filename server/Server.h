#pragma once

#include "Admin.h"
#include "Config.h"
#include "Passwords.h"
#include "Rooms.h"
#include "Session.h"
#include "SoundRelay.h"
#include "Storage.h"
#include "Transfers.h"
#include "VideoRelay.h"
#include "Voicemail.h"

#include "net/Command.h"

#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class QTcpServer;

namespace korvex::server {

class Mailer;

// The command server: accepts connections, runs the per-connection input path (frames -> envelopes ->
// commands), keeps who is online and answers the commands. Everything runs on the thread that owns it.
class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(ServerConfig config, QObject* parent = nullptr);
    ~Server() override;

    // databasePath ":memory:" keeps everything in memory (fuzzing, some tests); voicemail audio then goes to a
    // temporary folder, else to "voicemail" beside the database.
    void openStorage(const QString& databasePath);
    Storage& store() { return m_storage; }
    RoomService& rooms() { return *m_rooms; }
    AdminService& admin() { return *m_admin; }
    TransferRelay& transfers() { return *m_transfers; }
    VoicemailService& voicemail() { return *m_voicemail; }
    // Replaces the password hasher (a test puts in one that waits until it is let go).
    void setPasswordHasher(std::shared_ptr<const PasswordHasher> hasher) { m_hasher = std::move(hasher); }
    const ServerConfig& config() const { return m_config; }

    // Creates the demo accounts, contacts and bulletin when the database has no account yet.
    void seedDemo();

    bool listen(QString* error);
    quint16 commandPort() const;
    // The sound port's relay; listening starts with listen(), on the configured port (0: any free port).
    SoundRelay& sound() { return *m_sound; }
    quint16 soundPort() const { return m_sound->port(); }
    // The video port's relay, listening from listen() on like the sound port.
    VideoRelay& video() { return *m_video; }
    quint16 videoPort() const { return m_video->port(); }

    // The input path without sockets: attach a peer, feed it bytes, tell when it is gone.
    quint64 attachPeer(std::unique_ptr<Peer> peer);
    void input(quint64 sessionId, const QByteArray& bytes);
    void peerGone(quint64 sessionId);

    // Idle probing and timeouts; a timer calls it, tests call it after moving the clock.
    void checkIdle();
    // Destroys sessions whose connection has ended.
    void reapClosed();

    int onlineCount() const { return int(m_online.size()); }
    int sessionCount() const { return int(m_sessions.size()); }

    // Server-side tools: an information box for one user, or a message that ends his program.
    bool sendTechMsg(const QByteArray& nick, const QByteArray& text);
    bool closeUser(const QByteArray& nick, const QByteArray& text);

    // How long the idle check waits between rounds (the decisions themselves read the injectable clock).
    static constexpr int kIdleCheckIntervalMs = 5000;

private:
    friend class AdminService;
    friend class RoomService;
    friend class TransferRelay;
    friend class VoicemailService;
    using Handler = void (Server::*)(Session&, const net::ParsedCommand&);
    struct Route {
        Handler handler;
        bool needsLogon;
    };

    void registerRoutes();
    void onNewConnection();
    void handleFrame(Session& s, const QByteArray& body);
    void dispatch(Session& s, const net::ParsedCommand& cmd);
    void runCommands(Session& s, const QByteArray& text, int budget);

    // Password hashing off the event-loop thread. work runs on the hashing pool while s's input waits; then
    // done runs on this thread with the session, or with nullptr when it closed meanwhile (error: what work
    // threw, empty when it returned), and the waiting input goes on. With no hashing threads both run at
    // once.
    void offThread(Session& s, std::function<void()> work,
                   std::function<void(Session*, const QString& error)> done);
    void resumeInput(Session& s);
    void finishLogin(Session& s, const net::ParsedCommand& cmd, qint64 accountId,
                     const QByteArray& checkedHash);
    void finishSetInfo(Session& s, const net::ParsedCommand& cmd, qint64 targetId, bool keepPassword,
                       const QByteArray& newHash);
    // A finished check of a logon from address: counts a failure and lets waiting logons of that address go
    // on.
    void logonChecked(const QByteArray& address, bool failed);
    void closeSession(Session& s, const QString& reason, bool abort = false, bool announce = true);
    void scheduleReap();
    Session* findSession(quint64 id);
    Session* onlineSession(const QByteArray& nick);

    // Output. send: one command; sendBatch: several commands in one envelope; fanOut: one command to many,
    // enciphered once and the same frame written to every recipient.
    void send(Session& s, const QByteArray& text);
    void sendBatch(Session& s, const QList<QByteArray>& texts);
    void fanOut(const QList<Session*>& recipients, const QByteArray& text);
    void writeFrame(Session& s, const QByteArray& frame);
    void refuse(Session& s, const net::ParsedCommand& cmd, const QString& why, const QByteArray& techMsg = {});
    bool isSelf(const Session& s, const QByteArray& claimedNick) const;

    // Presence.
    QList<QByteArray> presenceFields(const Account& a) const;
    QByteArray onLineText(const Account& a) const;
    QByteArray clOnLineText(const Account& a, bool alert) const;
    // Online users told of s's presence: those who list him as a contact, and staff who do not.
    void presenceWatchers(const Session& s, QList<Session*>& contacts, QList<Session*>& staff) const;
    void announceLogon(Session& s);
    void announceLogoff(Session& s);

    // Handlers, one per command name, grouped by area in the Handlers*.cpp files.
    void onGetVersion(Session& s, const net::ParsedCommand& cmd);
    void onPing(Session& s, const net::ParsedCommand& cmd);
    void onNewUser(Session& s, const net::ParsedCommand& cmd);
    void onLogin(Session& s, const net::ParsedCommand& cmd);
    void onGetInfo(Session& s, const net::ParsedCommand& cmd);
    void onSetInfo(Session& s, const net::ParsedCommand& cmd);
    void onInviteAFriend(Session& s, const net::ParsedCommand& cmd);
    void onGetAllOnLine(Session& s, const net::ParsedCommand& cmd);
    void onGetCList(Session& s, const net::ParsedCommand& cmd);
    void onAddCList(Session& s, const net::ParsedCommand& cmd);
    void onDelCList(Session& s, const net::ParsedCommand& cmd);
    void onGetBInfo(Session& s, const net::ParsedCommand& cmd);
    void onGetBList(Session& s, const net::ParsedCommand& cmd);
    void onSetBList(Session& s, const net::ParsedCommand& cmd);
    void onPrivMsg(Session& s, const net::ParsedCommand& cmd);
    void onRRPrivMsg(Session& s, const net::ParsedCommand& cmd);
    void onTyping(Session& s, const net::ParsedCommand& cmd);
    void onFind(Session& s, const net::ParsedCommand& cmd);
    // The administrator's console (HandlersAdmin.cpp), with the console forms of room commands.
    void onAdminCommand(Session& s, const net::ParsedCommand& cmd);
    // Every room command goes to the room service (HandlersRooms.cpp).
    void onRoomCommand(Session& s, const net::ParsedCommand& cmd);
    // File transfers go to the transfer relay (Transfers.cpp), those to or from "(voicemail)" to the voicemail
    // store (Voicemail.cpp).
    void onTransferCommand(Session& s, const net::ParsedCommand& cmd) {
        if (VoicemailService::isTransfer(cmd))
            m_voicemail->handleTransfer(s, cmd);
        else
            m_transfers->handle(s, cmd);
    }
    void onVoicemailCommand(Session& s, const net::ParsedCommand& cmd) { m_voicemail->handle(s, cmd); }

    // Whether sender may reach recipient privately (block list and "only contacts may write").
    QString privateRefusal(const Session& sender, const Session& recipient) const;

    ServerConfig m_config;
    Storage m_storage;
    std::shared_ptr<const PasswordHasher> m_hasher;
    std::unique_ptr<Mailer> m_mailer;
    std::unique_ptr<RoomService> m_rooms;
    std::unique_ptr<AdminService> m_admin;
    std::unique_ptr<SoundRelay> m_sound;
    std::unique_ptr<TransferRelay> m_transfers;
    std::unique_ptr<VoicemailService> m_voicemail;
    std::unique_ptr<VideoRelay> m_video;
    QTcpServer* m_listener = nullptr;
    QTimer m_idleTimer;
    QHash<QByteArray, Route> m_routes;
    std::map<quint64, std::unique_ptr<Session>> m_sessions;
    QHash<QByteArray, Session*> m_online; // by lower-case nickname
    // Checks under way count against the limit as if they failed, so that parallel connections from one
    // address cannot try more passwords per window than a single one; logons beyond that wait in `waiting`.
    struct FailedLogons {
        int count = 0;
        qint64 windowStartMs = 0;
        int checking = 0;
        QList<quint64> waiting; // session ids
    };
    QHash<QByteArray, FailedLogons> m_failedLogons; // by remote address
    quint64 m_nextSessionId = 1;
    bool m_reapScheduled = false;
    QThreadPool m_hashPool; // last member: destroyed (and waited for) first
};

} // namespace korvex::server
