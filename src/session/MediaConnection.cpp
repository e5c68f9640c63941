#include "session/MediaConnection.h"

#include "net/Clock.h"
#include "net/FramedConnection.h"

namespace korvex::session {

MediaConnection::MediaConnection(QObject* parent)
    : QObject(parent), m_framed(new net::FramedConnection(this)) {
    connect(m_framed, &net::FramedConnection::connected, this, [this] {
        sendHandshake();
        emit connected();
    });
    connect(m_framed, &net::FramedConnection::disconnected, this, [this] { emit disconnected(); });
    connect(m_framed, &net::FramedConnection::frameReceived, this,
            [this](net::FramedConnection*, const QByteArray& frame) {
                m_lastActivityMs = net::Clock::currentMs();
                emit frameReceived(frame);
            });
}

MediaConnection::~MediaConnection() = default;

void MediaConnection::setTarget(const QString& host, quint16 port) {
    m_host = host;
    m_port = port;
}

bool MediaConnection::open() {
    if (m_host.isEmpty() || m_port == 0) return false;
    if (isOpen()) return true;
    m_framed->setHost(m_host);
    m_framed->setPort(m_port);
    m_framed->setActive(true);
    return true;
}

void MediaConnection::close() {
    m_framed->setActive(false);
}

bool MediaConnection::isConnected() const {
    return m_framed->active();
}

bool MediaConnection::isOpen() const {
    return m_framed->active() || m_framed->opening();
}

qint64 MediaConnection::sendFrame(const QByteArray& frame) {
    return m_framed->sendStream(frame);
}

void MediaConnection::sendHandshake() {
    m_lastActivityMs = net::Clock::currentMs();
    if (m_handshake) m_framed->sendStream(m_handshake());
}

bool MediaConnection::keepAliveDue(qint64 nowMs) const {
    return isConnected() && nowMs - m_lastActivityMs >= kKeepAliveMs;
}

} // namespace korvex::session
