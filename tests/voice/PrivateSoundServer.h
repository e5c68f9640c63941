#pragma once

// A sound server of the test's own, which the test may kill and start again on the same socket (as a desktop
// restarts its sound server) and whose devices it may add and remove. The same set-up as the shared test
// server of scripts/services/pulseaudio.sh: a null sink "korvex_speakers" with a 440 Hz tone playing into it,
// its monitor remapped as the default microphone "korvex_mic". PULSE_SERVER points at it while it lives.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

namespace korvex::voice::test {

class PrivateSoundServer {
public:
    PrivateSoundServer()
        : m_oldServer(qgetenv("PULSE_SERVER")), m_hadServer(qEnvironmentVariableIsSet("PULSE_SERVER")) {
        m_socket = m_dir.filePath("runtime/native");
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_socket));
    }
    ~PrivateSoundServer() {
        kill();
        if (m_hadServer)
            qputenv("PULSE_SERVER", m_oldServer);
        else
            qunsetenv("PULSE_SERVER");
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    static bool installed() { return !QStandardPaths::findExecutable("pulseaudio").isEmpty(); }

    // Starts the daemon and waits until it answers; false (with its log in *why) when it does not.
    bool start(QString* why = nullptr) {
        for (const char* sub : {"runtime", "state", "home"})
            QDir().mkpath(m_dir.filePath(sub));
        QFile::setPermissions(m_dir.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(m_dir.filePath("default.pa"));
        if (!config.open(QIODevice::WriteOnly)) return false;
        config.write("load-module module-native-protocol-unix socket=" + QFile::encodeName(m_socket) +
                     " auth-anonymous=1\n"
                     "load-module module-null-sink sink_name=korvex_speakers rate=48000 channels=2\n"
                     "set-default-sink korvex_speakers\n"
                     "load-module module-sine sink=korvex_speakers frequency=440\n"
                     "load-module module-remap-source source_name=korvex_mic master=korvex_speakers.monitor "
                     "channels=1 channel_map=mono master_channel_map=left\n"
                     "set-default-source korvex_mic\n");
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_dir.filePath("home"));
        env.insert("PULSE_RUNTIME_PATH", m_dir.filePath("runtime"));
        env.insert("PULSE_STATE_PATH", m_dir.filePath("state"));
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));
        env.remove("PULSE_SERVER");
        // A sound server claims its name on the session bus and ends when another one holds it already (the
        // shared test server, or a desktop's): this one gets no session bus.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath("no-session-bus"));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        // --system=false and --disallow-exit let it run as root too (CI containers).
        m_daemon.start("pulseaudio",
                       {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                        "--disable-shm=yes", "--system=false", "--disallow-exit", "-F", config.fileName()});
        if (!m_daemon.waitForStarted(5000)) {
            if (why) *why = m_daemon.errorString();
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            if (QFile::exists(m_socket) && pactl({"info"})) return true;
            if (m_daemon.state() != QProcess::Running) break;
            QThread::msleep(50);
        }
        if (why) *why = QString::fromLocal8Bit(m_daemon.readAll());
        kill();
        return false;
    }

    // Ends the daemon at once, as a crash or "pulseaudio -k" would.
    void kill() {
        if (m_daemon.state() == QProcess::NotRunning) return;
        ::kill(pid_t(m_daemon.processId()), SIGKILL);
        m_daemon.waitForFinished(5000);
    }

    // Runs pactl against this server; true when it succeeded.
    bool pactl(const QStringList& args, QByteArray* out = nullptr) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", "unix:" + m_socket);
        p.setProcessEnvironment(env);
        p.start("pactl", args);
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished();
            return false;
        }
        if (out) *out = p.readAllStandardOutput().trimmed();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_daemon;
    QByteArray m_oldServer;
    bool m_hadServer;
};

} // namespace korvex::voice::test
