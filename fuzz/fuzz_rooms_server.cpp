// The room commands of the command server with arbitrary fields, from an ordinary user who sits in a demo
// room with others and from an administrator: rights, membership and room removal must hold whatever the
// order. Input: one byte picks the sender, his room and whether his connection drops at the end, then
// commands separated by '\n', each "name|field|field...".
//
// A logon costs far more than the commands that follow it (account, contacts and offline messages are read
// from the database), so each sender logs on once and keeps his connection from input to input; after an
// input he leaves every room the input joined him to, so the next one starts in his room only. One input in
// four drops the connection instead (leaving rooms on disconnect), and a connection the server closed is
// replaced.
#include "ServerHarness.h"
#include "net/Envelope.h"

#include <QCoreApplication>
#include <QSet>
#include <cstdint>

namespace {

using korvex::fuzz::NullPeer;
using korvex::net::encodeCommand;
using korvex::net::makeCommand;
using korvex::server::Server;

struct Sender {
    QByteArray nick;
    quint64 id = 0;
    std::shared_ptr<bool> closed; // null: not logged on
};

Server* server() {
    static Server* s = [] {
        auto* srv = korvex::fuzz::makeServer("fuzz_rooms_server", [](Server& s) { s.rooms().seedDemo(); });
        // bob stays in "Welcome" for the whole run.
        const quint64 bob = srv->attachPeer(std::make_unique<NullPeer>());
        srv->input(bob, encodeCommand(makeCommand("Login", {"bob", "secret1", "", ""})));
        srv->input(bob, encodeCommand(makeCommand("JoinRoom", {"bob", "Lobby", "Welcome", "owls"})));
        return srv;
    }();
    return s;
}

// The sender's connection, logged on; a new one when there is none or the server has closed it.
quint64 connection(Server& srv, Sender& s) {
    if (s.closed && !*s.closed) return s.id;
    s.closed = std::make_shared<bool>(false);
    s.id = srv.attachPeer(std::make_unique<NullPeer>(s.closed));
    srv.input(s.id, encodeCommand(makeCommand("Login", {s.nick, "secret1", "", ""})));
    return s.id;
}

// Command text as the input spells it: fields are not escaped, so the room names the input joined are left
// exactly as they were joined.
QByteArray rawCommand(const QByteArray& name, const QList<QByteArray>& fields) {
    QByteArray cmd = char(0x9A) + name + char(0x9C);
    for (const QByteArray& f : fields)
        cmd += f + char(0x9C);
    return cmd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Server* srv = server();
    static Sender senders[] = {{"alice", 0, nullptr}, {"admin", 0, nullptr}};
    Sender& sender = senders[data[0] % 2];
    const QByteArray room = data[0] % 4 < 2 ? "Welcome" : "Private Lounge";
    const bool drop = (data[0] & 0x0C) == 0x0C;
    const quint64 id = connection(*srv, sender);

    QSet<QByteArray> joined{room};
    QByteArray text = rawCommand("JoinRoom", {sender.nick, "Lobby", room, "owls"});
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    for (const QByteArray& line : rest.split('\n')) {
        QList<QByteArray> parts = line.split('|');
        const QByteArray name = korvex::net::stripMarks(parts.takeFirst());
        if (name == "JoinRoom" && parts.size() >= 3) joined.insert(parts[2]);
        text += rawCommand(name, parts);
    }
    srv->input(id, encodeCommand(text));
    if (drop) {
        srv->peerGone(id);
    } else if (!*sender.closed) {
        QByteArray leave;
        for (const QByteArray& r : joined)
            leave += rawCommand("ExitRoom", {sender.nick, {}, r});
        srv->input(id, encodeCommand(leave));
    }
    QCoreApplication::sendPostedEvents();
    srv->reapClosed();
    return 0;
}
