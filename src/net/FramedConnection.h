#pragma once

#include "Frame.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <stdexcept>

class QTcpSocket;

namespace korvex::net {

// Raised by the Host, Address and Port setters while a connection is open or being opened.
class FramedConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A framed TCP client connection. Events arrive as signals on the thread that owns the object, from its event
// loop; every received frame is delivered whole through frameReceived.
class FramedConnection : public QObject {
    Q_OBJECT
public:
    explicit FramedConnection(QObject* parent = nullptr);
    ~FramedConnection() override;

    // True between connected and disconnected. Setting true starts a connection attempt; false closes it.
    bool active() const { return m_active; }
    // A host lookup or a connect is under way.
    bool opening() const { return m_opening; }
    void setActive(bool active);

    QString host() const { return m_host; }
    void setHost(const QString& host);
    QString address() const { return m_address; }
    void setAddress(const QString& address);
    quint16 port() const { return m_port; }
    void setPort(quint16 port);

    // Writes the bytes in order; what the socket cannot take now is queued and flushed when it can write.
    // Returns the number of bytes accepted, 0 when the connection is not open.
    qint64 writeText(const QByteArray& bytes);

    // Frames body with its seven-digit length and writes it. 0 when not connected, for an empty body, and for
    // a body too long for seven digits.
    qint64 sendStream(const QByteArray& body);

    // Bytes accepted but not yet handed to the network.
    qint64 pendingBytes() const;

    QAbstractSocket::SocketError lastError() const { return m_lastError; }
    QString lastErrorString() const { return m_lastErrorString; }

signals:
    void lookingUp(korvex::net::FramedConnection* sender);
    void connecting(korvex::net::FramedConnection* sender);
    void connected(korvex::net::FramedConnection* sender);
    void disconnected(korvex::net::FramedConnection* sender);
    void frameReceived(korvex::net::FramedConnection* sender, const QByteArray& frame);
    void errorOccurred(korvex::net::FramedConnection* sender);

private:
    void open();
    void connectTo(const QString& address);
    void close();
    void onConnected();
    void onDisconnected();
    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void fail(QAbstractSocket::SocketError error, const QString& text);
    void checkChangeable() const;
    bool socketOpen() const;

    QTcpSocket* m_socket = nullptr;
    FrameAssembler m_assembler;
    QString m_host;
    QString m_address;
    quint16 m_port = 0;
    bool m_active = false;
    bool m_opening = false; // lookup or connect in progress
    int m_lookupId = -1;
    QAbstractSocket::SocketError m_lastError = QAbstractSocket::UnknownSocketError;
    QString m_lastErrorString;
};

} // namespace korvex::net
