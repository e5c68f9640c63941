#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace korvex::history {

enum class Kind { Private = 0, Room = 1 };

// Where an outgoing private message got to; incoming lines are Received.
enum class Delivery { Received = 0, Sending = 1, Taken = 2, Delivered = 3 };

// One stored line. Names and HTML stay bytes of the wire's code page; text is the HTML reduced to what a
// reader sees, the form the full-text index holds.
struct Line {
    qint64 id = 0;
    Kind kind = Kind::Private;
    QByteArray conversation; // the peer, or the room
    QByteArray group;        // the room's group; empty for a peer
    QByteArray sender;
    qint64 atMs = 0; // milliseconds since the epoch
    bool outgoing = false;
    Delivery delivery = Delivery::Received;
    QByteArray html;
    QString text;
    QStringList pictures; // the sources of the pictures the line shows
};

// One conversation the store holds lines of, newest first in a listing.
struct Conversation {
    Kind kind = Kind::Private;
    QByteArray name;
    QByteArray group;
    qint64 lastId = 0;
};

} // namespace korvex::history
