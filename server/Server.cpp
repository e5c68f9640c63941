/*
 * Accepts command connections, gives each a Session kept by id, and takes its bytes through frames
 * and commands to the handler that the route table names, checking logon where the route asks for
 * it. A handler may pause a session's input while work runs on the hash pool; frames and commands
 * that arrive meanwhile are held and replayed by resumeInput in their order. All output passes
 * writeFrame, which cuts a client whose output queue grows past the limit. closeSession marks a
 * session closing and tells the room, transfer and voicemail services; the session object is freed
 * later by reapClosed, once its peer has finished. A timer probes quiet connections, cuts idle
 * ones, aborts closes that stall and prunes failed-logon records.
 */
#include "Server.h"

#include "Log.h"
#include "Mailer.h"
#include "Values.h"

#include "net/Clock.h"
#include "net/Envelope.h"
#include "net/Protocol.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

namespace korvex::server {

using net::makeCommand;
using net::ParsedCommand;

namespace {

// Clients batch a few commands per frame (a long list of voicemail deletions at most); far more is a flood.
constexpr int kMaxCommandsPerFrame = 512;
// A connection asked to close that still has not drained its output after this long is cut.
constexpr qint64 kCloseGraceMs = 10'000;
// Commands whose fields carry a password: their numbers, for the verbose log.
bool isPasswordField(const QByteArray& name, int field) {
    using namespace net::toServer;
    // Field numbers come from the protocol definitions, so a field that moves there stays masked
    // here; describe prints "***" in place of these fields.
    return (name == Login::Command::name && field == Login::Password.number) ||
           (name == NewUser::Command::name && field == NewUser::Password.number) ||
           (name == SetInfo::Command::name && field == SetInfo::Password.number);
}

// Prints fields up to the last non-empty one, keeping empty ones in between: with fields 1 and 3
// set, the result is "Name(a, , c)". Fields are cut to 80 characters and the name to 40, so a
// flood of long commands cannot swell the log.
QString describe(const ParsedCommand& cmd) {
    int last = 0;
    for (int i = 1; i <= net::kCommandFieldCount; ++i)
        if (!cmd.field(i).isEmpty()) last = i;
    QStringList parts;
    for (int i = 1; i <= last; ++i) {
        QByteArray f = isPasswordField(cmd.name, i) ? QByteArray("***") : cmd.field(i).left(80);
        parts << QString::fromLatin1(f);
    }
    return QString::fromLatin1(cmd.name.left(40)) + '(' + parts.join(QStringLiteral(", ")) + ')';
}

} // namespace

// AdminService, SoundRelay and VideoRelay are all handed *m_rooms, and RoomService is handed
// m_storage, so those must be built before them.
Server::Server(ServerConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)),
      m_hasher(std::make_shared<Passwords>(m_config.minimalPasswordHashing)),
      m_mailer(std::make_unique<Mailer>(m_config)), m_rooms(std::make_unique<RoomService>(*this, m_storage)),
      m_admin(std::make_unique<AdminService>(*this, m_storage, *m_rooms)),
      m_sound(std::make_unique<SoundRelay>(m_config, *m_rooms, this)),
      m_transfers(std::make_unique<TransferRelay>(*this)),
      m_voicemail(std::make_unique<VoicemailService>(*this, m_storage)),
      m_video(std::make_unique<VideoRelay>(*m_rooms, this)) {
    registerRoutes();
    // Zero or less leaves the pool at its default size; offThread then runs its work on the
    // calling thread and never uses the pool.
    if (m_config.passwordHashThreads > 0) m_hashPool.setMaxThreadCount(m_config.passwordHashThreads);
    m_idleTimer.setInterval(kIdleCheckIntervalMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &Server::checkIdle);
}

Server::~Server() {
    // Hashes still running post their answers to this object; wait for them, the answers die with it
    // unhandled.
    m_hashPool.waitForDone();
    // m_online holds raw pointers into the sessions that m_sessions owns, so it is emptied first.
    m_online.clear();
    m_sessions.clear();
}

