#include "FramedConnection.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QTcpSocket>

namespace korvex::net {

FramedConnection::FramedConnection(QObject* parent) : QObject(parent) {}

FramedConnection::~FramedConnection() {
    if (m_lookupId >= 0) QHostInfo::abortHostLookup(m_lookupId);
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

bool FramedConnection::socketOpen() const {
    return m_active || m_opening;
}

void FramedConnection::checkChangeable() const {
    if (socketOpen()) throw FramedConnectionError("Can't change value while socket is active");
}

void FramedConnection::setHost(const QString& host) {
    if (host == m_host) return;
    checkChangeable();
    m_host = host;
}

void FramedConnection::setAddress(const QString& address) {
    if (address == m_address) return;
    checkChangeable();
    m_address = address;
}

void FramedConnection::setPort(quint16 port) {
    if (port == m_port) return;
    checkChangeable();
    m_port = port;
}

void FramedConnection::setActive(bool active) {
    if (active == socketOpen()) return;
    active ? open() : close();
}

void FramedConnection::open() {
    m_opening = true;
    QPointer<FramedConnection> self(this);
    emit lookingUp(this);
    if (!self || !m_opening) return;
    if (m_host.isEmpty()) {
        connectTo(m_address);
        return;
    }
    // A dotted address needs no lookup; handed to QHostInfo it would start a reverse lookup in a thread that
    // the program then waits for when it ends.
    if (QHostAddress literal; literal.setAddress(m_host)) {
        connectTo(literal.toString());
        return;
    }
    m_lookupId = QHostInfo::lookupHost(m_host, this, [this](const QHostInfo& info) {
        m_lookupId = -1;
        if (!m_opening) return;
        QString address;
        // IPv4 first: the service publishes dotted addresses.
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                address = a.toString();
                break;
            }
        if (address.isEmpty() && !info.addresses().isEmpty()) address = info.addresses().first().toString();
        if (info.error() != QHostInfo::NoError || address.isEmpty()) {
            // A failed lookup ends like a closed socket: the owner hears the error, then the disconnect.
            m_opening = false;
            QPointer<FramedConnection> self(this);
            fail(QAbstractSocket::HostNotFoundError, info.errorString());
            if (self) emit disconnected(this);
            return;
        }
        connectTo(address);
    });
}

void FramedConnection::connectTo(const QString& address) {
    const QHostAddress host(address);
    if (host.isNull()) {
        m_opening = false;
        fail(QAbstractSocket::HostNotFoundError, QStringLiteral("Invalid address: %1").arg(address));
        return;
    }
    QPointer<FramedConnection> self(this);
    emit connecting(this);
    if (!self || !m_opening) return;

    // A fresh socket per attempt, as a reconnection after an error must not inherit the old socket's state.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
    m_socket = new QTcpSocket(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::connected, this, &FramedConnection::onConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &FramedConnection::onDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &FramedConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &FramedConnection::onSocketError);
    m_socket->connectToHost(host, m_port);
}

void FramedConnection::close() {
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    const bool wasActive = m_active;
    m_opening = false;
    m_active = false;
    m_assembler.reset();
    if (m_socket) {
        m_socket->disconnect(this);
        // Queued bytes still go out before the FIN when the peer is reachable.
        m_socket->disconnectFromHost();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (wasActive) emit disconnected(this);
}

void FramedConnection::onConnected() {
    m_opening = false;
    m_active = true;
    m_assembler.reset(); // bytes of a frame cut off by the last connection must not prefix the new stream
    emit connected(this);
}

void FramedConnection::onDisconnected() {
    if (!m_active) return;
    m_active = false;
    m_assembler.reset();
    emit disconnected(this);
}

void FramedConnection::onReadyRead() {
    if (!m_socket) return;
    const QByteArray chunk = m_socket->readAll();
    QPointer<FramedConnection> self(this);
    QTcpSocket* socket = m_socket;
    m_assembler.feed(
        chunk, [&](const QByteArray& body) { emit frameReceived(this, body); },
        // Stop when a handler closed or destroyed the connection: the rest of the chunk belongs to it.
        [&] { return self && m_socket == socket && m_active; });
}

void FramedConnection::onSocketError(QAbstractSocket::SocketError error) {
    if (!m_socket) return;
    // The peer closing the connection is an ordinary end, reported by disconnected() alone.
    if (error == QAbstractSocket::RemoteHostClosedError) return;
    const QString text = m_socket->errorString();
    QPointer<FramedConnection> self(this);
    if (m_active) {
        m_active = false;
        m_assembler.reset();
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
        emit disconnected(this);
        if (!self) return;
    } else if (m_opening) {
        // A failed connect raises only errorOccurred; the connection stays closed.
        m_opening = false;
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    fail(error, text);
}

void FramedConnection::fail(QAbstractSocket::SocketError error, const QString& text) {
    m_lastError = error;
    m_lastErrorString = text;
    emit errorOccurred(this);
}

qint64 FramedConnection::writeText(const QByteArray& bytes) {
    if (!m_active || !m_socket || bytes.isEmpty()) return 0;
    const qint64 written = m_socket->write(bytes);
    return written < 0 ? 0 : written;
}

qint64 FramedConnection::sendStream(const QByteArray& body) {
    if (!m_active || body.isEmpty() || body.size() > kMaxFrameBody) return 0;
    return writeText(prefixLength(body));
}

qint64 FramedConnection::pendingBytes() const {
    return m_socket ? m_socket->bytesToWrite() : 0;
}

} // namespace korvex::net
