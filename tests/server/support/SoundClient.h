#pragma once

#include "net/FramedConnection.h"
#include "net/MediaPackets.h"

#include <QList>

namespace korvex::testing {

// A room window's sound connection as the server sees it: the handshake, voice packets out, frames in.
class SoundClient {
public:
    SoundClient(quint16 port, const QString& host = QStringLiteral("127.0.0.1"));
    ~SoundClient();

    bool connect(int timeoutMs = 5000);
    void handshake(const QByteArray& room, bool highSpeed, const QByteArray& codec = "GSM1");
    void sendHighQuality(const QByteArray& codec, const QByteArray& audio);
    void sendLowQuality(const QByteArray& audio);
    void sendFrame(const QByteArray& body);

    // Lets the event loop run for waitMs and returns what arrived meanwhile (and before).
    QList<net::VoicePacket> received(int waitMs = 300);
    bool waitDisconnected(int timeoutMs = 5000);
    bool connected() const { return m_connection.active(); }

private:
    net::FramedConnection m_connection;
    QList<net::VoicePacket> m_received;
};

} // namespace korvex::testing
