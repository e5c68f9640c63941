/*
 * Drives one sound connection to the server. Bodies go out as framed streams. Each incoming frame
 * is parsed as a voice packet and queued until received() hands the queue over and empties it.
 * connect() has to succeed before any send call reaches the server, and the handshake usually
 * comes first.
 */
#include "SoundClient.h"

#include <QSignalSpy>
#include <QTest>

namespace korvex::testing {

SoundClient::SoundClient(quint16 port, const QString& host) {
    m_connection.setAddress(host);
    m_connection.setPort(port);
    QObject::connect(&m_connection, &net::FramedConnection::frameReceived,
                     [this](net::FramedConnection*, const QByteArray& frame) {
                         // Frames that do not parse as voice packets are dropped without a trace,
                         // so received() only ever lists parsed packets.
                         if (auto packet = net::parseVoicePacket(frame)) m_received << *packet;
                     });
}

SoundClient::~SoundClient() {
    m_connection.setActive(false);
}

bool SoundClient::connect(int timeoutMs) {
    QSignalSpy connected(&m_connection, &net::FramedConnection::connected);
    m_connection.setActive(true);
    // The count is checked first because the connected signal may already have fired inside
    // setActive(), and wait() would then miss it and time out.
    return connected.count() > 0 || connected.wait(timeoutMs);
}

void SoundClient::handshake(const QByteArray& room, bool highSpeed, const QByteArray& codec) {
    sendFrame(net::buildSoundHandshake({room, highSpeed, codec}));
}

void SoundClient::sendHighQuality(const QByteArray& codec, const QByteArray& audio) {
    sendFrame(net::buildVoicePacket(codec, audio));
}

void SoundClient::sendLowQuality(const QByteArray& audio) {
    sendFrame(net::buildLowQualityVoicePacket(audio));
}

void SoundClient::sendFrame(const QByteArray& body) {
    m_connection.sendStream(body);
}

QList<net::VoicePacket> SoundClient::received(int waitMs) {
    QTest::qWait(waitMs);
    // The queue is returned and left empty, so two calls never report the same packet.
    return std::exchange(m_received, {});
}

bool SoundClient::waitDisconnected(int timeoutMs) {
    // Runs the event loop until the connection is inactive; returns false if timeoutMs passes
    // first.
    return QTest::qWaitFor([&] { return !m_connection.active(); }, timeoutMs);
}

} // namespace korvex::testing
