#pragma once

// A user as a protocol-level client beside the real program: it logs on with commands sent by hand and keeps
// every command it receives, so a test can play the other side of a conversation or a transfer.

#include "Desktop.h"
#include "net/Command.h"
#include "net/Envelope.h"
#include "net/FramedConnection.h"
#include "net/SendCommand.h"

#include <QElapsedTimer>
#include <QList>
#include <initializer_list>
#include <optional>

namespace e2e {

struct ProtocolPeer {
    explicit ProtocolPeer(quint16 port) {
        QObject::connect(&connection, &korvex::net::FramedConnection::frameReceived,
                         [this](korvex::net::FramedConnection*, const QByteArray& frame) {
                             const QByteArray text = korvex::net::decodeFrameBody(frame);
                             korvex::net::CommandReader reader(text);
                             korvex::net::ParsedCommand cmd;
                             while (reader.next(cmd))
                                 inbox << cmd;
                         });
        connection.setAddress("127.0.0.1");
        connection.setPort(port);
        connection.setActive(true);
    }
    // The first command of that name received within ms (taken out of the inbox).
    std::optional<korvex::net::ParsedCommand> waitFor(const QByteArray& name, int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            for (qsizetype i = 0; i < inbox.size(); ++i)
                if (inbox[i].name == name) return inbox.takeAt(i);
            pause(20);
        }
        return std::nullopt;
    }
    void send(const QByteArray& name, std::initializer_list<QByteArray> fields) {
        korvex::net::sendCommand(connection, korvex::net::makeCommand(name, fields));
    }
    korvex::net::FramedConnection connection;
    QList<korvex::net::ParsedCommand> inbox;
};

} // namespace e2e
