/*
 * Helpers that drive a real program on an X display through outside tools. XDisplay runs xdotool
 * with DISPLAY set to its display to find windows by process id and title expression and to send
 * keys, typing and clicks; frameGeometry uses xwininfo and xprop instead. FramedDisplay starts
 * Xvfb and openbox on a free display number and kills both when destroyed. The program class gives
 * each run its own temporary home, so files go in with writeFile or useServer before start() and
 * are read back with readFile. pause keeps this process's events running wherever the helpers
 * wait.
 */
#include "Desktop.h"

#include "net/Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace e2e {

// Dots in the version are escaped so they match only a dot and not any character: a version "1.2"
// gives "v1\.2" inside the anchored expression.
QString messageBoxTitle() {
    return QStringLiteral("^Korvex v%1$")
        .arg(QString::fromLatin1(korvex::net::kProgramVersion).replace(".", "\\."));
}

// Events are handled in slices of up to 20 ms so that QProcess output and sockets keep moving
// during the wait; it returns once at least ms have passed.
void pause(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Callers skip the test when this returns empty; *why is written on both failing paths.
QString XDisplay::fromEnvironment(QString* why) {
    const QString display = qEnvironmentVariable("KORVEX_TEST_DISPLAY");
    if (display.isEmpty()) {
        *why = "KORVEX_TEST_DISPLAY is not set: run the tests through scripts/with-test-services (it starts "
               "Xvfb)";
        return {};
    }
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
        *why = "xdotool is not installed (scripts/install-deps installs it)";
        return {};
    }
    return display;
}

// Each call is a separate xdotool run and blocks for up to 10 s. ok is true only when it finished
// in time, exited normally and returned code 0; standard output comes back even when ok is false.
QByteArray XDisplay::run(const QStringList& args, bool* ok) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    const bool finished = p.waitForFinished(10000);
    if (ok) *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}

// Each non-empty output line is one window id, so a failed or empty search gives an empty list.
QStringList XDisplay::windows(qint64 pid, const QString& titleRegex) const {
    // --all: every condition must hold (xdotool's default is any of them).
    const QByteArray out =
        run({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", titleRegex});
    QStringList ids;
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty()) ids << QString::fromLatin1(line.trimmed());
    return ids;
}

// The do-while searches at least once, even when ms is 0, and then polls about every 100 ms until
// the time is up.
QString XDisplay::waitForWindow(qint64 pid, const QString& titleRegex, int ms) const {
    QElapsedTimer t;
    t.start();
    do {
        const QStringList found = windows(pid, titleRegex);
        if (!found.isEmpty()) return found.first();
        pause(100);
    } while (t.elapsed() < ms);
    return {};
}

QString XDisplay::title(const QString& window) const {
    // trimmed drops the newline xdotool prints after the name.
    return QString::fromUtf8(run({"getwindowname", window}).trimmed());
}

bool XDisplay::focus(const QString& window) const {
    bool ok = false;
    // The result of windowfocus is kept, and the pause below does not change it.
    run({"windowfocus", window}, &ok);
    // The program learns of the focus through the X server's FocusIn event; give it the moment to arrive.
    pause(200);
    return ok;
}

bool XDisplay::pressKeys(const QString& window, const QStringList& keys) const {
    // No key is sent when the focus could not be given, so keys never land in some other window.
    if (!focus(window)) return false;
    bool ok = false;
    // All keys go in one xdotool run, 50 ms apart, in the order given.
    run(QStringList{"key", "--delay", "50"} + keys, &ok);
    return ok;
}

bool XDisplay::clickAt(const QString& window, int x, int y) const {
    bool ok = false;
    // The coordinates are relative to the window (--window), and button 1 is the left button;
    // unlike pressKeys, this does not focus the window first.
    run({"mousemove", "--window", window, QString::number(x), QString::number(y), "click", "1"}, &ok);
    pause(300);
    return ok;
}

bool XDisplay::type(const QString& window, const QString& text) const {
    if (!focus(window)) return false;
    bool ok = false;
    // Each character is typed 30 ms after the one before.
    run({"type", "--delay", "30", text}, &ok);
    return ok;
}

// The inner window rectangle comes from xwininfo and is then grown by the frame extents. Example:
// a client at (100, 80), 400x300, with extents 1, 1, 20, 1 gives adjusted(-1, -20, 1, 1), which is
// left 99, top 60, 402x321.
QRect XDisplay::frameGeometry(const QString& window) const {
    QProcess info;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    info.setProcessEnvironment(env);
    info.start("xwininfo", {"-id", window});
    if (!info.waitForFinished(5000)) return {};
    QRect client;
    for (const QByteArray& line : info.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(':');
        // Only "key: value" lines count; a line with no colon or with more than one colon is
        // skipped.
        if (parts.size() != 2) continue;
        const int value = parts[1].trimmed().toInt();
        if (parts[0] == "Absolute upper-left X") client.moveLeft(value);
        if (parts[0] == "Absolute upper-left Y") client.moveTop(value);
        if (parts[0] == "Width") client.setWidth(value);
        if (parts[0] == "Height") client.setHeight(value);
    }
    info.start("xprop", {"-id", window, "_NET_FRAME_EXTENTS"});
    if (!info.waitForFinished(5000)) return {};
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QByteArray out = info.readAllStandardOutput();
    // Indices follow the left, right, top, bottom order, so 0 and 2 move the left and top edges
    // out, and 1 and 3 move the right and bottom edges.
    const QList<QByteArray> extents = out.mid(out.indexOf('=') + 1).split(',');
    // A window without the property or with no size read gives an empty rectangle, the documented
    // failure value.
    if (extents.size() != 4 || client.isEmpty()) return {};
    return client.adjusted(-extents[0].trimmed().toInt(), -extents[2].trimmed().toInt(),
                           extents[1].trimmed().toInt(), extents[3].trimmed().toInt());
}

FramedDisplay::~FramedDisplay() {
    // The window manager is stopped before its X server.
    for (QProcess* p : {&m_windowManager, &m_server})
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
}

QString FramedDisplay::start(QSize screen, QString* why) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString openbox = QStandardPaths::findExecutable("openbox");
    if (xvfb.isEmpty() || openbox.isEmpty() || QStandardPaths::findExecutable("xwininfo").isEmpty()) {
        *why = "Xvfb, openbox or xwininfo is not installed";
        return {};
    }
    // The first display number that is free: another server's socket or lock file means taken.
    for (int n = 150; n < 250; ++n) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
        const QString display = QStringLiteral(":%1").arg(n);
        // The screen is screen.width() by screen.height() at 24-bit depth, and -nolisten tcp
        // leaves only the local socket.
        m_server.start(xvfb, {display, "-screen", "0",
                              QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                              "-nolisten", "tcp"});
        QElapsedTimer t;
        t.start();
        // The wait ends as soon as the socket appears, Xvfb exits, or 10 s pass.
        while (!QFile::exists(socket) && m_server.state() != QProcess::NotRunning && t.elapsed() < 10000)
            pause(50);
        // A server that never made its socket is killed, and the next number is tried.
        if (!QFile::exists(socket)) {
            m_server.kill();
            m_server.waitForFinished(5000);
            continue;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        m_windowManager.setProcessEnvironment(env);
        m_windowManager.start(openbox, {});
        // When openbox does not start, the loop ends and the failure reason is set; the Xvfb
        // already started runs until the destructor.
        if (!m_windowManager.waitForStarted(5000)) break;
        pause(1000); // openbox takes over the screen
        return display;
    }
    *why = "no display of its own could be started";
    return {};
}

