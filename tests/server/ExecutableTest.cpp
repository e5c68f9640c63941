/*
 * Runs the built server executable as a child process with a data directory and port 0, reads the
 * command port it prints, and talks to it with TestClient. One test stops and restarts it on the
 * same directory to show that changes persist. Another passes bad command lines and expects a
 * nonzero exit with text on standard error.
 */
#include "support/TestClient.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using korvex::net::makeCommand;
using korvex::testing::Field;
using korvex::testing::TestClient;

namespace {

// The real executable, started as a user would, on a free port.
struct ServerProcess {
    QProcess process;
    quint16 port = 0;

    // Port 0 lets the server choose a free port. Standard output is polled in 50 ms reads for up
    // to 20 seconds, and only its first line is matched against the LISTEN pattern. The captured
    // number becomes port, and a nonzero port ends the wait, so false means the line never
    // appeared in time.
    bool start(const QString& dataDir, const QStringList& extra = {}) {
        process.setProgram(QStringLiteral(KORVEX_SERVER_EXE));
        process.setArguments(QStringList{"--data", dataDir, "--port", "0"} + extra);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
        if (!process.waitForStarted(5000)) return false;
        static const QRegularExpression listen(QStringLiteral("^LISTEN command 127\\.0\\.0\\.1:(\\d+)$"));
        QByteArray out;
        const bool ok = QTest::qWaitFor([&] {
            process.waitForReadyRead(50);
            out += process.readAllStandardOutput();
            const auto m = listen.match(QString::fromLatin1(out).section('\n', 0, 0).trimmed());
            if (m.hasMatch()) port = quint16(m.captured(1).toUInt());
            return port != 0;
        }, 20000);
        return ok;
    }
    // SIGTERM rather than kill, so the test can expect the server to shut down on its own and exit
    // with code 0.
    int stop() {
        ::kill(pid_t(process.processId()), SIGTERM);
        process.waitForFinished(10000);
        return process.exitCode();
    }
    // Kills a server still running when a failed ASSERT leaves the scope before stop is called.
    ~ServerProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

TEST(ServerExecutable, DemoStartPrintsItsListenerAndKeepsDataAcrossRestarts) {
    QTemporaryDir dir;
    {
        ServerProcess server;
        ASSERT_TRUE(server.start(dir.path(), {"--demo"})) << server.process.readAllStandardError().constData();
        TestClient alice(server.port);
        ASSERT_TRUE(alice.connect());
        alice.send(makeCommand("GetVersion"));
        EXPECT_TRUE(alice.waitFor("RGetVersion", Field(2, "3.26")));
        ASSERT_TRUE(alice.login("alice", "secret1"));
        alice.send("GetCList", {"alice"});
        EXPECT_TRUE(alice.waitFor("CLOffLine", Field(1, "bobby")));
        alice.send("GetBInfo", {"alice"});
        EXPECT_TRUE(alice.waitFor("RGetBInfo"));

        TestClient admin(server.port);
        ASSERT_TRUE(admin.connect());
        admin.send("Login", {"admin", "secret1", "", ""});
        // Field 5 of the logon answer is 3 for the demo admin.
        auto r = admin.waitFor("RLogin");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->field(5), "3");

        // Changes made now must survive the restart.
        alice.send("AddCList", {"alice", "moderator"});
        EXPECT_TRUE(alice.waitFor("CLOffLine", Field(1, "moderator")));
        // SetBList gets no answer of its own; waiting for RSetInfo afterwards ensures both were
        // handled before the stop.
        alice.send("SetBList", {"carol\r\n"});
        alice.send("SetInfo", {"alice", "alice", "49", "Female", "30", "changed1", "1", "N"});
        EXPECT_TRUE(alice.waitFor("RSetInfo"));
        TestClient newbie(server.port);
        ASSERT_TRUE(newbie.connect());
        newbie.send("NewUser", {"newbie", "secret9", "", "", "", "", "", ""});
        EXPECT_TRUE(newbie.waitFor("RNewUser", Field(1, "OK")));
        EXPECT_EQ(server.stop(), 0);
    }
    {
        ServerProcess server;
        // The same directory with --demo again: the old password now fails while the changed one
        // works, and the added contact, block list and new account are all back, so the demo start
        // did not replace what the first run stored.
        ASSERT_TRUE(server.start(dir.path(), {"--demo"}));
        TestClient alice(server.port);
        ASSERT_TRUE(alice.connect());
        EXPECT_FALSE(alice.login("alice", "secret1"));
        ASSERT_TRUE(alice.login("alice", "changed1"));
        alice.send("GetCList", {"alice"});
        EXPECT_TRUE(alice.waitFor("CLOffLine", Field(1, "moderator")));
        alice.send("GetBList", {"alice"});
        EXPECT_TRUE(alice.waitFor("RGetBList", Field(1, "carol\r\n")));
        alice.send("GetInfo", {"alice"});
        EXPECT_TRUE(alice.waitFor("RGetInfo", Field(5, "1")));
        TestClient newbie(server.port);
        ASSERT_TRUE(newbie.connect());
        EXPECT_TRUE(newbie.login("newbie", "secret9"));
        server.stop();
    }
}

TEST(ServerExecutable, CommandLineErrorsAreReported) {
    // No arguments at all, a port above 65535, and a config path that does not exist.
    const QStringList bad[] = {{}, {"--data", "/tmp/x", "--port", "70000"}, {"--data", "/tmp/x", "--config", "/nonexistent.ini"}};
    for (const auto& args : bad) {
        QProcess p;
        p.start(QStringLiteral(KORVEX_SERVER_EXE), args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_NE(p.exitCode(), 0) << args.join(' ').toStdString();
        EXPECT_FALSE(p.readAllStandardError().isEmpty());
    }
}

} // namespace
