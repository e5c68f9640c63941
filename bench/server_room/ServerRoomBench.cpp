// One room of 1,000 members over loopback: chat lines at 20 per second in total, each relayed by the server
// to every member; the time from sending a line to its arrival at each member (median, p99) and the server's
// CPU time per line.
#if __has_include("server/Server.h")
#include "server/Log.h"
#include "server/Server.h"
#else
#include "Log.h"
#include "Server.h"
#endif

#include "net/Command.h"
#include "net/Envelope.h"
#include "net/SendCommand.h"
#include "net/FramedConnection.h"
#include "support/LoopbackServer.h"
#include "support/Ratio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace korvex;

namespace {

// A room of n members, 1,000 from main, is filled over loopback and then timed as it relays chat
// lines. Each client's frame handler answers its login reply with a JoinRoom, counts join replies,
// and records each chat line's send-to-arrival time in a shared vector. The main loop waits for
// every connection, sends all logons, waits until every member has joined, then sends 60 lines at
// a fixed pace from rotating senders while pumping Qt events. The run ends once every member has
// received every line; the median, p99 and the server's CPU time per line become the reported
// counters.
void BM_RoomRelay(benchmark::State& state) {
    const int n = int(state.range(0));
    const int lines = 60; // three seconds at 20 lines per second
    const qint64 gapNs = 50'000'000;
    std::vector<double> latenciesUs;
    double cpuPerLineUs = 0;
    for (auto _ : state) {
        bench::LoopbackServer server(n, [](server::Server& s) { s.rooms().seedDemo(); });
        std::vector<std::unique_ptr<net::FramedConnection>> clients;
        int connected = 0, joined = 0;
        qint64 received = 0;
        latenciesUs.clear();
        // Every member, the sender included, receives each line (the wait below expects n*lines),
        // so 60,000 entries at n = 1,000.
        latenciesUs.reserve(size_t(n) * lines);
        for (int i = 0; i < n; ++i) {
            auto c = std::make_unique<net::FramedConnection>();
            c->setAddress("127.0.0.1");
            c->setPort(server.port());
            QObject::connect(c.get(), &net::FramedConnection::connected, [&] { ++connected; });
            // The connection object stays at this address after the unique_ptr moves into the
            // vector, so the handler can send on it.
            net::FramedConnection* raw = c.get();
            QObject::connect(
                c.get(), &net::FramedConnection::frameReceived,
                [&, raw, i](net::FramedConnection*, const QByteArray& frame) {
                    const QByteArray text = net::decodeFrameBody(frame);
                    net::CommandReader reader(text);
                    net::ParsedCommand cmd;
                    while (reader.next(cmd)) {
                        if (cmd.name == "RLogin") {
                            // The join goes out as soon as that member's login is answered, so
                            // joins overlap the remaining logons.
                            net::sendCommand(
                                *raw,
                                net::makeCommand("JoinRoom",
                                                 {"user" + QByteArray::number(i), "Lobby", "Welcome", {}}));
                        } else if (cmd.name == "RJoinRoom") {
                            ++joined;
                        } else if (cmd.name == "ChatMsg") {
                            // The stamp the sender put in the line is read back as field 3.
                            latenciesUs.push_back(double(bench::currentNs() - cmd.field(3).toLongLong()) /
                                                  1000.0);
                            ++received;
                        }
                    }
                });
            clients.push_back(std::move(c));
        }
        for (auto& c : clients)
            c->setActive(true);
        if (!bench::spinUntil([&] { return connected == n; }, 60000))
            return state.SkipWithError("clients did not connect");
        for (int i = 0; i < n; ++i)
            net::sendCommand(*clients[size_t(i)],
                             net::makeCommand("Login", {"user" + QByteArray::number(i), "secret1", "", ""}));
        if (!bench::spinUntil([&] { return joined == n; }, 120000))
            return state.SkipWithError("joins did not finish");
        // The predicate is never true, so this only pumps events for 300 ms, keeping join
        // announcements out of the timed window.
        bench::spinUntil([] { return false; }, 300); // the arrival announcements settle

        const double cpuBefore = server.cpuSeconds();
        // next advances by gapNs from the schedule, not from the actual send time, so a late line
        // does not shift the ones after it; if the loop falls behind, lines go out back to back
        // until it catches up.
        qint64 next = bench::currentNs();
        for (int sent = 0; sent < lines;) {
            if (bench::currentNs() >= next) {
                // Senders rotate; with 60 lines and 1,000 members, users 0 to 59 send one each.
                const int from = sent % n;
                net::sendCommand(*clients[size_t(from)],
                                 net::makeCommand("ChatMsg", {"Welcome", "user" + QByteArray::number(from),
                                                              QByteArray::number(bench::currentNs())}));
                ++sent;
                next += gapNs;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        // 1,000 members times 60 lines is 60,000 arrivals.
        if (!bench::spinUntil([&] { return received >= qint64(n) * lines; }, 60000))
            return state.SkipWithError("lines were lost");
        // Covers the relay to all members, so with n = 1,000 each line's figure includes 1,000
        // writes.
        cpuPerLineUs = (server.cpuSeconds() - cpuBefore) * 1e6 / lines;
        for (auto& c : clients)
            c->setActive(false);
    }
    // Only the last iteration's latencies are kept; p99 of 60,000 is index 59,400.
    std::sort(latenciesUs.begin(), latenciesUs.end());
    state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
    state.counters["server_cpu_us_per_line"] = cpuPerLineUs;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    server::setLoggingEnabled(false);
    benchmark::RegisterBenchmark("RoomRelay", BM_RoomRelay)
        ->Arg(1000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    korvex::bench::declareFigure("server_room_relay_median", "RoomRelay/1000/iterations:1", "median_us",
                                 "us");
    korvex::bench::declareFigure("server_room_relay_p99", "RoomRelay/1000/iterations:1", "p99_us", "us");
    korvex::bench::declareFigure("server_room_cpu_per_line", "RoomRelay/1000/iterations:1",
                                 "server_cpu_us_per_line", "us");
    return korvex::bench::runWithRatios(argc, argv);
}
