/*
 * Drives a video connection to the server on the loopback address, header-only. A handshake with
 * room and user goes out first, then pictures sent as named JPEG frames. Each incoming frame that
 * parses as a video frame is queued. received() waits and then hands the queue over and empties
 * it, while arrived() only looks at it. Frames that fail to parse are dropped.
 */
#pragma once

#include "net/FramedConnection.h"
#include "net/MediaPackets.h"

#include <QList>
#include <QSignalSpy>
#include <QTest>
#include <utility>

namespace korvex::testing {

// A media room window's video connection as the server sees it.
class VideoClient {
public:
    // The host is fixed to loopback; only the port varies.
    explicit VideoClient(quint16 port) {
        m_connection.setAddress(QStringLiteral("127.0.0.1"));
        m_connection.setPort(port);
        QObject::connect(&m_connection, &net::FramedConnection::frameReceived,
                         [this](net::FramedConnection*, const QByteArray& frame) {
                             if (auto f = net::parseVideoFrame(frame)) m_received << *f;
                         });
    }
    ~VideoClient() { m_connection.setActive(false); }
    bool connect() {
        QSignalSpy connected(&m_connection, &net::FramedConnection::connected);
        m_connection.setActive(true);
        // The count is checked first in case the connected signal fired inside setActive(); the
        // timeout is a fixed 5000 ms.
        return connected.count() > 0 || connected.wait(5000);
    }
    void handshake(const QByteArray& room, const QByteArray& user) {
        send(net::buildVideoHandshake({room, user}));
    }
    void sendPicture(const QByteArray& jpeg, const QByteArray& name) {
        send(net::buildVideoFrame(jpeg, name));
    }
    void send(const QByteArray& body) { m_connection.sendStream(body); }
    QList<net::VideoFrame> received(int waitMs = 300) {
        QTest::qWait(waitMs);
        // The returned frames are removed, so a later arrived() or received() starts empty.
        return std::exchange(m_received, {});
    }
    // What arrived so far, without waiting.
    const QList<net::VideoFrame>& arrived() const { return m_received; }
    // The default timeout of 3000 ms is shorter than the 5000 ms the connect wait uses.
    bool waitDisconnected(int timeoutMs = 3000) {
        return QTest::qWaitFor([&] { return !m_connection.active(); }, timeoutMs);
    }
    // Gives tests direct access to the underlying connection, for steps the helpers above do not
    // cover.
    net::FramedConnection& connection() { return m_connection; }

private:
    net::FramedConnection m_connection;
    QList<net::VideoFrame> m_received;
};

} // namespace korvex::testing
