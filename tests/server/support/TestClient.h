#pragma once

#include "net/Command.h"
#include "net/FramedConnection.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace korvex::testing {

// A protocol-level client for server tests: connects with the real FramedConnection, sends commands through
// the real envelope code and keeps every command it receives until a test takes it.
class TestClient {
public:
    using Match = std::function<bool(const net::ParsedCommand&)>;

    explicit TestClient(quint16 port, QString host = QStringLiteral("127.0.0.1"));
    ~TestClient();

    bool connect(int timeoutMs = 5000);
    void disconnect();
    bool connected() const;
    // Waits until the server closes the connection.
    bool waitDisconnected(int timeoutMs = 5000);

    // Enveloped like the client does it (compressed).
    void send(const QByteArray& commandText);
    void send(const QByteArray& name, std::initializer_list<QByteArray> fields);
    // Enciphered without compression ("Find").
    void sendUncompressed(const QByteArray& commandText);
    // Bytes as they are, no framing.
    void sendRaw(const QByteArray& bytes);

    // Takes the first received command with that name (and matching match) out of the inbox, waiting for it.
    std::optional<net::ParsedCommand> waitFor(const QByteArray& name, const Match& match = {},
                                              int timeoutMs = 5000);
    // Lets the event loop run for a while and reports whether such a command arrived (and takes it).
    bool receives(const QByteArray& name, const Match& match = {}, int waitMs = 300);
    // Every command of that name received so far, removed from the inbox.
    QList<net::ParsedCommand> takeAll(const QByteArray& name);
    void clearInbox() { m_inbox.clear(); }
    const QList<net::ParsedCommand>& inbox() const { return m_inbox; }
    int decodeErrors() const { return m_decodeErrors; }

    // "Login" and its answer; true on "RLogin" "OK" (the answer is taken out of the inbox).
    bool login(const QByteArray& nick, const QByteArray& password = "secret1");

    net::FramedConnection& connection() { return m_client; }

private:
    net::FramedConnection m_client;
    QList<net::ParsedCommand> m_inbox;
    int m_decodeErrors = 0;
};

// Field-equality matcher: waitFor("CLOnLine", Field(1, "bob")).
TestClient::Match Field(int number, const QByteArray& value);

} // namespace korvex::testing
