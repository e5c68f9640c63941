// Load and faults together: 2,000 clients logged on to the reference server (its own process, on loopback),
// exchanging private messages, while each second 1% of them send garbage frames and another 1% drop their
// connection without a word and come back (so the population stays). Reported: the private-message relay
// p99 among the others and the server's resident memory at the start and the end of the run.
//   KORVEX_SOAK_SECONDS   length of the run (default 300)
#include "net/Command.h"
#include "net/Envelope.h"
#include "net/Frame.h"
#include "server/Log.h"
#include "server/Passwords.h"
#include "server/Storage.h"
#include "support/ClientCrowd.h"
#include "support/LoopbackServer.h"
#include "support/Ratio.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

using namespace korvex;

namespace {

constexpr int kClients = 2000;
constexpr int kFaultsPerSecond = kClients / 100; // of each kind
constexpr int kMessagesPerSecond = 200;

int soakSeconds() {
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("KORVEX_SOAK_SECONDS", &ok);
    return ok && s > 0 ? s : 300;
}

// VmRSS of a process in MB; 0 when it is gone.
double rssMb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Open file descriptors of a process: sockets of sessions the server never let go would show here.
double openFds(qint64 pid) {
    return double(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::System).size());
}

// What a broken or hostile client sends: each kind reaches a different stage of the server's input path.
QByteArray garbage(QRandomGenerator& rng) {
    auto randomBytes = [&](int n) {
        QByteArray b(n, Qt::Uninitialized);
        for (char& c : b)
            c = char(rng.bounded(256));
        return b;
    };
    switch (rng.bounded(6)) {
    case 0: // a frame of noise: the envelope does not decode
        return net::prefixLength(randomBytes(1 + int(rng.bounded(2000))));
    case 1: // not a frame header at all: the server closes the connection
        return "GET / HTTP/1.0\r\n\r\n";
    case 2: // a header announcing more than the server accepts
        return "9999999" + randomBytes(512);
    case 3: { // a valid envelope around commands of noise
        QByteArray text;
        for (int i = 0; i < 20; ++i)
            text += net::makeCommand(randomBytes(1 + int(rng.bounded(12))), {randomBytes(40)});
        return net::encodeCommand(text);
    }
    case 4: // a valid envelope around known commands with fields of noise
        return net::encodeCommand(
            net::makeCommand("PrivMsg", {randomBytes(30), randomBytes(30), randomBytes(300)}) +
            net::makeCommand("SetBList", {randomBytes(2000)}) +
            net::makeCommand("JoinRoom", {randomBytes(10), randomBytes(10)}));
    default: // a frame cut short, the rest never comes (the connection stays open)
        return net::encodeCommand(net::makeCommand("GetVersion")).left(12);
    }
}

