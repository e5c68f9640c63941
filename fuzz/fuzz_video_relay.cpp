// The video port of the command server: handshakes and pictures in any framing, from a connection on the
// address of room members. alice has her cam on in "Welcome" and bob watches her there with a bound video
// connection, so relayed pictures take the whole path. Input: one byte (bit 0: start with alice's valid
// handshake, bit 1: then bob's), then the raw bytes of the connection.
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

QByteArray handshake(const QByteArray& user) {
    return korvex::net::prefixLength(korvex::net::buildVideoHandshake({"Welcome", user}));
}

Server* server() {
    static Server* s = [] {
        auto* srv = korvex::fuzz::makeRoomServer("fuzz_video_relay");
        const quint64 alice = 1, bob = 2;
        srv->input(alice, encodeCommand(makeCommand("VCapON", {"alice", "Welcome"})));
        srv->input(bob, encodeCommand(makeCommand("VCapFrom", {"bob", "alice", "1"})));
        return srv;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Server& srv = *server();
    // bob's viewer connection, bound afresh each run (the last run's closed with it).
    const quint64 viewer = srv.video().attachPeer(std::make_unique<NullPeer>());
    srv.video().input(viewer, handshake("bob"));
    const quint64 id = srv.video().attachPeer(std::make_unique<NullPeer>());
    if (data[0] & 1) srv.video().input(id, handshake("alice"));
    if (data[0] & 2) srv.video().input(id, handshake("bob"));
    srv.video().input(id, QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    srv.video().peerGone(id);
    srv.video().peerGone(viewer);
    // bob's choice ended with his connection: he makes it again for the next run.
    srv.input(2, encodeCommand(makeCommand("VCapFrom", {"bob", "alice", "1"})));
    QCoreApplication::processEvents();
    return 0;
}
