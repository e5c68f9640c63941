// Fan-out cost of the command server and private-message latency under load, over loopback.
#include "server/Log.h"
#include "server/Server.h"

#include "net/Command.h"
#include "net/Envelope.h"
#include "net/SendCommand.h"
#include "net/FramedConnection.h"

#include "support/LoopbackServer.h"
#include "support/Ratio.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>


#include <algorithm>
#include <memory>
#include <vector>

using namespace korvex;

namespace {

// A peer that keeps what it is given in memory, as a socket's write buffer would.
class MemoryPeer : public server::Peer {
public:
    // Two costs of the command server's fan-out are measured here: broadcasting one chat line to
    // 1,000 in-memory peers by enciphering it per recipient or once for all, and relaying private
    // messages among 100 or 1,000 real loopback clients. In the relay test each client's frame
    // handler decodes its frames and counts login answers and arrived messages in locals the main
    // loop polls. The main loop first waits for all connections, then all logons, then keeps a
    // fixed window of messages in flight while pumping Qt events on the same thread. Main
    // registers each test and names the counters that become reported figures.
    void write(const QByteArray& frame) override {
        m_out += frame;
        // The buffer is never read; clearing it past 1 MiB keeps memory bounded over many passes
        // while each write still pays for the append.
        if (m_out.size() > (1 << 20)) m_out.clear();
    }
    qint64 pendingBytes() const override { return 0; }
    void close() override {}
    void abort() override {}
    bool finished() const override { return false; }
    QByteArray remoteAddress() const override { return "127.0.0.1"; }

private:
    QByteArray m_out;
};

// Built once, so both broadcast tests encipher identical text and differ only in how many times
// encodeCommand runs per pass.
const QByteArray broadcastText = net::makeCommand(
    "ChatMsg", {"Lobby", "alice",
                "<font color=\"#000080\"><b>alice:</b></font> <font face=\"Arial\" size=\"2\">good evening, "
                "everybody in the lobby, how is the sound tonight?</font>"});

// One envelope per recipient.
void BM_BroadcastNaive(benchmark::State& state) {
    std::vector<MemoryPeer> peers(size_t(state.range(0)));
    for (auto _ : state)
        for (auto& p : peers) p.write(net::encodeCommand(broadcastText));
}

// The server's way: encipher once, write the same frame to everyone.
void BM_BroadcastEncodeOnce(benchmark::State& state) {
    std::vector<MemoryPeer> peers(size_t(state.range(0)));
    for (auto _ : state) {
        // Each peer still appends the bytes into its own buffer, so the gap between the two tests
        // is the 999 encodes saved per pass at 1,000 peers.
        const QByteArray frame = net::encodeCommand(broadcastText);
        for (auto& p : peers) p.write(frame);
    }
}

// n clients log on at once; then messages go round (client i writes to client i+1) with a fixed number in
// flight, and each one's time from send to arrival is recorded.
void BM_PrivateMessageRelay(benchmark::State& state) {
    const int n = int(state.range(0));
    // 32 in flight keeps the server busy without letting queues grow without bound.
    const int messages = 4000;
    const int inFlight = 32;
    std::vector<double> latenciesUs;
    double logonsPerSecond = 0, cpuPerMessageUs = 0;
    for (auto _ : state) {
        bench::LoopbackServer server(n);
        std::vector<std::unique_ptr<net::FramedConnection>> clients;
        int connected = 0, loggedOn = 0, received = 0;
        // Only the last iteration's latencies feed the counters; with Iterations(1) that is the
        // only one.
        latenciesUs.clear();
        for (int i = 0; i < n; ++i) {
            auto c = std::make_unique<net::FramedConnection>();
            c->setAddress("127.0.0.1");
            c->setPort(server.port());
            QObject::connect(c.get(), &net::FramedConnection::connected, [&] { ++connected; });
            QObject::connect(c.get(), &net::FramedConnection::frameReceived,
                             [&](net::FramedConnection*, const QByteArray& frame) {
                                 // One frame can carry several commands, so every command in it is
                                 // read.
                                 const QByteArray text = net::decodeFrameBody(frame);
                                 net::CommandReader reader(text);
                                 net::ParsedCommand cmd;
                                 while (reader.next(cmd)) {
                                     if (cmd.name == "RLogin") {
                                         ++loggedOn;
                                     } else if (cmd.name == "PrivMsg") {
                                         // Field 2 holds the sender's currentNs stamp from the
                                         // same process clock, so the difference is the
                                         // send-to-arrival time.
                                         latenciesUs.push_back(
                                             double(bench::currentNs() - cmd.field(2).toLongLong()) / 1000.0);
                                         ++received;
                                     }
                                 }
                             });
            clients.push_back(std::move(c));
        }
        // Connections start only here, after every handler is attached, so no connected signal is
        // missed.
        for (auto& c : clients) c->setActive(true);
        if (!bench::spinUntil([&] { return connected == n; }, 60000))
            return state.SkipWithError("clients did not connect");

        QElapsedTimer logonTimer;
        logonTimer.start();
        // All logons leave back to back before any answer is awaited, so the rate measures the
        // server's throughput: 1,000 answers in 0.5 s gives 2,000 logons/s.
        for (int i = 0; i < n; ++i)
            net::sendCommand(*clients[size_t(i)],
                             net::makeCommand("Login", {"user" + QByteArray::number(i), "secret1", "", ""}));
        if (!bench::spinUntil([&] { return loggedOn == n; }, 60000))
            return state.SkipWithError("logons did not finish");
        logonsPerSecond = n / (double(logonTimer.nsecsElapsed()) * 1e-9);

        const double cpuBefore = server.cpuSeconds();
        int sent = 0;
        while (received < messages) {
            // Sending stops while 32 are unanswered: with 40 sent and 10 received, 30 are in
            // flight, so two more go out.
            while (sent < messages && sent - received < inFlight) {
                // Client i writes to i+1, wrapping: with n = 100, message 250 goes from 50 to 51.
                const int from = sent % n, to = (from + 1) % n;
                net::sendCommand(*clients[size_t(from)],
                                 net::makeCommand("PrivMsg", {"user" + QByteArray::number(to),
                                                              {},
                                                              QByteArray::number(bench::currentNs()),
                                                              "msg1"}));
                ++sent;
            }
            // Lets socket signals, and so the handlers above, run; waits at most 1 ms.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        // Server CPU over the whole relay phase divided by 4,000 messages.
        cpuPerMessageUs = (server.cpuSeconds() - cpuBefore) * 1e6 / messages;
        for (auto& c : clients) c->setActive(false);
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());
    // Index size/2 is the median; size*99/100 is the p99, 3,960 of 4,000 entries.
    state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
    state.counters["logons_per_s"] = logonsPerSecond;
    state.counters["server_cpu_us_per_msg"] = cpuPerMessageUs;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    server::setLoggingEnabled(false);
    benchmark::RegisterBenchmark("BroadcastNaive", BM_BroadcastNaive)->Arg(1000)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BroadcastEncodeOnce", BM_BroadcastEncodeOnce)->Arg(1000)->Unit(benchmark::kMicrosecond);
    // The ratio compares BroadcastNaive against BroadcastEncodeOnce, the names generated for
    // Arg(1000).
    korvex::bench::declareRatio("server_encode_once", "BroadcastNaive/1000", "BroadcastEncodeOnce/1000");
    for (const int n : {100, 1000}) {
        benchmark::RegisterBenchmark("PrivateMessageRelay", BM_PrivateMessageRelay)
            ->Arg(n)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        // Must match the name the library generates from Arg(n) and Iterations(1), or the figures
        // find no result.
        const std::string name = "PrivateMessageRelay/" + std::to_string(n) + "/iterations:1";
        const std::string suffix = "_" + std::to_string(n);
        korvex::bench::declareFigure("server_relay_median" + suffix, name, "median_us", "us");
        korvex::bench::declareFigure("server_relay_p99" + suffix, name, "p99_us", "us");
        korvex::bench::declareFigure("server_logons" + suffix, name, "logons_per_s", "logons/s");
        korvex::bench::declareFigure("server_cpu_per_msg" + suffix, name, "server_cpu_us_per_msg", "us");
    }
    return korvex::bench::runWithRatios(argc, argv);
}
