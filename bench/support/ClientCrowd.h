#pragma once

#include "net/Command.h"
#include "net/FramedConnection.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <vector>

namespace korvex::bench {

// Command clients on the benchmark's own event loop, as the server benchmarks drive them: the real
// FramedConnection connection and envelope code, every received command handed to onCommand with the client's
// index.
class ClientCrowd {
public:
    using OnCommand = std::function<void(int index, const net::ParsedCommand& cmd)>;

    // Client i logs on as user<firstUser + i>.
    ClientCrowd(quint16 port, int count, OnCommand onCommand, int firstUser = 0);
    ~ClientCrowd();

    int size() const { return int(m_clients.size()); }
    // Told when client index's connection opens, or ends (either side closing it, or an attempt failing).
    void setOnConnect(std::function<void(int index)> f) { m_onConnect = std::move(f); }
    void setOnDisconnect(std::function<void(int index)> f) { m_onDisconnect = std::move(f); }

    // Starts connecting every client and runs the event loop until all are connected; false after timeoutMs.
    bool connectAll(int timeoutMs);
    bool connected(int index) const { return m_connected[size_t(index)]; }
    int connectedCount() const { return m_connectedCount; }

    // Envelopes the command text and sends it.
    void send(int index, const QByteArray& commandText);
    // Bytes as they are, no framing.
    void sendRaw(int index, const QByteArray& bytes);
    // Closes the connection without a word (no logoff command).
    void drop(int index);
    // Starts a new connection attempt for a dropped client; connected() turns true when it is open.
    void reconnect(int index);

    // Client index's account among those LoopbackServer creates.
    QByteArray nick(int index) const { return "user" + QByteArray::number(m_firstUser + index); }
    // Sends "Login" as nick(index) with password "secret1".
    void login(int index);

private:
    std::vector<std::unique_ptr<net::FramedConnection>> m_clients;
    std::vector<bool> m_connected;
    int m_connectedCount = 0;
    OnCommand m_onCommand;
    std::function<void(int)> m_onConnect, m_onDisconnect;
    int m_firstUser;
};

} // namespace korvex::bench
