#pragma once

#include "Peer.h"
#include "Storage.h"

#include "net/Command.h"
#include "net/Frame.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <deque>
#include <memory>
#include <optional>

namespace korvex::server {

// A private message delivered to this session's user whose read receipt may still come back.
struct PendingReceipt {
    qint64 senderId = 0;
    QByteArray window; // the sender's message window, named in the receipt
    qint64 deliveredMs = 0;
};

// One command connection and, once logged on, the user behind it.
struct Session {
    quint64 id = 0;
    std::unique_ptr<Peer> peer;
    QByteArray address;
    net::FrameAssembler assembler;
    qint64 lastInputMs = 0;
    bool probeSent = false;
    bool closing = false;
    qint64 closingSinceMs = 0;

    // While a password hash for this connection runs on the hashing pool its input waits, so its commands are
    // still handled one after the other in the order they came.
    bool inputPaused = false;
    std::optional<net::ParsedCommand> parkedCommand; // a logon waiting for a free check of its address
    QByteArray heldText;                             // the rest of the frame whose command began the pause
    int heldTextBudget = 0;                          // commands that frame may still run
    std::deque<QByteArray> heldFrames;               // frames that arrived during the pause
    qint64 heldBytes = 0;

    // Logged-on state; account.id == 0 before logon.
    Account account;
    QByteArray nickKey;
    QSet<qint64> contactIds;      // the user's contact list
    QSet<QByteArray> blockedKeys; // names on the user's block list, lower case
    QList<PendingReceipt> receipts;
    // The room (lower case) an administrator moved the user to: his client's re-join needs no password.
    QByteArray pendingMoveRoom;

    bool loggedOn() const { return account.id != 0; }
};

} // namespace korvex::server
