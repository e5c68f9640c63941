#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

namespace korvex::net {
class FramedConnection;
}

namespace korvex::session {

// One media connection of the media room window (sound or video): a framed connection to the command host at
// a port of the logon reply. The handshake frame goes out on every connect and again as the keep-alive; the
// time of the last activity (a handshake sent, a frame received) tells the owner's ping when one is due.
class MediaConnection : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kKeepAliveMs = 60000;

    explicit MediaConnection(QObject* parent = nullptr);
    ~MediaConnection() override;

    // Builds the handshake at the moment it is sent (the codec or the name may change in between).
    void setHandshake(std::function<QByteArray()> build) { m_handshake = std::move(build); }
    // Where to connect; takes effect at the next open.
    void setTarget(const QString& host, quint16 port);
    // Starts a connection attempt unless one is open or under way; false without a target.
    bool open();
    void close();
    bool isConnected() const;
    // Connected or connecting.
    bool isOpen() const;

    // One frame; 0 when not connected.
    qint64 sendFrame(const QByteArray& frame);
    void sendHandshake();

    qint64 lastActivityMs() const { return m_lastActivityMs; }
    // Connected and nothing happened for a minute.
    bool keepAliveDue(qint64 nowMs) const;

    net::FramedConnection& framed() { return *m_framed; }

signals:
    void connected();
    void disconnected();
    void frameReceived(const QByteArray& frame);

private:
    net::FramedConnection* m_framed;
    std::function<QByteArray()> m_handshake;
    QString m_host;
    quint16 m_port = 0;
    qint64 m_lastActivityMs = 0;
};

} // namespace korvex::session
