// Built twice by the typed-fields check: as it stands it must compile; with KORVEX_READ_ANOTHER_COMMANDS_FIELD
// it reads a field of "RLogin" in a "ChatMsg" listener, which the compiler must refuse.
#include "net/Protocol.h"

using namespace korvex::net::toClient;

QByteArray roomOfLine(ChatMsg::View line) {
#ifdef KORVEX_READ_ANOTHER_COMMANDS_FIELD
    return line[RLogin::Nick];
#else
    return line[ChatMsg::Room];
#endif
}
