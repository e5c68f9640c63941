/*
 * Checks FramedConnection against a QTcpServer on the loopback interface. EventLog records the
 * connection's signals in order, and LoopbackPeer plays the server side by reading and writing the
 * accepted socket directly. The tests cover the order of lookup, connecting, connect, error and
 * disconnect events; length-prefixed sends and their size limit; frame delivery both ways; and
 * closing or reopening the connection. They also check that address settings are refused while the
 * connection is open.
 */
#include "net/FramedConnection.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using korvex::net::FramedConnection;
using korvex::net::FramedConnectionError;

namespace {

// A loopback server that accepts one peer; the test drives the peer socket directly.
struct LoopbackPeer {
    // Listens on port 0, so the system picks a free port for each test.
    QTcpServer server;
    // Owned by the server once accepted.
    QTcpSocket* peer = nullptr;

    LoopbackPeer() { EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }
    bool accept() {
        // Skips waiting when the connection has already queued.
        if (!server.hasPendingConnections() && !server.waitForNewConnection(5000)) return false;
        peer = server.nextPendingConnection();
        return peer != nullptr;
    }
    // Reads until n bytes have arrived or 5 s pass, so it may return fewer than n.
    QByteArray readExactly(qsizetype n) {
        // Spin the event loop: the client flushes its queue from there.
        QByteArray data;
        (void)QTest::qWaitFor(
            [&] {
                data += peer->read(n - data.size());
                return data.size() == n;
            },
            5000);
        return data;
    }
};

// Records the order of events as short names.
struct EventLog {
    // Signal names in the order they were emitted.
    QStringList events;
    QList<QByteArray> frames;
    void attach(FramedConnection& c) {
        QObject::connect(&c, &FramedConnection::lookingUp, [this] { events << "lookup"; });
        QObject::connect(&c, &FramedConnection::connecting, [this] { events << "connecting"; });
        QObject::connect(&c, &FramedConnection::connected, [this] { events << "connect"; });
        QObject::connect(&c, &FramedConnection::disconnected, [this] { events << "disconnect"; });
        QObject::connect(&c, &FramedConnection::errorOccurred, [this] { events << "error"; });
        QObject::connect(&c, &FramedConnection::frameReceived,
                         [this](FramedConnection*, const QByteArray& f) { frames << f; });
    }
};

// Waits for connected before accepting, so the client's connection is already pending on the
// server.
void connectClient(FramedConnection& client, LoopbackPeer& peer) {
    client.setAddress("127.0.0.1");
    client.setPort(peer.server.serverPort());
    QSignalSpy connected(&client, &FramedConnection::connected);
    client.setActive(true);
    ASSERT_TRUE(connected.wait(5000));
    ASSERT_TRUE(peer.accept());
}

} // namespace

TEST(FramedConnection, ConnectEventsInOrderAndFramesBothWays) {
    LoopbackPeer peer;
    FramedConnection client;
    EventLog log;
    log.attach(client);
    connectClient(client, peer);
    EXPECT_EQ(log.events, (QStringList{"lookup", "connecting", "connect"}));
    EXPECT_TRUE(client.active());

    // sendStream returns the bytes written, prefix included: 42 + 7 = 49. An empty body sends
    // nothing and returns 0.
    EXPECT_EQ(client.sendStream(QByteArray(42, 'x')), 49);
    EXPECT_EQ(client.sendStream(QByteArray()), 0);
    EXPECT_EQ(peer.readExactly(49), "0000042" + QByteArray(42, 'x'));

    // Two frames in one write must come out as two frameReceived signals.
    peer.peer->write("0000005hello0000003abc");
    peer.peer->flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.frames.size() == 2; }, 5000));
    EXPECT_EQ(log.frames, (QList<QByteArray>{"hello", "abc"}));
}

// With a host name instead of an address, the same event order holds, lookup included.
TEST(FramedConnection, HostNameIsLookedUp) {
    LoopbackPeer peer;
    FramedConnection client;
    EventLog log;
    log.attach(client);
    client.setHost("localhost");
    client.setPort(peer.server.serverPort());
    QSignalSpy connected(&client, &FramedConnection::connected);
    client.setActive(true);
    ASSERT_TRUE(connected.wait(5000));
    EXPECT_EQ(log.events, (QStringList{"lookup", "connecting", "connect"}));
}

TEST(FramedConnection, LargeWriteArrivesWhole) {
    LoopbackPeer peer;
    FramedConnection client;
    connectClient(client, peer);
    // Far larger than a socket send buffer: the rest is queued and flushed in order.
    QByteArray body(8 * 1024 * 1024, Qt::Uninitialized);
    // A repeating byte pattern, so any reordered or dropped span fails the body comparison.
    for (qsizetype i = 0; i < body.size(); ++i) body[i] = char(i * 7);
    // The 8 MiB body gets the header "8388608". "tail" becomes 4 + 7 = 11 bytes and must follow
    // the body in order.
    EXPECT_EQ(client.sendStream(body), body.size() + 7);
    EXPECT_EQ(client.sendStream("tail"), 11);
    QByteArray got;
    const qsizetype want = body.size() + 7 + 11;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            got += peer.peer->readAll();
            return got.size() >= want;
        },
        20000));
    EXPECT_EQ(got.left(7), "8388608");
    EXPECT_TRUE(got.mid(7, body.size()) == body);
    EXPECT_EQ(got.mid(7 + body.size()), "0000004tail");
}