// needsLogon (the second value) makes dispatch refuse the command before logon. The services'
// names are inserted after the fixed list, so a service name equal to an earlier entry replaces
// it, and a later service wins over an earlier one.
void Server::registerRoutes() {
    m_routes = {
        {"GetVersion", {&Server::onGetVersion, false}},
        {"p", {&Server::onPing, false}},
        {"NewUser", {&Server::onNewUser, false}},
        {"Login", {&Server::onLogin, false}},
        {"GetInfo", {&Server::onGetInfo, true}},
        {"SetInfo", {&Server::onSetInfo, true}},
        {"InviteAFriend", {&Server::onInviteAFriend, true}},
        {"GetAllOnLine", {&Server::onGetAllOnLine, true}},
        {"GetCList", {&Server::onGetCList, true}},
        {"AddCList", {&Server::onAddCList, true}},
        {"DelCList", {&Server::onDelCList, true}},
        {"GetBInfo", {&Server::onGetBInfo, true}},
        {"GetBList", {&Server::onGetBList, true}},
        {"SetBList", {&Server::onSetBList, true}},
        {"PrivMsg", {&Server::onPrivMsg, true}},
        {"RRPrivMsg", {&Server::onRRPrivMsg, true}},
        {"Typing", {&Server::onTyping, true}},
        {"Find", {&Server::onFind, true}},
    };
    for (const QByteArray& name : AdminService::commandNames())
        m_routes.insert(name, {&Server::onAdminCommand, true});
    for (const QByteArray& name : RoomService::commandNames())
        m_routes.insert(name, {&Server::onRoomCommand, true});
    for (const QByteArray& name : TransferRelay::commandNames())
        m_routes.insert(name, {&Server::onTransferCommand, true});
    for (const QByteArray& name : VoicemailService::commandNames())
        m_routes.insert(name, {&Server::onVoicemailCommand, true});
}

// RoomService::load needs the open database, so it must come straight after open. Voicemail audio
// lives in a "voicemail" folder beside the database file; an in-memory database gets an empty
// path.
void Server::openStorage(const QString& databasePath) {
    m_storage.open(databasePath);
    m_rooms->load();
    m_voicemail->open(databasePath == QLatin1String(":memory:")
                          ? QString()
                          : QFileInfo(databasePath).absoluteDir().filePath(QStringLiteral("voicemail")));
}

// Rooms are always offered to seedDemo, which decides on its own whether groups exist; accounts,
// contacts and bulletins are only created when the database holds no account at all.
void Server::seedDemo() {
    m_rooms->seedDemo();
    if (m_storage.accountCount() > 0) return;
    struct Demo {
        const char* nick;
        int type;
        const char* fullName;
        const char* sex;
        int age;
    };
    const Demo demo[] = {{"alice", 0, "Alice Archer", "F", 29}, {"bobby", 0, "Bob Baker", "M", 34},
                         {"carol", 0, "Carol Cooper", "F", 41}, {"moderator", 2, "Morgan Moderator", "", 0},
                         {"admin", 3, "Ada Administrator", "", 0}};
    QHash<QByteArray, qint64> ids;
    for (const Demo& d : demo) {
        Account a;
        a.nick = d.nick;
        a.passwordHash = m_hasher->hash("secret1");
        a.type = d.type;
        a.sex = d.sex;
        a.age = d.age;
        a.fullName = d.fullName;
        a.email = a.nick + '@' + m_config.mailDomain;
        // ids maps each demo nick to its new row so that the contact pairs below can be stored by
        // id.
        ids[a.nick] = m_storage.createAccount(a);
    }
    const std::pair<const char*, const char*> contacts[] = {
        {"alice", "bobby"}, {"alice", "carol"}, {"bobby", "alice"}, {"carol", "alice"}, {"moderator", "admin"}, {"admin", "moderator"}};
    for (const auto& [owner, contact] : contacts) m_storage.addContact(ids[owner], ids[contact]);
    m_storage.addBulletin("Welcome to the Korvex demo server.");
    m_storage.addBulletin("Demo accounts: alice, bobby, carol, moderator, admin (password secret1).");
    m_storage.addBulletin("Be kind to each other.");
    logLine(QStringLiteral("demo data created"));
}

