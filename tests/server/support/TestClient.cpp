/*
 * Wraps a FramedConnection in a protocol client. Every received frame is decoded and split into
 * commands, which are appended to m_inbox in arrival order. waitFor, receives and takeAll remove
 * what they return, so each command can be taken only once. Commands that no test takes stay
 * queued until clearInbox(). Decode failures are only counted, and the text that decoding returned
 * is still parsed.
 */
#include "TestClient.h"

#include "net/Envelope.h"
#include "net/SendCommand.h"

#include <QSignalSpy>
#include <QTest>

namespace korvex::testing {

TestClient::TestClient(quint16 port, QString host) {
    m_client.setAddress(host);
    m_client.setPort(port);
    QObject::connect(&m_client, &net::FramedConnection::frameReceived,
                     [this](net::FramedConnection*, const QByteArray& frame) {
                         QString error;
                         const QByteArray text = net::decodeFrameBody(frame, &error);
                         // A decode error does not drop the frame; whatever text came back is
                         // still read for commands.
                         if (!error.isEmpty()) ++m_decodeErrors;
                         net::CommandReader reader(text);
                         net::ParsedCommand cmd;
                         // One frame can carry several commands; each is queued in the order the
                         // reader yields it.
                         while (reader.next(cmd))
                             m_inbox << cmd;
                     });
}

TestClient::~TestClient() { m_client.setActive(false); }

bool TestClient::connect(int timeoutMs) {
    QSignalSpy connected(&m_client, &net::FramedConnection::connected);
    m_client.setActive(true);
    return connected.count() > 0 || connected.wait(timeoutMs);
}

void TestClient::disconnect() { m_client.setActive(false); }

bool TestClient::connected() const { return m_client.active(); }

bool TestClient::waitDisconnected(int timeoutMs) {
    return QTest::qWaitFor([&] { return !m_client.active(); }, timeoutMs);
}

void TestClient::send(const QByteArray& commandText) { net::sendCommand(m_client, commandText); }

void TestClient::send(const QByteArray& name, std::initializer_list<QByteArray> fields) {
    send(net::makeCommand(name, fields));
}

void TestClient::sendUncompressed(const QByteArray& commandText) {
    // Builds the frame by hand: raw encoding plus length prefix, written directly instead of going
    // through sendCommand.
    m_client.writeText(net::prefixLength(net::encodeCommandRaw(commandText)));
}

void TestClient::sendRaw(const QByteArray& bytes) { m_client.writeText(bytes); }

std::optional<net::ParsedCommand> TestClient::waitFor(const QByteArray& name, const Match& match,
                                                      int timeoutMs) {
    std::optional<net::ParsedCommand> found;
    auto take = [&] {
        for (qsizetype i = 0; i < m_inbox.size(); ++i) {
            // An empty Match accepts any command of that name; the oldest matching entry wins.
            if (m_inbox[i].name == name && (!match || match(m_inbox[i]))) {
                found = m_inbox.takeAt(i);
                return true;
            }
        }
        return false;
    };
    // A command already in the inbox is returned without running the event loop at all.
    if (take()) return found;
    (void)QTest::qWaitFor(take, timeoutMs);
    return found;
}

bool TestClient::receives(const QByteArray& name, const Match& match, int waitMs) {
    // Always waits the full waitMs, even if the command arrives early, then takes at most one
    // without further waiting.
    QTest::qWait(waitMs);
    return waitFor(name, match, 0).has_value();
}

QList<net::ParsedCommand> TestClient::takeAll(const QByteArray& name) {
    QList<net::ParsedCommand> out;
    // The index advances only when nothing was removed, since takeAt shifts the later entries down
    // by one.
    for (qsizetype i = 0; i < m_inbox.size();) {
        if (m_inbox[i].name == name)
            out << m_inbox.takeAt(i);
        else
            ++i;
    }
    return out;
}

bool TestClient::login(const QByteArray& nick, const QByteArray& password) {
    // Besides nick and password, the same two fixed strings are sent by every test client.
    send("Login", {nick, password, "00-11-22-33-44-55", "0123456789ABCDEF"});
    auto reply = waitFor("RLogin");
    // A missing RLogin within the default 5000 ms, or any first field other than "OK", gives
    // false; a received RLogin is removed either way.
    return reply && reply->field(1) == "OK";
}

TestClient::Match Field(int number, const QByteArray& value) {
    // Number and value are captured by copy, so the matcher stays valid after the caller's
    // arguments are gone.
    return [number, value](const net::ParsedCommand& c) { return c.field(number) == value; };
}

} // namespace korvex::testing
