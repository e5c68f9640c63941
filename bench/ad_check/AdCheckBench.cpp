// The notice's 10-second check as the event loop sees it: 100 checks with the database on loopback, then 100
// with it stopped (scripts/services/mariadb.sh; bench/run starts it), while a 1 ms timer measures the longest
// gap between two turns of the event loop. The figure is that longest stall.
#include "adverts/AdDatabase.h"
#include "adverts/AdNotice.h"
#include "support/Ratio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

using korvex::adverts::AdDatabase;
using korvex::adverts::AdDatabaseSettings;
using korvex::adverts::AdNotice;

// Runs n checks one after another; returns the longest gap between ticks of a 1 ms timer meanwhile, in ms.
double checksStall(AdNotice& notice, int n) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start(1);
    for (int i = 0; i < n; ++i) {
        QEventLoop loop;
        QObject::connect(&notice, &AdNotice::checked, &loop, &QEventLoop::quit);
        notice.check();
        loop.exec();
    }
    return double(longest) / 1e6;
}

void BM_AdCheckStall(benchmark::State& state) {
    const auto env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("KORVEX_MARIADB_PORT")) {
        state.SkipWithError("no MariaDB: run under scripts/with-test-services");
        return;
    }
    AdDatabaseSettings s;
    s.host = "127.0.0.1";
    s.port = env.value("KORVEX_MARIADB_PORT").toInt();
    s.database = env.value("KORVEX_MARIADB_DATABASE");
    s.user = env.value("KORVEX_MARIADB_READER");
    s.password = env.value("KORVEX_MARIADB_READER_PASSWORD");
    const QString ctl = env.value("KORVEX_MARIADB_CTL");
    double stall = 0;
    for (auto _ : state) {
        AdDatabase db(s);
        AdNotice notice(db);
        notice.windowVisible = [] { return true; }; // only the flag is read, as in a steady run
        stall = std::max(stall, checksStall(notice, 100));
        state.PauseTiming();
        QProcess::execute(ctl, {"stop"});
        state.ResumeTiming();
        stall = std::max(stall, checksStall(notice, 100));
        state.PauseTiming();
        QProcess::execute(ctl, {"start"});
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = stall;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("AdCheckStall", BM_AdCheckStall)->Iterations(1)->Unit(benchmark::kMillisecond);
    korvex::bench::declareFigure("ad_check_gui_stall", "AdCheckStall/iterations:1", "stall_ms", "ms");
    return korvex::bench::runWithRatios(argc, argv);
}
