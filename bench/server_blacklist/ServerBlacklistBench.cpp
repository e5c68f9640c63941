// A logon against a black list of 100,000 bans (names, addresses, network cards, machines) and against an
// empty one, over loopback, the password hashed at the minimal cost so that the look-up is what differs.
// Reported: RATIO blacklist_logon = logon time with no bans / logon time with 100,000 (1.0: the bans cost
// nothing).
#include "net/Command.h"
#include "server/Log.h"
#include "server/Server.h"
#include "server/Sql.h"
#include "support/ClientCrowd.h"
#include "support/LoopbackServer.h"
#include "support/Ratio.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace korvex;

namespace {

constexpr int kBans = 100'000;

void addBans(server::Server& s, int count) {
    server::Storage& store = s.store();
    store.begin();
    QSqlQuery q = server::sql::query(store, "INSERT INTO blacklist (name, ip, mac, pcid, expiry) VALUES (?, ?, ?, ?, ?)");
    for (int i = 0; i < count; ++i) {
        // A quarter of each kind, some of them ended long ago.
        const int kind = i % 4;
        const QString n = QString::number(i);
        q.addBindValue(kind == 0 ? QStringLiteral("banned") + n : QStringLiteral(""));
        q.addBindValue(kind == 1 ? QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255)
                                 : QStringLiteral(""));
        q.addBindValue(kind == 2 ? QStringLiteral("02-00-%1").arg(i, 8, 16, QLatin1Char('0')) : QStringLiteral(""));
        q.addBindValue(kind == 3 ? QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0')) : QStringLiteral(""));
        q.addBindValue(i % 10 == 0 ? QStringLiteral("20010101") : QStringLiteral(""));
        server::sql::run(q, "bench ban");
    }
    store.commit();
}

void logons(benchmark::State& state, int bans) {
    bench::LoopbackServer server(1, [bans](server::Server& s) { addBans(s, bans); });
    int answered = 0;
    bool ok = true;
    bench::ClientCrowd client(server.port(), 1, [&](int, const net::ParsedCommand& cmd) {
        if (cmd.name != "RLogin") return;
        ++answered;
        ok = ok && cmd.field(1) == "OK";
    });
    if (!client.connectAll(30000)) return state.SkipWithError("the client did not connect");
    for (auto _ : state) {
        // A logon again on the same connection: the server checks it in full each time.
        const int before = answered;
        client.login(0);
        if (!bench::spinUntil([&] { return answered > before; }, 30000)) return state.SkipWithError("no answer");
    }
    if (!ok) state.SkipWithError("a logon was refused");
}

void BM_LogonNoBans(benchmark::State& state) { logons(state, 0); }
void BM_LogonWithBans(benchmark::State& state) { logons(state, kBans); }

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    server::setLoggingEnabled(false);
    benchmark::RegisterBenchmark("LogonNoBans", BM_LogonNoBans)->Iterations(2000)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("LogonWithBans", BM_LogonWithBans)->Iterations(2000)->Unit(benchmark::kMicrosecond);
    korvex::bench::declareRatio("blacklist_logon", "LogonNoBans/iterations:2000", "LogonWithBans/iterations:2000");
    return korvex::bench::runWithRatios(argc, argv);
}
