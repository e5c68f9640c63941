// Start-up of the client to its shown logon window against a bare Qt program that shows one empty window,
// both run as whole processes on the offscreen platform; and the client's resident memory once logged on to
// the reference server with an empty contact list.

#include "support/Ratio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// One temporary directory lives for the whole process and is shared by all three benchmarks; it is
// removed when destroyed at exit.
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// The environment every child gets: the offscreen platform so that no display is needed, the given
// home, and the runtime and autostart directories inside the scratch directory.
QProcessEnvironment clientEnv(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KORVEX_HOME", home);
    env.insert("XDG_RUNTIME_DIR", scratch().filePath("runtime"));
    env.insert("KORVEX_AUTOSTART_DIR", scratch().filePath("autostart"));
    return env;
}

// Returns the child's stdout, or the text "failed" if it runs past 30 s or exits non-zero. The
// timed span includes the process's whole start and exit.
QByteArray runOnce(const QString& exe, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(exe, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return "failed";
    return p.readAllStandardOutput();
}

void BM_BareQtShowWindow(benchmark::State& state) {
    const auto env = clientEnv(scratch().filePath("unused"));
    // Each iteration is one whole child process, so its cost lies outside this process's CPU time
    // and is measured with UseRealTime.
    for (auto _ : state)
        if (runOnce(KORVEX_BARE_QT_EXE, {}, env) == "failed") state.SkipWithError("bare Qt program failed");
}

void BM_KorvexShowLogon(benchmark::State& state) {
    const QString home = scratch().filePath("home");
    QProcessEnvironment env = clientEnv(home);
    env.insert("KORVEX_QUIT_AFTER_SHOW", "1");
    // Creates the runtime directory that clientEnv points XDG_RUNTIME_DIR at.
    QDir().mkpath(scratch().filePath("runtime"));
    runOnce(KORVEX_CLIENT_EXE, {}, env); // first start: default files copied outside the timing
    for (auto _ : state)
        if (!runOnce(KORVEX_CLIENT_EXE, {}, env).startsWith("shown_ms")) state.SkipWithError("client failed");
}

void BM_LoggedOnRss(benchmark::State& state) {
    const QString serverExe = KORVEX_SERVER_EXE;
    if (serverExe.isEmpty()) {
        state.SkipWithError("no reference server in this build");
        return;
    }
    QProcess server;
    // With every port at 0 the server picks free ones, and the command port is then read from its
    // output.
    server.start(serverExe, {"--demo", "--data", scratch().filePath("server"), "--port", "0", "--sound-port",
                             "0", "--video-port", "0"});
    QByteArray port;
    // Each wait lasts up to 10 s. The port is the text after the last colon of the LISTEN line, so
    // a line ending in ":40123" gives "40123".
    while (port.isEmpty() && server.waitForReadyRead(10000)) {
        for (const QByteArray& line : server.readAllStandardOutput().split('\n'))
            if (line.startsWith("LISTEN command ")) port = line.mid(line.lastIndexOf(':') + 1).trimmed();
    }
    if (port.isEmpty()) {
        state.SkipWithError("reference server did not start");
        return;
    }
    const QString home = scratch().filePath("logon");
    QDir().mkpath(home + "/Data");
    QFile addr(home + "/Data/addr.dat");
    addr.open(QIODevice::WriteOnly);
    // Three CRLF-terminated lines: a host name, an IP and the port read above.
    addr.write("localhost\r\n127.0.0.1\r\n" + port + "\r\n");
    addr.close();
    QProcessEnvironment env = clientEnv(home);
    env.insert("KORVEX_QUIT_AFTER_LOGON", "1");
    double kb = 0;
    for (auto _ : state) {
        const QByteArray out = runOnce(KORVEX_CLIENT_EXE, {"--logon", "carol", "secret1"}, env);
        const qsizetype at = out.indexOf("rss_kb ");
        if (at < 0) {
            state.SkipWithError("client did not log on");
            break;
        }
        // mid(at + 7) skips the 7 characters of "rss_kb ". For example, "rss_kb 51200" gives 51200
        // kB, which is reported as 50 MB.
        kb = out.mid(at + 7).trimmed().toDouble();
    }
    state.counters["rss_mb"] = kb / 1024.0;
    // The server is stopped only after the iterations, since each client logon needs it running.
    server.kill();
    server.waitForFinished();
}

} // namespace

BENCHMARK(BM_BareQtShowWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_KorvexShowLogon)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoggedOnRss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Printed as the bare program's median time divided by the client's, so 40 ms against 200 ms
    // gives 0.200.
    korvex::bench::declareRatio("startup_vs_bare_qt", "BM_BareQtShowWindow/iterations:3/real_time",
                                "BM_KorvexShowLogon/iterations:3/real_time");
    korvex::bench::declareFigure("logged_on_rss", "BM_LoggedOnRss/iterations:1/real_time", "rss_mb", "MB");
    return korvex::bench::runWithRatios(argc, argv);
}
