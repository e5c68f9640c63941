#include "Peer.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <sys/socket.h>

namespace korvex::server {

TcpPeer::TcpPeer(QTcpSocket* socket, std::function<void(const QByteArray&)> onInput, std::function<void()> onGone)
    : m_socket(socket) {
    QHostAddress address = socket->peerAddress();
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    m_address = (v4 ? QHostAddress(ip4) : address).toString().toLatin1();
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, onInput] {
        // The handler may close the connection; read only while it is open.
        while (socket->bytesAvailable() > 0 && socket->state() == QAbstractSocket::ConnectedState)
            onInput(socket->read(64 * 1024));
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, onGone] {
        m_gone = true;
        onGone();
    });
}

TcpPeer::~TcpPeer() {
    m_socket->disconnect();
    m_socket->abort();
    // The destructor may run inside one of the socket's own signals.
    m_socket->deleteLater();
}

void TcpPeer::write(const QByteArray& frame) {
    if (m_gone || m_socket->state() != QAbstractSocket::ConnectedState || frame.isEmpty()) return;
    qsizetype sent = 0;
    // With nothing queued the kernel takes the frame at once: no copy into the socket's buffer, and no write
    // notifier armed and disarmed for it (two system calls and a pass of the event loop per frame and peer,
    // which is most of the cost of relaying one voice packet to a thousand listeners). What the kernel does
    // not take now is queued behind, in order; errors are left for the socket to find on its own.
    if (m_socket->bytesToWrite() == 0) {
        const ssize_t n = ::send(int(m_socket->socketDescriptor()), frame.constData(), size_t(frame.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent = n;
    }
    if (sent < frame.size()) m_socket->write(frame.constData() + sent, frame.size() - sent);
}

qint64 TcpPeer::pendingBytes() const { return m_socket->bytesToWrite(); }

void TcpPeer::close() {
    if (m_gone) return;
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState) m_gone = true;
}

void TcpPeer::abort() {
    if (m_gone) return;
    m_socket->abort();
    m_gone = true;
}

bool TcpPeer::finished() const { return m_gone || m_socket->state() == QAbstractSocket::UnconnectedState; }

} // namespace korvex::server
