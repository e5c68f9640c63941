#include "ClientCrowd.h"

#include "LoopbackServer.h"
#include "net/Envelope.h"
#include "net/SendCommand.h"

namespace korvex::bench {

ClientCrowd::ClientCrowd(quint16 port, int count, OnCommand onCommand, int firstUser)
    : m_connected(size_t(count), false), m_onCommand(std::move(onCommand)), m_firstUser(firstUser) {
    m_clients.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto c = std::make_unique<net::TBBClient>();
        c->SetAddress("127.0.0.1");
        c->SetPort(port);
        QObject::connect(c.get(), &net::TBBClient::OnConnect, [this, i] {
            if (!m_connected[size_t(i)]) ++m_connectedCount;
            m_connected[size_t(i)] = true;
            if (m_onConnect) m_onConnect(i);
        });
        QObject::connect(c.get(), &net::TBBClient::OnDisconnect, [this, i] {
            if (m_connected[size_t(i)]) --m_connectedCount;
            m_connected[size_t(i)] = false;
            if (m_onDisconnect) m_onDisconnect(i);
        });
        QObject::connect(c.get(), &net::TBBClient::OnError, [this, i](net::TBBClient* sender) {
            if (!sender->Active() && m_onDisconnect) m_onDisconnect(i); // a connection attempt failed
        });
        QObject::connect(c.get(), &net::TBBClient::OnRead,
                         [this, i](net::TBBClient*, const QByteArray& frame) {
                             const QByteArray text = net::DecodeFrameBody(frame);
                             net::CommandReader reader(text);
                             net::ParsedCommand cmd;
                             while (reader.Next(cmd))
                                 if (m_onCommand) m_onCommand(i, cmd);
                         });
        m_clients.push_back(std::move(c));
    }
}

ClientCrowd::~ClientCrowd() {
    for (auto& c : m_clients) {
        c->disconnect();
        c->SetActive(false);
    }
}

bool ClientCrowd::ConnectAll(int timeoutMs) {
    for (auto& c : m_clients)
        if (!c->Active()) c->SetActive(true);
    return SpinUntil([this] { return m_connectedCount == Size(); }, timeoutMs);
}

void ClientCrowd::Send(int index, const QByteArray& commandText) {
    net::SendCommand(*m_clients[size_t(index)], commandText);
}

void ClientCrowd::SendRaw(int index, const QByteArray& bytes) {
    m_clients[size_t(index)]->WriteText(bytes);
}

void ClientCrowd::Drop(int index) {
    m_clients[size_t(index)]->SetActive(false);
}

void ClientCrowd::Reconnect(int index) {
    net::TBBClient& c = *m_clients[size_t(index)];
    if (!c.Active()) c.SetActive(true);
}

void ClientCrowd::Login(int index) {
    Send(index, net::MakeCommand("Login", {Nick(index), "secret1", "", ""}));
}

} // namespace korvex::bench