TEST(FramedConnection, TooLargeBodyIsRefused) {
    LoopbackPeer peer;
    FramedConnection client;
    connectClient(client, peer);
    // Ten million bytes cannot be written in seven digits (at most 9,999,999), so nothing is sent
    // and 0 is returned.
    EXPECT_EQ(client.sendStream(QByteArray(10'000'000, 'x')), 0);
}

// With no connection open, both write calls send nothing and return 0.
TEST(FramedConnection, WritesWhileClosedSendNothing) {
    FramedConnection client;
    EXPECT_EQ(client.writeText("abc"), 0);
    EXPECT_EQ(client.sendStream("abc"), 0);
}

TEST(FramedConnection, PeerClosesConnection) {
    LoopbackPeer peer;
    FramedConnection client;
    EventLog log;
    log.attach(client);
    connectClient(client, peer);
    // A close from the peer must end in disconnect with no error signal.
    peer.peer->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !client.active(); }, 5000));
    EXPECT_EQ(log.events.last(), "disconnect");
    EXPECT_FALSE(log.events.contains("error"));
}

TEST(FramedConnection, LocalCloseRaisesDisconnectAndCanReopen) {
    LoopbackPeer peer;
    FramedConnection client;
    EventLog log;
    log.attach(client);
    connectClient(client, peer);
    // Closing from the client side emits disconnect before setActive returns.
    client.setActive(false);
    EXPECT_FALSE(client.active());
    EXPECT_EQ(log.events.last(), "disconnect");

    // A partial frame from the old connection must not leak into the new one.
    LoopbackPeer second;
    // The port can change once the connection is closed. The second peer's frame must arrive
    // alone.
    client.setPort(second.server.serverPort());
    QSignalSpy connected(&client, &FramedConnection::connected);
    client.setActive(true);
    ASSERT_TRUE(connected.wait(5000));
    ASSERT_TRUE(second.accept());
    second.peer->write("0000002ok");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !log.frames.isEmpty(); }, 5000));
    EXPECT_EQ(log.frames, QList<QByteArray>{"ok"});
}

// A refused connection emits error only, never connect or disconnect.
TEST(FramedConnection, FailedConnectRaisesOnlyError) {
    quint16 port;
    {
        // The listener is destroyed at the end of this block, leaving a port with nothing behind
        // it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort(); // closed again: nothing listens there now
    }
    FramedConnection client;
    EventLog log;
    log.attach(client);
    client.setAddress("127.0.0.1");
    client.setPort(port);
    QSignalSpy error(&client, &FramedConnection::errorOccurred);
    client.setActive(true);
    ASSERT_TRUE(error.wait(5000));
    // Gives any late signal time to arrive, so an extra event would show up in the log.
    QTest::qWait(50);
    EXPECT_EQ(log.events, (QStringList{"lookup", "connecting", "error"}));
    EXPECT_FALSE(client.active());
    EXPECT_EQ(client.lastError(), QAbstractSocket::ConnectionRefusedError);
    // Must not throw now that the connection is closed.
    client.setPort(port + 1); // closed again, so the settings may change
}

// While open, each setter throws FramedConnectionError with this message.
TEST(FramedConnection, SettingsLockedWhileOpen) {
    LoopbackPeer peer;
    FramedConnection client;
    connectClient(client, peer);
    try {
        client.setPort(1);
        FAIL() << "expected a refusal";
    } catch (const FramedConnectionError& e) {
        EXPECT_STREQ(e.what(), "Can't change value while socket is active");
    }
    EXPECT_THROW(client.setHost("example"), FramedConnectionError);
    EXPECT_THROW(client.setAddress("10.0.0.1"), FramedConnectionError);
    // Setting the current value again is allowed.
    EXPECT_NO_THROW(client.setPort(client.port())); // the same value changes nothing
}

TEST(FramedConnection, HandlerMayCloseDuringRead) {
    LoopbackPeer peer;
    FramedConnection client;
    EventLog log;
    log.attach(client);
    connectClient(client, peer);
    // Closes the connection from inside the first frame's handler.
    QObject::connect(&client, &FramedConnection::frameReceived,
                     [&](FramedConnection* c, const QByteArray&) { c->setActive(false); });
    peer.peer->write("0000001a0000001b");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !log.frames.isEmpty(); }, 5000));
    // Lets any further read run, so a second frame would still show up here.
    QTest::qWait(50);
    EXPECT_EQ(log.frames, QList<QByteArray>{"a"});
    EXPECT_FALSE(client.active());
}

// Unlike a refused connection, a failed lookup emits error and then disconnect.
TEST(FramedConnection, FailedLookupRaisesErrorThenDisconnect) {
    FramedConnection client;
    EventLog log;
    log.attach(client);
    // The ".invalid" top-level domain never resolves.
    client.setHost("no-such-host.invalid");
    client.setPort(7000);
    QSignalSpy disconnected(&client, &FramedConnection::disconnected);
    client.setActive(true);
    ASSERT_TRUE(disconnected.wait(10000));
    EXPECT_EQ(log.events, (QStringList{"lookup", "error", "disconnect"}));
    EXPECT_FALSE(client.active());
    EXPECT_EQ(client.lastError(), QAbstractSocket::HostNotFoundError);
}
