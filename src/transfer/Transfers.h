#pragma once

#include <QByteArray>
#include <QString>

namespace korvex::session {
class ClientContext;
class CommandDispatcher;
} // namespace korvex::session

namespace korvex::transfer {

class TransferQueue;
class TransferWindow;

// The dispatcher's handlers of "RequestSend", "AcceptSend", "SendFile", "GotChunk" and "StopSend", driving
// queue.
void registerTransferHandlers(session::CommandDispatcher& dispatcher, TransferQueue& queue);

// The transfer queue of the session (made with it by installTransfers), its handlers, the transfer window
// shown when offers and acceptances arrive, and the hooks of the other layers: the message window's file
// button and dropped files, the room user menu's "Send File...", the tray's "File Transfers...".
void installTransfers(session::ClientContext& ctx);
TransferQueue& transferQueue(session::ClientContext& ctx);
// The transfer window, made hidden at the first use; it lives as long as the session.
TransferWindow& transferWindow(session::ClientContext& ctx);
// Offers a file to peer as the windows do: refusals are shown, then the transfer window.
void sendFile(session::ClientContext& ctx, const QString& path, const QByteArray& peer);

} // namespace korvex::transfer