// The command listener, the sound relay and the video relay all bind the same address. The idle
// timer and the newConnection handler start only once all three listen, so a failed start neither
// accepts clients nor runs checks.
bool Server::listen(QString* error) {
    m_listener = new QTcpServer(this);
    m_listener->setListenBacklogSize(1024); // a burst of reconnecting clients after a network hiccup
    QHostAddress address;
    if (!address.setAddress(m_config.listenAddress)) {
        if (error) *error = QStringLiteral("invalid listen address %1").arg(m_config.listenAddress);
        return false;
    }
    if (!m_listener->listen(address, quint16(m_config.port))) {
        if (error) *error = QStringLiteral("cannot listen on %1:%2: %3")
                                .arg(m_config.listenAddress)
                                .arg(m_config.port)
                                .arg(m_listener->errorString());
        return false;
    }
    if (!m_sound->listen(address, quint16(m_config.soundPort), error)) return false;
    // "RLogin" tells clients the port that is really open.
    m_config.soundPort = m_sound->port();
    if (!m_video->listen(address, quint16(m_config.videoPort), error)) return false;
    m_config.videoPort = m_video->port();
    connect(m_listener, &QTcpServer::newConnection, this, &Server::onNewConnection);
    m_idleTimer.start();
    return true;
}

quint16 Server::commandPort() const { return m_listener ? m_listener->serverPort() : 0; }

// The id is taken before attachPeer so that both callbacks reach the session through
// findSession(id) instead of a pointer; once the session has been reaped, they find nothing and do
// nothing.
void Server::onNewConnection() {
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        const quint64 id = m_nextSessionId; // attachPeer hands out exactly this id
        auto peer = std::make_unique<TcpPeer>(
            socket, [this, id](const QByteArray& bytes) { input(id, bytes); }, [this, id] { peerGone(id); });
        attachPeer(std::move(peer));
    }
}

// lastInputMs starts at the time of connection, so a client that never sends anything is still cut
// by checkIdle after the idle timeout.
quint64 Server::attachPeer(std::unique_ptr<Peer> peer) {
    auto s = std::make_unique<Session>();
    s->id = m_nextSessionId++;
    s->address = peer->remoteAddress();
    s->peer = std::move(peer);
    s->lastInputMs = net::Clock::currentMs();
    logLine(QStringLiteral("#%1 connected from %2").arg(s->id).arg(QString::fromLatin1(s->address)));
    const quint64 id = s->id;
    m_sessions.emplace(id, std::move(s));
    return id;
}

Session* Server::findSession(quint64 id) {
    auto it = m_sessions.find(id);
    return it == m_sessions.end() ? nullptr : it->second.get();
}

Session* Server::onlineSession(const QByteArray& nick) { return m_online.value(nickKey(nick), nullptr); }

// Any bytes count as activity and clear the probe flag. feed calls handleFrame once per complete
// frame and stops as soon as the session begins closing. The announced length is checked after
// feeding, so a frame over the limit is refused from its header alone, before its body has to be
// buffered.
void Server::input(quint64 sessionId, const QByteArray& bytes) {
    Session* s = findSession(sessionId);
    if (!s || s->closing) return;
    s->lastInputMs = net::Clock::currentMs();
    s->probeSent = false;
    const auto status = s->assembler.feed(
        bytes, [&](const QByteArray& body) { handleFrame(*s, body); }, [&] { return !s->closing; });
    if (s->closing) return;
    if (status == net::FrameAssembler::Status::BadHeader) {
        closeSession(*s, QStringLiteral("invalid frame header"), true);
    } else if (s->assembler.frameLen() > m_config.maxFrameBytes) {
        closeSession(*s, QStringLiteral("frame of %1 bytes announced, limit %2")
                             .arg(s->assembler.frameLen())
                             .arg(m_config.maxFrameBytes),
                     true);
    }
}

