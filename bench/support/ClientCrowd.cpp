/*
 * Drives many command clients over loopback on the caller's event loop. Each client is a
 * FramedConnection whose signals feed shared state: the per-index connected flags and their count,
 * which connectAll waits on, and decoded commands, which go to onCommand tagged with the client's
 * index. Callers build the crowd, call connectAll, then login or send by index; drop and reconnect
 * toggle a single client. The destructor detaches the signals before closing the connections.
 */
#include "ClientCrowd.h"

#include "LoopbackServer.h"
#include "net/Envelope.h"
#include "net/SendCommand.h"

namespace korvex::bench {

ClientCrowd::ClientCrowd(quint16 port, int count, OnCommand onCommand, int firstUser)
    : m_connected(size_t(count), false), m_onCommand(std::move(onCommand)), m_firstUser(firstUser) {
    m_clients.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto c = std::make_unique<net::FramedConnection>();
        c->setAddress("127.0.0.1");
        c->setPort(port);
        // The count rises only on a change from not connected to connected, so a repeated signal
        // cannot push m_connectedCount past size() and break connectAll's test.
        QObject::connect(c.get(), &net::FramedConnection::connected, [this, i] {
            if (!m_connected[size_t(i)]) ++m_connectedCount;
            m_connected[size_t(i)] = true;
            if (m_onConnect) m_onConnect(i);
        });
        QObject::connect(c.get(), &net::FramedConnection::disconnected, [this, i] {
            if (m_connected[size_t(i)]) --m_connectedCount;
            m_connected[size_t(i)] = false;
            if (m_onDisconnect) m_onDisconnect(i);
        });
        QObject::connect(c.get(), &net::FramedConnection::errorOccurred,
                         [this, i](net::FramedConnection* sender) {
                             // An error on a still-active connection is not reported here, since
                             // only a failed attempt leaves it inactive; a close of an open
                             // connection arrives through disconnected.
                             if (!sender->active() && m_onDisconnect)
                                 m_onDisconnect(i); // a connection attempt failed
                         });
        QObject::connect(c.get(), &net::FramedConnection::frameReceived,
                         [this, i](net::FramedConnection*, const QByteArray& frame) {
                             // One frame can hold several commands, and each is handed to
                             // m_onCommand in order with this client's index.
                             const QByteArray text = net::decodeFrameBody(frame);
                             net::CommandReader reader(text);
                             net::ParsedCommand cmd;
                             while (reader.next(cmd))
                                 if (m_onCommand) m_onCommand(i, cmd);
                         });
        m_clients.push_back(std::move(c));
    }
}

ClientCrowd::~ClientCrowd() {
    for (auto& c : m_clients) {
        // The signals are detached before closing, so closing cannot run the disconnected handler,
        // which touches m_connected and m_onDisconnect, during teardown.
        c->disconnect();
        c->setActive(false);
    }
}

bool ClientCrowd::connectAll(int timeoutMs) {
    for (auto& c : m_clients)
        if (!c->active()) c->setActive(true);
    return spinUntil([this] { return m_connectedCount == size(); }, timeoutMs);
}

void ClientCrowd::send(int index, const QByteArray& commandText) {
    net::sendCommand(*m_clients[size_t(index)], commandText);
}

void ClientCrowd::sendRaw(int index, const QByteArray& bytes) {
    m_clients[size_t(index)]->writeText(bytes);
}

void ClientCrowd::drop(int index) {
    m_clients[size_t(index)]->setActive(false);
}

void ClientCrowd::reconnect(int index) {
    net::FramedConnection& c = *m_clients[size_t(index)];
    if (!c.active()) c.setActive(true);
}

void ClientCrowd::login(int index) {
    send(index, net::makeCommand("Login", {nick(index), "secret1", "", ""}));
}

} // namespace korvex::bench
