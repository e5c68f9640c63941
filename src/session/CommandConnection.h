#pragma once

#include "net/Protocol.h"
#include "session/CommandDispatcher.h"

#include <QByteArray>
#include <QObject>
#include <initializer_list>

namespace korvex::net {
class FramedConnection;
}
namespace korvex::platform {
class Timer;
}

namespace korvex::session {

// The command connection to the chat server: the framed socket, the dispatcher of the commands it receives,
// sending, the reconnection timer and the keep-alive timer. Its events are signals; the windows that show
// them connect to them.
class CommandConnection : public QObject {
    Q_OBJECT
public:
    explicit CommandConnection(QObject* parent = nullptr);
    ~CommandConnection() override;

    net::FramedConnection& framed() { return *m_framed; }
    bool active() const;
    void setActive(bool active);

    // Sends one command with its fields by name, in any order (nothing while the connection is closed):
    // send(toServer::ChatMsg::Room(room), toServer::ChatMsg::Html(html)). Fields not given are empty.
    template <class Command, class... Rest>
    void send(const net::FieldValue<Command>& first, const Rest&... rest) {
        sendCommandText(net::buildCommand(first, rest...));
    }
    // Sends a command without fields: send<toServer::GetVersion::Command>().
    template <class Command> void send() { sendCommandText(net::makeCommand(Command::name)); }
    // Sends one command by name with its fields in order; for tests that play a hand-made peer.
    void send(const QByteArray& name, std::initializer_list<QByteArray> fields = {});
    // Sends a whole command text, as net::buildCommand makes it.
    void sendCommandText(const QByteArray& commandText);
    // Opens the connection to host:port unless it is open already or the address is no address; from then on
    // the reconnection timer runs.
    void start(const QByteArray& host, int port);
    // A forced log-off: closes the connection for good; no reconnection follows.
    void endSession();
    bool sessionEnded = false;

    // Hands every command of one received frame to the dispatcher.
    void onFrame(const QByteArray& frame);
    // The reconnection timer's work: opens the connection again while it is closed.
    void checkConnection();

    CommandDispatcher dispatcher;
    platform::Timer* reconnectTimer = nullptr;
    platform::Timer* keepAliveTimer = nullptr;

signals:
    void lookingUp();
    void connecting();
    void connected();
    void disconnected();
    // Nothing was sent for 20 seconds on the open connection: the owner of the nickname sends "p".
    void keepAliveDue();

private:
    net::FramedConnection* m_framed;
};

} // namespace korvex::session