// The reap is scheduled even when the session was already closing, since only now has its peer
// finished and become reapable.
void Server::peerGone(quint64 sessionId) {
    if (Session* s = findSession(sessionId)) {
        if (!s->closing) closeSession(*s, QStringLiteral("connection closed by the client"));
        scheduleReap();
    }
}

// While input is paused, frames are kept undecoded and their sizes summed; a total above
// maxFrameBytes ends the session. Frames that fail to decode, or hold no commands, are logged and
// dropped without closing the session.
void Server::handleFrame(Session& s, const QByteArray& body) {
    if (s.inputPaused) {
        // A client waits for its logon answer before it sends much more; the limit only stops a flood.
        s.heldBytes += body.size();
        if (s.heldBytes > m_config.maxFrameBytes) {
            closeSession(s,
                         QStringLiteral("more than %1 bytes sent while a password was checked")
                             .arg(m_config.maxFrameBytes),
                         true);
            return;
        }
        s.heldFrames.push_back(body);
        return;
    }
    QString error;
    const QByteArray text = net::decodeFrameBody(body, &error);
    if (!error.isEmpty()) {
        logLine(QStringLiteral("#%1 dropped a frame: %2").arg(s.id).arg(error));
        return;
    }
    if (text.isEmpty()) {
        logLine(QStringLiteral("#%1 dropped a frame without commands (%2 bytes)").arg(s.id).arg(body.size()));
        return;
    }
    runCommands(s, text, kMaxCommandsPerFrame);
}

// The budget is shared by the whole frame: if a command pauses input at command 3 of a frame with
// budget 512, the remaining text after the reader's position and 509 commands are kept for
// resumeInput. An exception from one handler is logged and the loop goes on with the next command.
void Server::runCommands(Session& s, const QByteArray& text, int budget) {
    net::CommandReader reader(text);
    ParsedCommand cmd;
    int count = 0;
    while (!s.closing && !s.inputPaused && reader.next(cmd)) {
        if (++count > budget) {
            logLine(QStringLiteral("#%1 dropped the rest of a frame holding more than %2 commands")
                        .arg(s.id)
                        .arg(kMaxCommandsPerFrame));
            break;
        }
        try {
            dispatch(s, cmd);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("#%1 %2 failed: %3")
                        .arg(s.id)
                        .arg(QString::fromLatin1(cmd.name.left(40)), e.what()));
        }
        if (s.inputPaused && !s.closing) {
            s.heldText = text.mid(reader.position());
            s.heldTextBudget = budget - count;
        }
    }
}

// done must accept a null session: on the pool path it gets null when the session has gone or is
// closing. Without hash threads, work and done run at once on this thread and input is never
// paused. On the pool path, done always runs on this object's thread through a queued call, and
// input resumes afterwards unless done paused it again or parked a command.
void Server::offThread(Session& s, std::function<void()> work,
                       std::function<void(Session*, const QString& error)> done) {
    if (m_config.passwordHashThreads <= 0) {
        QString error;
        try {
            work();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        done(&s, error);
        return;
    }
    s.inputPaused = true;
    const quint64 id = s.id;
    m_hashPool.start([this, id, work = std::move(work), done = std::move(done)]() mutable {
        QString error;
        try {
            work();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, id, error, done = std::move(done)] {
                Session* s = findSession(id);
                if (s && s->closing) s = nullptr;
                try {
                    done(s, error);
                } catch (const std::exception& e) {
                    logLine(
                        QStringLiteral("#%1 answer after a password check failed: %2").arg(id).arg(e.what()));
                }
                if (s && !s->closing && s->inputPaused && !s->parkedCommand) resumeInput(*s);
            },
            Qt::QueuedConnection);
    });
}

