/*
 * Encodes command text with encodeCommand and passes the result to the connection's writeText.
 */
#include "SendCommand.h"

#include "Envelope.h"
#include "FramedConnection.h"

namespace korvex::net {

qint64 sendCommand(FramedConnection& connection, const QByteArray& commandText) {
    // When inactive, this returns before encoding, so the command text is never encoded.
    if (!connection.active()) return 0;
    return connection.writeText(encodeCommand(commandText));
}

} // namespace korvex::net
