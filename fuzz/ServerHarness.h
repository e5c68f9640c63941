#pragma once

// A command server for the fuzz targets: in-memory storage, accounts alice, bob and admin (type 3) with
// password "secret1", connections that go nowhere.
#include "net/Command.h"
#include "net/Envelope.h"
#include "server/Log.h"
#include "server/Passwords.h"
#include "server/Server.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdlib>
#include <functional>
#include <memory>

namespace korvex::fuzz {

class NullPeer : public server::Peer {
public:
    NullPeer() = default;
    // `closed` turns true when the server closes the connection, and outlives the peer.
    explicit NullPeer(std::shared_ptr<bool> closed) : m_closed(std::move(closed)) {}
    void write(const QByteArray&) override {}
    qint64 pendingBytes() const override { return 0; }
    void close() override { *m_closed = true; }
    void abort() override { *m_closed = true; }
    bool finished() const override { return *m_closed; }
    QByteArray remoteAddress() const override { return "192.0.2.1"; }

private:
    std::shared_ptr<bool> m_closed = std::make_shared<bool>(false);
};

// Created once per process; seed runs before the accounts are added.
inline server::Server* makeServer(const char* programName,
                                  const std::function<void(server::Server&)>& seed = {}) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    static QCoreApplication app(argc, argv);
    server::setLoggingEnabled(false);
    server::ServerConfig config;
    config.minimalPasswordHashing = true;
    config.passwordHashThreads = 0; // answers at once: the same input always takes the same path
    auto* srv = new server::Server(config);
    srv->openStorage(":memory:");
    // The server lives as long as the process; the temporary voicemail folder it may make must not outlive it.
    static server::Server* const created = srv;
    std::atexit([] {
        const QString folder = created->voicemail().storage().folder();
        if (!folder.isEmpty()) QDir(folder).removeRecursively();
    });
    if (seed) seed(*srv);
    server::Passwords passwords(true);
    for (const char* nick : {"alice", "bob", "admin"}) {
        server::Account a;
        a.nick = nick;
        a.type = QByteArray(nick) == "admin" ? 3 : 0;
        a.passwordHash = passwords.hash("secret1");
        srv->store().createAccount(a);
    }
    return srv;
}

// The demo rooms, with alice and bob logged on and in "Welcome" on command connections 1 and 2: the start of
// the media ports' targets.
inline server::Server* makeRoomServer(const char* programName) {
    auto* srv = makeServer(programName, [](server::Server& s) { s.rooms().seedDemo(); });
    for (const char* nick : {"alice", "bob"}) {
        const quint64 id = srv->attachPeer(std::make_unique<NullPeer>());
        srv->input(id, net::encodeCommand(net::makeCommand("Login", {nick, "secret1", "", ""})));
        srv->input(id, net::encodeCommand(net::makeCommand("JoinRoom", {nick, "Lobby", "Welcome", ""})));
    }
    return srv;
}

} // namespace korvex::fuzz
