// The sound port of the command server: handshakes and voice packets in any framing, from a connection on
// the address of room members. alice holds the mic in "Welcome" and bob listens there with a bound sound
// connection, so relayed packets take the whole path. Input: one byte (bit 0: start with a valid
// handshake, bit 1: high speed), then the raw bytes of the connection.
#include "ServerHarness.h"
#include "net/Envelope.h"
#include "net/Frame.h"
#include "net/MediaPackets.h"

#include <QCoreApplication>
#include <cstdint>

namespace {

using korvex::fuzz::NullPeer;
using korvex::net::encodeCommand;
using korvex::net::makeCommand;
using korvex::server::Server;

Server* server() {
    static Server* s = [] {
        auto* srv = korvex::fuzz::makeRoomServer("fuzz_sound_relay");
        const quint64 alice = 1;
        srv->input(alice, encodeCommand(makeCommand("SetMic", {"alice", "Welcome", "Lobby"})));
        const quint64 listener = srv->sound().attachPeer(std::make_unique<NullPeer>());
        srv->sound().input(
            listener, korvex::net::prefixLength(korvex::net::buildSoundHandshake({"Welcome", true, "GSM1"})));
        return srv;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Server& srv = *server();
    const bool handshakeFirst = data[0] & 1;
    const bool highSpeed = data[0] & 2;
    const quint64 id = srv.sound().attachPeer(std::make_unique<NullPeer>());
    if (handshakeFirst)
        srv.sound().input(
            id, korvex::net::prefixLength(korvex::net::buildSoundHandshake({"Welcome", highSpeed, "GSM1"})));
    srv.sound().input(id, QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    srv.sound().peerGone(id);
    // Closed connections are removed from the event loop.
    QCoreApplication::processEvents();
    return 0;
}