KorvexProgram::KorvexProgram(QString executable, QString display)
    : m_executable(std::move(executable)), m_display(std::move(display)) {
    // Data is created up front, which is where useServer writes its address file.
    QDir().mkpath(m_home.filePath("Data"));
    QDir().mkpath(m_home.filePath(".runtime"));
    // XDG_RUNTIME_DIR must be owner-only under the XDG base directory rules, so the folder is set
    // to read, write and search for the owner.
    QFile::setPermissions(m_home.filePath(".runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Merged channels make output() hold standard output and standard error together.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

KorvexProgram::~KorvexProgram() {
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void KorvexProgram::writeFile(const QString& relative, const QByteArray& bytes) const {
    const QString path = m_home.filePath(relative);
    // Parent folders are made first, so a path such as "Favorites/x" works in a fresh home.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

QByteArray KorvexProgram::readFile(const QString& relative) const {
    QFile f(m_home.filePath(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void KorvexProgram::useServer(quint16 port) const {
    // Three CRLF lines: the host name, the address, and the port.
    writeFile("Data/addr.dat", "localhost\r\n127.0.0.1\r\n" + QByteArray::number(port) + "\r\n");
}

bool KorvexProgram::start(const QStringList& arguments) {
    // Every run gets its own home, runtime and autostart folders from the environment, and the xcb
    // platform keeps the program on the X display. The wait only covers the process starting, not
    // its windows.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("KORVEX_HOME", m_home.path());
    env.insert("XDG_RUNTIME_DIR", m_home.filePath(".runtime"));
    env.insert("KORVEX_AUTOSTART_DIR", m_home.filePath(".autostart"));
    env.insert("KORVEX_NO_SOUND", "1");
    m_process.setProcessEnvironment(env);
    m_process.start(m_executable, arguments);
    return m_process.waitForStarted(10000);
}

bool KorvexProgram::waitForEnd(int ms) {
    QElapsedTimer t;
    t.start();
    // The process is checked every 50 ms, and events are handled between checks.
    while (running() && t.elapsed() < ms) {
        m_process.waitForFinished(50);
        QCoreApplication::processEvents();
    }
    return !running();
}

QByteArray KorvexProgram::output() {
    // readAll empties the process buffer, so output is collected in m_output; each call returns
    // everything printed so far.
    m_output += m_process.readAll();
    return m_output;
}

} // namespace e2e
