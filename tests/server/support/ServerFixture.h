#pragma once

#include "TestClient.h"
#include "server/Server.h"

#include <QTemporaryDir>
#include <memory>

namespace korvex::testing {

// The real server running in the test's own event loop, on a free port, with its database in a temporary
// folder that survives restart(). Password hashing runs at the library's minimum cost to keep tests fast.
class ServerFixture {
public:
    explicit ServerFixture(server::ServerConfig config = defaultConfig());
    ~ServerFixture();

    static server::ServerConfig defaultConfig();

    void start();
    void stop();
    // A restarted server listens where its clients knew it.
    void restart();

    server::Server& server() { return *m_server; }
    quint16 port() const { return m_server->commandPort(); }
    QString dataDir() const { return m_dir.path(); }

    // Registers an account directly in the database; returns its id.
    qint64 addUser(const QByteArray& nick, int type = 0, const QByteArray& password = "secret1");
    void addContact(const QByteArray& owner, const QByteArray& contact);

    // A connected client, not logged on.
    std::unique_ptr<TestClient> connect();
    // A connected client logged on as nick; the RLogin answer has been taken from its inbox.
    std::unique_ptr<TestClient> loggedOn(const QByteArray& nick, const QByteArray& password = "secret1");

private:
    server::ServerConfig m_config;
    QTemporaryDir m_dir;
    std::unique_ptr<server::Server> m_server;
};

} // namespace korvex::testing
