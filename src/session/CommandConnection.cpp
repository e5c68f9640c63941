#include "session/CommandConnection.h"

#include "net/Clock.h"
#include "net/Envelope.h"
#include "net/FramedConnection.h"
#include "net/SendCommand.h"
#include "platform/Timer.h"
#include "session/Dialogs.h"

#include <QDebug>

namespace korvex::session {

namespace {
constexpr int kReconnectMs = 10000;
constexpr int kKeepAliveCheckMs = 1000;
constexpr qint64 kKeepAliveIdleMs = 20000;
} // namespace

CommandConnection::CommandConnection(QObject* parent)
    : QObject(parent), m_framed(new net::FramedConnection(this)) {
    reconnectTimer = new platform::Timer(kReconnectMs, this);
    keepAliveTimer = new platform::Timer(kKeepAliveCheckMs, this);
    connect(m_framed, &net::FramedConnection::lookingUp, this, [this] { emit lookingUp(); });
    connect(m_framed, &net::FramedConnection::connecting, this, [this] { emit connecting(); });
    connect(m_framed, &net::FramedConnection::connected, this, [this] { emit connected(); });
    connect(m_framed, &net::FramedConnection::disconnected, this, [this] {
        emit disconnected();
        if (!sessionEnded) reconnectTimer->setEnabled(true);
    });
    connect(m_framed, &net::FramedConnection::frameReceived, this,
            [this](net::FramedConnection*, const QByteArray& frame) { onFrame(frame); });
    connect(reconnectTimer, &platform::Timer::fired, this, [this] { checkConnection(); });
    connect(keepAliveTimer, &platform::Timer::fired, this, [this] {
        if (!m_framed->active()) return;
        if (net::lastSendTime().msecsTo(net::Clock::currentDateTime()) >= kKeepAliveIdleMs)
            emit keepAliveDue();
    });
    keepAliveTimer->setEnabled(true);
}

CommandConnection::~CommandConnection() = default;

bool CommandConnection::active() const {
    return m_framed->active();
}

void CommandConnection::setActive(bool active) {
    m_framed->setActive(active);
}

void CommandConnection::send(const QByteArray& name, std::initializer_list<QByteArray> fields) {
    net::sendCommand(*m_framed, net::makeCommand(name, fields));
}

void CommandConnection::sendCommandText(const QByteArray& commandText) {
    net::sendCommand(*m_framed, commandText);
}

void CommandConnection::start(const QByteArray& host, int port) {
    if (host.isEmpty() || port <= 0 || port > 65535) return;
    if (m_framed->active()) return;
    try {
        m_framed->setHost(QString::fromLatin1(host));
        m_framed->setPort(quint16(port));
    } catch (const net::FramedConnectionError&) {
        return; // an attempt is already under way
    }
    m_framed->setActive(true);
    // A failed first attempt raises no disconnect; the retry timer must run from the first attempt on.
    reconnectTimer->setEnabled(true);
}

void CommandConnection::endSession() {
    sessionEnded = true;
    reconnectTimer->setEnabled(false);
    m_framed->setActive(false);
}

void CommandConnection::onFrame(const QByteArray& frame) {
    FrameScope scope;
    QString error;
    const QByteArray text = net::decodeFrameBody(frame, &error);
    if (!error.isEmpty()) {
        showMessage(DialogKind::Error, error);
        return;
    }
    net::CommandReader reader(text);
    net::ParsedCommand cmd;
    while (reader.next(cmd)) {
        try {
            dispatcher.dispatch(cmd);
        } catch (const std::exception& e) {
            // One bad command must not stop the ones after it in the same frame.
            qWarning() << "handler for" << cmd.name << "failed:" << e.what();
        }
    }
}

void CommandConnection::checkConnection() {
    reconnectTimer->setEnabled(false);
    if (sessionEnded) return;
    if (!m_framed->active()) m_framed->setActive(true);
    reconnectTimer->setEnabled(true);
}

} // namespace korvex::session