// Order matters: first the parked command, then the rest of the paused frame's text, then whole
// frames held since. Each step checks closing and inputPaused again, because any command it
// replays may close the session or pause it once more.
void Server::resumeInput(Session& s) {
    s.inputPaused = false;
    if (std::optional<ParsedCommand> parked = std::exchange(s.parkedCommand, std::nullopt)) {
        try {
            dispatch(s, *parked);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("#%1 %2 failed: %3")
                        .arg(s.id)
                        .arg(QString::fromLatin1(parked->name.left(40)), e.what()));
        }
    }
    if (!s.closing && !s.inputPaused && !s.heldText.isEmpty()) {
        const QByteArray text = std::exchange(s.heldText, QByteArray());
        runCommands(s, text, s.heldTextBudget);
    }
    while (!s.closing && !s.inputPaused && !s.heldFrames.empty()) {
        const QByteArray body = std::move(s.heldFrames.front());
        s.heldFrames.pop_front();
        s.heldBytes -= body.size();
        handleFrame(s, body);
    }
}

// Unknown names are only logged. A route that needs logon is refused for a session not yet logged
// on, before its handler runs.
void Server::dispatch(Session& s, const ParsedCommand& cmd) {
    if (verboseLogging())
        logVerbose(QStringLiteral("#%1 %2 <- %3")
                       .arg(s.id)
                       .arg(QString::fromLatin1(s.account.nick.isEmpty() ? QByteArray("-") : s.account.nick), describe(cmd)));
    auto it = m_routes.constFind(cmd.name);
    if (it == m_routes.constEnd()) {
        logLine(QStringLiteral("#%1 unknown command %2 ignored")
                    .arg(s.id)
                    .arg(QString::fromLatin1(cmd.name.left(40))));
        return;
    }
    if (it->needsLogon && !s.loggedOn()) {
        refuse(s, cmd, QStringLiteral("not logged on"));
        return;
    }
    (this->*(it->handler))(s, cmd);
}

// The refusal is always logged; the client hears of it only when techMsg is non-empty.
void Server::refuse(Session& s, const ParsedCommand& cmd, const QString& why, const QByteArray& techMsg) {
    logLine(QStringLiteral("#%1 %2 refused %3: %4")
                .arg(s.id)
                .arg(QString::fromLatin1(s.account.nick.isEmpty() ? QByteArray("-") : s.account.nick),
                     QString::fromLatin1(cmd.name.left(40)), why));
    if (!techMsg.isEmpty()) send(s, makeCommand("TechMsg", {techMsg}));
}

bool Server::isSelf(const Session& s, const QByteArray& claimedNick) const {
    // Clients put their own name in many commands; an empty one is harmless, another user's name is not.
    return claimedNick.isEmpty() || nickKey(claimedNick) == s.nickKey;
}

void Server::send(Session& s, const QByteArray& text) { writeFrame(s, net::encodeCommand(text)); }

// A single command larger than the limit still goes out, alone in its own envelope: texts of 200
// KiB and then 100 KiB are sent as two envelopes, because together they exceed 256 KiB.
void Server::sendBatch(Session& s, const QList<QByteArray>& texts) {
    // Several commands share one compressed envelope; keep each envelope to a sane size.
    constexpr qsizetype MaxBatchText = 256 * 1024;
    QByteArray batch;
    for (const QByteArray& t : texts) {
        if (!batch.isEmpty() && batch.size() + t.size() > MaxBatchText) {
            send(s, batch);
            batch.clear();
        }
        batch += t;
    }
    if (!batch.isEmpty()) send(s, batch);
}

// The command is encoded once and the same frame is queued to every recipient.
void Server::fanOut(const QList<Session*>& recipients, const QByteArray& text) {
    if (recipients.isEmpty()) return;
    const QByteArray frame = net::encodeCommand(text);
    for (Session* r : recipients) writeFrame(*r, frame);
}

// A closing session gets nothing more. When the queued bytes plus this frame would pass the limit,
// the session is aborted and the frame dropped, so one client that does not read cannot hold
// unbounded server memory.
void Server::writeFrame(Session& s, const QByteArray& frame) {
    if (s.closing) return;
    if (s.peer->pendingBytes() + frame.size() > m_config.maxOutputQueueBytes) {
        closeSession(s, QStringLiteral("output queue over %1 bytes (client not reading)").arg(m_config.maxOutputQueueBytes),
                     true);
        return;
    }
    s.peer->write(frame);
}