void BM_Soak(benchmark::State& state) {
    const int seconds = soakSeconds();
    double p99Ms = 0, medianMs = 0, rssStart = 0, rssEnd = 0, rssPeak = 0, reconnects = 0, lost = 0;
    double fdsStart = 0, fdsEnd = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        {
            server::Storage store;
            store.open(QDir(dir.path()).filePath("korvex.sqlite"));
            const QByteArray hash = server::Passwords(true).hash("secret1");
            store.begin();
            for (int i = 0; i < kClients; ++i) {
                server::Account a;
                a.nick = "user" + QByteArray::number(i);
                a.passwordHash = hash;
                store.createAccount(a);
            }
            store.commit();
        }
        const QString ini = QDir(dir.path()).filePath("server.ini");
        {
            QFile f(ini);
            f.open(QIODevice::WriteOnly);
            // Clients here do not answer idle probes; nobody is idle for long anyway.
            f.write("[server]\nIdleTimeoutSeconds=86400\n[security]\nPasswordHashCost=minimal\n");
        }
        QProcess serverProcess;
        serverProcess.setStandardErrorFile(QProcess::nullDevice());
        serverProcess.start(KORVEX_SERVER_EXE, {"--data", dir.path(), "--port", "0", "--config", ini});
        quint16 port = 0;
        bench::spinUntil(
            [&] {
                const QByteArray line = serverProcess.readLine();
                if (line.startsWith("LISTEN command "))
                    port = quint16(line.trimmed().split(':').last().toUInt());
                return port != 0 || serverProcess.state() == QProcess::NotRunning;
            },
            30000);
        if (port == 0) return state.SkipWithError("the server did not start");
        const qint64 pid = serverProcess.processId();

        std::vector<char> online(kClients, 0);
        std::vector<double> latenciesMs;
        qint64 sentMessages = 0, receivedMessages = 0;
        int onlineCount = 0;
        bool measuring = false;
        bench::ClientCrowd crowd(port, kClients, [&](int i, const net::ParsedCommand& cmd) {
            if (cmd.name == "RLogin" && cmd.field(1) == "OK") {
                if (online[size_t(i)] != 1) ++onlineCount;
                online[size_t(i)] = 1;
            } else if (cmd.name == "PrivMsg") {
                ++receivedMessages;
                // The message is read at once: the read receipt goes back, as the real client sends it.
                crowd.send(i, net::makeCommand("RRPrivMsg", {cmd.field(1), cmd.field(3)}));
                if (measuring)
                    latenciesMs.push_back(double(bench::currentNs() - cmd.field(2).toLongLong()) / 1e6);
            }
        });
        crowd.setOnConnect([&](int i) { crowd.login(i); });
        crowd.setOnDisconnect([&](int i) {
            if (online[size_t(i)] == 1) --onlineCount;
            online[size_t(i)] = 0;
            ++reconnects;
            // Come back, as a client whose connection broke does (not from inside the socket's own signal).
            QTimer::singleShot(0, [&crowd, i] { crowd.reconnect(i); });
        });
        crowd.connectAll(120000);
        if (!bench::spinUntil([&] { return onlineCount == kClients; }, 120000))
            return state.SkipWithError("the clients did not all log on");
        reconnects = 0;

        QRandomGenerator rng(20261212);
        auto randomOnline = [&]() -> int {
            for (int tries = 0; tries < 100; ++tries) {
                const int i = int(rng.bounded(kClients));
                if (online[size_t(i)]) return i;
            }
            return -1;
        };
        QElapsedTimer clock;
        clock.start();
        const qint64 endMs = qint64(seconds) * 1000;
        // Memory is compared from the end of the first tenth (caches, pools and the database pages warmed
        // up) to the end.
        const qint64 warmMs = endMs / 10;
        qint64 nextSecondMs = 0, nextMessageNs = bench::currentNs();
        std::vector<int> garbageSenders;
        while (clock.elapsed() < endMs) {
            const qint64 now = clock.elapsed();
            if (!measuring && now >= warmMs) {
                measuring = true;
                rssStart = rssMb(pid);
                fdsStart = openFds(pid);
            }
            if (now >= nextSecondMs) {
                nextSecondMs += 1000;
                // Last second's garbage senders restart, as a broken client would be restarted; the server
                // has closed some of them already.
                for (int i : garbageSenders)
                    if (online[size_t(i)] == 2) crowd.drop(i);
                garbageSenders.clear();
                for (int k = 0; k < kFaultsPerSecond; ++k) {
                    if (const int i = randomOnline(); i >= 0) {
                        crowd.sendRaw(i, garbage(rng));
                        online[size_t(i)] = 2; // out of the measured traffic until it has logged on again
                        --onlineCount;
                        garbageSenders.push_back(i);
                    }
                    if (const int i = randomOnline(); i >= 0) crowd.drop(i);
                }
                rssPeak = std::max(rssPeak, rssMb(pid));
                if (serverProcess.state() != QProcess::Running) return state.SkipWithError("the server died");
            }
            while (bench::currentNs() >= nextMessageNs) {
                nextMessageNs += 1'000'000'000 / kMessagesPerSecond;
                const int from = randomOnline(), to = randomOnline();
                if (from < 0 || to < 0 || from == to) continue;
                crowd.send(from, net::makeCommand(
                                     "PrivMsg",
                                     {crowd.nick(to), {}, QByteArray::number(bench::currentNs()), "msg1"}));
                ++sentMessages;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        bench::spinUntil([] { return false; }, 500); // the last messages arrive
        rssEnd = rssMb(pid);
        fdsEnd = openFds(pid);
        lost = double(sentMessages - receivedMessages);
        if (serverProcess.state() != QProcess::Running) return state.SkipWithError("the server died");
        serverProcess.terminate();
        serverProcess.waitForFinished(10000);
        if (latenciesMs.empty()) return state.SkipWithError("no message was relayed");
        std::sort(latenciesMs.begin(), latenciesMs.end());
        p99Ms = latenciesMs[latenciesMs.size() * 99 / 100];
        medianMs = latenciesMs[latenciesMs.size() / 2];
    }
    state.counters["p99_ms"] = p99Ms;
    state.counters["median_ms"] = medianMs;
    state.counters["rss_start_mb"] = rssStart;
    state.counters["rss_end_mb"] = rssEnd;
    state.counters["rss_peak_mb"] = rssPeak;
    state.counters["reconnects"] = reconnects;
    state.counters["messages_lost"] = lost;
    state.counters["fds_start"] = fdsStart;
    state.counters["fds_end"] = fdsEnd;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("Soak", BM_Soak)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
    const std::string name = "Soak/iterations:1/repeats:1";
    korvex::bench::declareFigure("server_soak_relay_p99", name, "p99_ms", "ms");
    korvex::bench::declareFigure("server_soak_relay_median", name, "median_ms", "ms");
    korvex::bench::declareFigure("server_soak_rss_start", name, "rss_start_mb", "MB");
    korvex::bench::declareFigure("server_soak_rss_end", name, "rss_end_mb", "MB");
    korvex::bench::declareFigure("server_soak_rss_peak", name, "rss_peak_mb", "MB");
    korvex::bench::declareFigure("server_soak_reconnects", name, "reconnects", "connections");
    korvex::bench::declareFigure("server_soak_messages_lost", name, "messages_lost", "messages");
    korvex::bench::declareFigure("server_soak_fds_start", name, "fds_start", "descriptors");
    korvex::bench::declareFigure("server_soak_fds_end", name, "fds_end", "descriptors");
    return korvex::bench::runWithRatios(argc, argv);
}
