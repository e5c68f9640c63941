/*
 * Checks that the server survives malformed, oversized or abruptly cut input and clients that stop
 * reading. It uses a ServerFixture with logged-on TestClients alongside raw QTcpSockets. Each bad
 * connection is opened beside two healthy users, alice and bob, and after every case
 * expectStillServed sends a private message between them to show the server still relays. A case
 * expects the server either to close the raw socket or to keep it open and still answer a version
 * request, which is read back through a FrameAssembler. The tests end by checking session or
 * online counts, so every bad connection must have been cleaned up.
 */
#include "support/ServerFixture.h"

#include "net/Compression.h"
#include "net/Envelope.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using korvex::net::makeCommand;
using korvex::testing::Field;
using korvex::testing::ServerFixture;

namespace {

// Wraps a body in the length header the server reads; the cases below that need a broken header
// write their own bytes instead.
QByteArray frame(const QByteArray& body) { return korvex::net::prefixLength(body); }

// Draws n bytes from the global generator, so each run sends different noise and no case may
// depend on the exact content.
QByteArray randomBytes(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    for (auto& c : b) c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// Two well-behaved users must keep talking whatever the others send.
void expectStillServed(korvex::testing::TestClient& alice, korvex::testing::TestClient& bob, const char* after) {
    // The case name goes into field 2 so that bob's wait matches the message from this iteration
    // rather than one from an earlier case.
    alice.send("PrivMsg", {"bob", "alice", after, "msg1"});
    EXPECT_TRUE(bob.waitFor("PrivMsg", Field(2, after))) << "after " << after;
    // alice must also get RPrivMsg back, so both the relay and the answer to the sender are
    // checked after every case.
    EXPECT_TRUE(alice.waitFor("RPrivMsg")) << "after " << after;
}

TEST(ServerRobustness, BadInputIsDroppedAndOthersKeepBeingServed) {
    ServerFixture f;
    f.addUser("alice");
    f.addUser("bob");
    auto alice = f.loggedOn("alice");
    auto bob = f.loggedOn("bob");

    // version is a complete frame; it is written after each surviving case to probe whether the
    // connection still works.
    const QByteArray version = korvex::net::encodeCommand(makeCommand("GetVersion"));
    // The first seven bytes are the length header, as the seven-digit headers of the zero-length
    // and huge-length cases show; goodBody is the bare envelope that is cut or trimmed below to
    // build broken envelopes.
    const QByteArray goodBody = version.mid(7);
    // 17 << 20 is 17825792 bytes of one letter, which zlib shrinks to a small frame that inflates
    // beyond what the server accepts.
    const QByteArray bomb = korvex::net::encodeCommandRaw(
        korvex::net::compressMarker + korvex::net::zlibCompress(QByteArray(17 << 20, 'a')));
    QByteArray flood;
    // 5000 copies of one command are packed into a single body, so a flood inside one frame must
    // not cost the connection.
    for (int i = 0; i < 5000; ++i) flood += makeCommand("GetVersion");
    QByteArray manyFields = "\x9A" "GetVersion";
    // The 80 repetitions go well beyond the 51 fields named in the matching case.
    for (int i = 0; i < 80; ++i) manyFields += "\x9C" "x";

    struct Case {
        const char* name;
        QByteArray bytes;
        bool connectionSurvives; // and keeps answering
    } cases[] = {
        {"garbage", "hello world, this is not a frame", false},
        {"zero length", "0000000", false},
        {"huge length header", "9999999" + randomBytes(4096), false},
        {"truncated envelope", frame(goodBody.left(goodBody.size() / 2)), true},
        {"non-digit key", frame("PP" + QByteArray(24, 'x') + QByteArray(8, 'y')), true},
        {"cipher length not a multiple of 8", frame(goodBody.left(goodBody.size() - 3)), true},
        {"random body", frame(randomBytes(300)), true},
        {"inflates past the limit", frame(bomb), true},
        {"five thousand commands in one frame", korvex::net::encodeCommand(flood), true},
        {"more than 51 fields", korvex::net::encodeCommand(manyFields), true},
        {"unknown command", korvex::net::encodeCommand(makeCommand("NoSuchThing", {"1"})), true},
        {"commands before logon", korvex::net::encodeCommand(makeCommand("PrivMsg", {"bob", "x", "hi", "m"})),
         true},
        {"missing fields", korvex::net::encodeCommand(makeCommand("Login")), true},
        {"plain three bytes",
         frame("\x9A"
               "p"
               "\x9C"),
         true},
    };
    // Each case gets a fresh socket, so a connection closed by one case cannot hide the outcome of
    // the next.
    for (const auto& tc : cases) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, f.port());
        ASSERT_TRUE(s.waitForConnected(5000)) << tc.name;
        s.write(tc.bytes);
        if (tc.connectionSurvives) {
            // The version request goes out right behind the bad bytes, so an answer proves the
            // server discarded them and kept reading the same stream.
            s.write(version);
            // The answer to the version request shows the connection still works.
            korvex::net::FrameAssembler frames;
            bool answered = false;
            // Reads are polled for up to 10 seconds; the assembler keeps partial frames between
            // polls, so a reply split across several reads is still found.
            EXPECT_TRUE(QTest::qWaitFor([&] {
                frames.feed(s.readAll(), [&](const QByteArray& body) {
                    // answered latches true once any decoded body contains RGetVersion, so later
                    // frames in the same poll cannot reset it.
                    answered = answered || korvex::net::decodeFrameBody(body).contains("RGetVersion");
                });
                return answered;
            }, 10000)) << tc.name;
        } else {
            // Cases that must close write nothing after the bad bytes and only wait up to 5
            // seconds for the server to drop the socket.
            EXPECT_TRUE(QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 5000))
                << tc.name;
        }
        expectStillServed(*alice, *bob, tc.name);
    }
    // After the loop's waits, bob must have no PrivMsg left; the check counts every remaining one.
    EXPECT_EQ(bob->takeAll("PrivMsg").size(), 0);
    // Every bad connection is gone and forgotten.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // reapClosed runs on every poll so sessions of closed sockets are dropped before counting;
        // 2 means only alice and bob remain.
        f.server().reapClosed();
        return f.server().sessionCount() == 2;
    }, 5000)) << f.server().sessionCount();
}

