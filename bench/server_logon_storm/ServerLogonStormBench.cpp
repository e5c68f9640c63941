// A logon storm against a busy room, over loopback: a room of 100 members relays 20 chat lines a second,
// first alone, then while 200 more clients send their logons at the same moment. The stormers' passwords are
// hashed at the cost a real server uses (a stored hash carries its own cost), so each of their logons costs
// what it costs in service; the members' are cheap, only to keep the set-up short. Reported: the room's relay
// p99 with and without the storm (time from sending a line to its arrival at each member) and the logons
// answered per second.
#include "net/Command.h"
#include "server/Log.h"
#include "server/Passwords.h"
#include "server/Server.h"
#include "support/ClientCrowd.h"
#include "support/LoopbackServer.h"
#include "support/Ratio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

using namespace korvex;

namespace {

constexpr int kMembers = 100;
constexpr int kStormers = 200;
constexpr qint64 kLineGapNs = 50'000'000; // 20 lines a second
constexpr int kQuietLines = 100;          // five seconds

double p99(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() * 99 / 100];
}

void BM_LogonStorm(benchmark::State& state) {
    double quietP99Ms = 0, stormP99Ms = 0, logonsPerSecond = 0, stormLines = 0;
    for (auto _ : state) {
        bench::LoopbackServer server(kMembers + kStormers, [](server::Server& s) {
            s.rooms().seedDemo();
            const QByteArray costly = server::Passwords(false).hash("secret1");
            for (int i = kMembers; i < kMembers + kStormers; ++i) {
                server::Account a = *s.store().findAccount("user" + QByteArray::number(i));
                a.passwordHash = costly;
                s.store().updateProfile(a);
            }
        });
        std::vector<double>* latenciesMs = nullptr;
        std::vector<double> quiet, storm;
        int joined = 0;
        qint64 received = 0;
        bench::ClientCrowd members(server.port(), kMembers, [&](int i, const net::ParsedCommand& cmd) {
            if (cmd.name == "RLogin") {
                members.send(i, net::makeCommand("JoinRoom", {members.nick(i), "Lobby", "Welcome", {}}));
            } else if (cmd.name == "RJoinRoom") {
                ++joined;
            } else if (cmd.name == "ChatMsg") {
                ++received;
                if (latenciesMs)
                    latenciesMs->push_back(double(bench::currentNs() - cmd.field(3).toLongLong()) / 1e6);
            }
        });
        int answered = 0, refused = 0;
        bench::ClientCrowd stormers(
            server.port(), kStormers,
            [&](int, const net::ParsedCommand& cmd) {
                if (cmd.name == "RLogin") {
                    ++answered;
                    if (cmd.field(1) != "OK") ++refused;
                }
            },
            kMembers);
        if (!members.connectAll(60000) || !stormers.connectAll(60000))
            return state.SkipWithError("clients did not connect");
        for (int i = 0; i < kMembers; ++i)
            members.login(i);
        if (!bench::spinUntil([&] { return joined == kMembers; }, 300000))
            return state.SkipWithError("members did not join");
        bench::spinUntil([] { return false; }, 300); // the arrival announcements settle

        int sent = 0;
        qint64 next = bench::currentNs();
        auto relayLine = [&] {
            if (bench::currentNs() < next) return;
            const int from = sent % kMembers;
            members.send(from, net::makeCommand("ChatMsg", {"Welcome", members.nick(from),
                                                            QByteArray::number(bench::currentNs())}));
            ++sent;
            next += kLineGapNs;
        };
        auto relayUntil = [&](const std::function<bool()>& done) {
            while (!done()) {
                relayLine();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
        };

        latenciesMs = &quiet;
        relayUntil([&] { return sent >= kQuietLines; });
        if (!bench::spinUntil([&] { return received >= qint64(sent) * kMembers; }, 60000))
            return state.SkipWithError("lines were lost");

        // Every stormer's logon leaves at once; the room keeps talking until the last answer is in.
        latenciesMs = &storm;
        const int linesBefore = sent;
        QElapsedTimer stormTimer;
        stormTimer.start();
        for (int i = 0; i < kStormers; ++i)
            stormers.login(i);
        QElapsedTimer limit;
        limit.start();
        relayUntil([&] { return answered == kStormers || limit.elapsed() > 600000; });
        if (answered < kStormers) return state.SkipWithError("logons were not answered");
        if (refused > 0) return state.SkipWithError("logons were refused");
        logonsPerSecond = kStormers / (double(stormTimer.nsecsElapsed()) * 1e-9);
        stormLines = sent - linesBefore;
        if (!bench::spinUntil([&] { return received >= qint64(sent) * kMembers; }, 60000))
            return state.SkipWithError("lines were lost during the storm");
        latenciesMs = nullptr;
        quietP99Ms = p99(quiet);
        stormP99Ms = p99(storm);
    }
    state.counters["quiet_p99_ms"] = quietP99Ms;
    state.counters["storm_p99_ms"] = stormP99Ms;
    state.counters["quiet_vs_storm"] = stormP99Ms > 0 ? quietP99Ms / stormP99Ms : 0;
    state.counters["logons_per_s"] = logonsPerSecond;
    state.counters["storm_lines"] = stormLines;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    server::setLoggingEnabled(false);
    // One run takes tens of seconds (200 password hashes at full cost): no repetitions.
    benchmark::RegisterBenchmark("LogonStorm", BM_LogonStorm)
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond);
    const std::string name = "LogonStorm/iterations:1/repeats:1";
    korvex::bench::declareCounterRatio("server_storm_relay_p99_quiet_vs_storm", name, "quiet_vs_storm");
    korvex::bench::declareFigure("server_storm_relay_p99", name, "storm_p99_ms", "ms");
    korvex::bench::declareFigure("server_storm_relay_p99_quiet", name, "quiet_p99_ms", "ms");
    korvex::bench::declareFigure("server_storm_logons", name, "logons_per_s", "logons/s");
    return korvex::bench::runWithRatios(argc, argv);
}
