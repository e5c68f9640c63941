/*
 * Runs a real server for tests on OS-chosen ports, with a SQLite database in a temporary folder.
 * It seeds accounts and contacts straight into the server's store and opens test clients against
 * the server's command port. Construction starts the server and destruction stops it. Only
 * m_server is reset between runs, so m_dir and its database outlive restart().
 */
#include "ServerFixture.h"

#include "server/Log.h"

#include <QDir>
#include <gtest/gtest.h>

namespace korvex::testing {

ServerFixture::ServerFixture(server::ServerConfig config) : m_config(std::move(config)) {
    // Logging is on whenever KORVEX_TEST_SERVER_LOG is set, whatever its value, even an empty one.
    server::setLoggingEnabled(qEnvironmentVariableIsSet("KORVEX_TEST_SERVER_LOG"));
    start();
}

ServerFixture::~ServerFixture() {
    stop();
}

server::ServerConfig ServerFixture::defaultConfig() {
    server::ServerConfig c;
    // Port 0 makes the system pick a free port; port() reads back the one actually bound.
    c.port = 0;
    c.soundPort = 0;
    c.videoPort = 0;
    c.minimalPasswordHashing = true;
    return c;
}

void ServerFixture::start() {
    m_server = std::make_unique<server::Server>(m_config);
    // The same file name is used on every start, so accounts created before restart() are still
    // there afterwards.
    m_server->openStorage(QDir(m_dir.path()).filePath("korvex.sqlite"));
    QString error;
    // A listen failure is recorded as a non-fatal test failure, and the test goes on with the
    // unlistening server.
    if (!m_server->listen(&error)) ADD_FAILURE() << error.toStdString();
}

void ServerFixture::stop() {
    m_server.reset();
}

void ServerFixture::restart() {
    // This must be read before stop(), because port() dereferences m_server and stop() resets it.
    const quint16 samePort = port();
    stop();
    m_config.port = samePort;
    start();
}

qint64 ServerFixture::addUser(const QByteArray& nick, int type, const QByteArray& password) {
    server::Account a;
    a.nick = nick;
    a.type = type;
    a.passwordHash = server::Passwords(true).hash(password);
    a.email = nick + "@korvex.local";
    return m_server->store().createAccount(a);
}

void ServerFixture::addContact(const QByteArray& owner, const QByteArray& contact) {
    auto& store = m_server->store();
    // Both nicks must already be registered, since the lookup results are used without a check.
    store.addContact(store.findAccount(owner)->id, store.findAccount(contact)->id);
}

std::unique_ptr<TestClient> ServerFixture::connect() {
    auto c = std::make_unique<TestClient>(port());
    EXPECT_TRUE(c->connect());
    return c;
}

std::unique_ptr<TestClient> ServerFixture::loggedOn(const QByteArray& nick, const QByteArray& password) {
    auto c = connect();
    EXPECT_TRUE(c->login(nick, password)) << nick.constData();
    return c;
}

} // namespace korvex::testing