// A second call does nothing. The online entry is removed only when it still points at this
// session, so a newer session under the same nick keeps its own entry and no logoff is announced
// for it.
void Server::closeSession(Session& s, const QString& reason, bool abort, bool announce) {
    if (s.closing) return;
    s.closing = true;
    s.closingSinceMs = net::Clock::currentMs();
    if (s.loggedOn()) m_rooms->sessionGone(s);
    if (s.loggedOn()) m_transfers->sessionGone(s);
    m_voicemail->sessionGone(s);
    logLine(QStringLiteral("#%1 %2 disconnected: %3")
                .arg(s.id)
                .arg(QString::fromLatin1(s.account.nick.isEmpty() ? QByteArray("-") : s.account.nick), reason));
    if (s.loggedOn() && m_online.value(s.nickKey) == &s) {
        m_online.remove(s.nickKey);
        if (announce) announceLogoff(s);
    }
    if (abort)
        s.peer->abort();
    else
        s.peer->close();
    scheduleReap();
}

// At most one reap is queued at a time; it runs from the event loop, so no session is freed while
// a caller further up the stack still holds a reference to it.
void Server::scheduleReap() {
    if (m_reapScheduled) return;
    m_reapScheduled = true;
    QMetaObject::invokeMethod(this, &Server::reapClosed, Qt::QueuedConnection);
}

// Only sessions that are closing and whose peer has finished are freed; the rest stay for a later
// reap.
void Server::reapClosed() {
    m_reapScheduled = false;
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        Session& s = *it->second;
        if (s.closing && s.peer->finished())
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

// With a 120 s timeout, a quiet client gets one "p" probe at 60 s and is cut at 120 s unless it
// sends something first. A closing peer still not finished after kCloseGraceMs is aborted.
// Failed-logon records go once their window has passed, no check is running and nobody waits on
// them.
void Server::checkIdle() {
    const qint64 now = net::Clock::currentMs();
    const qint64 timeout = qint64(m_config.idleTimeoutSeconds) * 1000;
    const QByteArray probe = net::prefixLength(makeCommand("p"));
    for (auto& [id, session] : m_sessions) {
        Session& s = *session;
        if (s.closing) {
            if (!s.peer->finished() && now - s.closingSinceMs > kCloseGraceMs) s.peer->abort();
            continue;
        }
        const qint64 idle = now - s.lastInputMs;
        if (idle >= timeout) {
            closeSession(s, QStringLiteral("idle for %1 s").arg(idle / 1000), true);
        } else if (idle >= timeout / 2 && !s.probeSent) {
            // A bare "p" of three bytes travels without an envelope; the client answers it with its own "p".
            s.probeSent = true;
            writeFrame(s, probe);
        }
    }
    const qint64 window = qint64(m_config.failedLogonWindowSeconds) * 1000;
    m_failedLogons.removeIf([&](const auto& entry) {
        const FailedLogons& f = entry.value();
        return now - f.windowStartMs > window && f.checking == 0 && f.waiting.isEmpty();
    });
    m_sound->checkIdle();
    m_video->checkIdle();
    scheduleReap();
}

// False when nobody with that nick is online; the text goes through safeField before it is placed
// in the command.
bool Server::sendTechMsg(const QByteArray& nick, const QByteArray& text) {
    Session* s = onlineSession(nick);
    if (!s) return false;
    send(*s, makeCommand("TechMsg", {safeField(text)}));
    return true;
}

// "CloseUser" is queued before the session closes; closeSession is called without abort, so it
// uses close rather than abort, giving the queued message the chance to reach the client.
bool Server::closeUser(const QByteArray& nick, const QByteArray& text) {
    Session* s = onlineSession(nick);
    if (!s) return false;
    send(*s, makeCommand("CloseUser", {safeField(text)}));
    closeSession(*s, QStringLiteral("closed by the server"));
    return true;
}

} // namespace korvex::server