TEST(ServerRobustness, AbruptDisconnectsAnywhere) {
    ServerFixture f;
    f.addUser("alice");
    f.addUser("bob");
    f.addUser("carol");
    f.addContact("alice", "carol");
    auto alice = f.loggedOn("alice");
    auto bob = f.loggedOn("bob");
    const QByteArray login = korvex::net::encodeCommand(makeCommand("Login", {"carol", "secret1", "", ""}));
    // The cuts send 3, 7 and 20 bytes, all but the last byte, and then the whole command; only the
    // last can complete carol's logon.
    for (qsizetype cut : {qsizetype(3), qsizetype(7), qsizetype(20), login.size() - 1, login.size()}) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, f.port());
        ASSERT_TRUE(s.waitForConnected(5000));
        s.write(login.left(cut));
        s.flush();
        // The 50 ms pause lets the server read the partial bytes before abort resets the
        // connection, so the cut lands mid-parse rather than before any data arrives.
        QTest::qWait(50);
        s.abort();
        expectStillServed(*alice, *bob, "after a cut");
    }
    // carol's complete logon was followed by a drop: her contacts saw her come and go.
    EXPECT_TRUE(alice->waitFor("CLOnLine", Field(1, "carol")));
    EXPECT_TRUE(alice->waitFor("CLOffLine", Field(1, "carol")));
    // Once carol's dropped session is gone, only alice and bob count as online.
    EXPECT_EQ(f.server().onlineCount(), 2);
}

TEST(ServerRobustness, AClientThatDoesNotReadIsDisconnected) {
    auto config = ServerFixture::defaultConfig();
    // A 256 KiB output queue limit is small enough that a handful of the 30000-byte messages below
    // overflow it.
    config.maxOutputQueueBytes = 256 * 1024;
    ServerFixture f(config);
    f.addUser("alice");
    f.addUser("sleeper");
    auto alice = f.loggedOn("alice");

    QTcpSocket sleeper;
    // Both the kernel receive buffer and Qt's read buffer are kept small, so unread data backs up
    // into the server's output queue quickly.
    sleeper.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    sleeper.setReadBufferSize(4096); // Qt stops reading from the kernel once this holds 4 KiB
    sleeper.connectToHost(QHostAddress::LocalHost, f.port());
    ASSERT_TRUE(sleeper.waitForConnected(5000));
    sleeper.write(korvex::net::encodeCommand(makeCommand("Login", {"sleeper", "secret1", "", ""})));
    sleeper.flush();
    // The flood starts only once the server counts both alice and the sleeper online.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.server().onlineCount() == 2; }, 5000));

    // Incompressible messages until the server gives up on the sleeper; it never reads them.
    const QByteArray text = randomBytes(30000).toBase64().left(30000);
    bool dropped = false;
    // The loop allows up to 2000 sends; at 30000 bytes each, nine alone exceed 262144 bytes, plus
    // whatever the socket buffers hold. It stops as soon as the online count falls to 1.
    for (int i = 0; i < 2000 && !dropped; ++i) {
        alice->send("PrivMsg", {"sleeper", "alice", text, "msg1"});
        QTest::qWait(2);
        dropped = f.server().onlineCount() == 1;
    }
    EXPECT_TRUE(dropped);
    // The inbox is cleared so the next wait only sees the reply to the message below.
    alice->clearInbox();
    alice->send("PrivMsg", {"sleeper", "alice", "still there?", "msg2"});
    EXPECT_TRUE(alice->waitFor("TechMsg")); // the sleeper is no longer online
    // The overflow must cost only the sleeper its connection, never alice, the sender.
    EXPECT_TRUE(alice->connected());
}

} // namespace
