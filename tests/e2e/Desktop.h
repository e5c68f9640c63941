#pragma once

// Runs the real program in real X windows and drives it as a user would: the X display comes from
// scripts/services/xvfb.sh (KORVEX_TEST_DISPLAY), the program runs as its own process with a program folder
// of its own, its windows are found by title among the windows of that process, and keys reach them through
// xdotool (the XTEST extension, so the program sees real key presses).

#include <QByteArray>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace e2e {

// The title of the program's message boxes ("Korvex v" and the version) as a whole-title expression.
QString messageBoxTitle();

// Sleeps while keeping this process's event loop running (QProcess output, sockets).
void pause(int ms);

class XDisplay {
public:
    // The display the tests may use; empty with the reason in *why when there is none (the tests then skip).
    static QString fromEnvironment(QString* why);
    explicit XDisplay(QString display) : m_display(std::move(display)) {}
    const QString& name() const { return m_display; }

    // Visible windows of process pid whose title matches titleRegex (POSIX extended expression).
    QStringList windows(qint64 pid, const QString& titleRegex) const;
    // The first such window to appear within ms; empty when none did.
    QString waitForWindow(qint64 pid, const QString& titleRegex, int ms) const;
    QString title(const QString& window) const;
    // Gives the window the keyboard focus and presses the keys (xdotool key names: "Return", "Escape",
    // "alt+f", "Tab").
    bool pressKeys(const QString& window, const QStringList& keys) const;
    // Clicks the left mouse button at x, y inside the window.
    bool clickAt(const QString& window, int x, int y) const;
    // Gives the window the keyboard focus and types the text.
    bool type(const QString& window, const QString& text) const;
    // The window's frame on the screen (the window with the frame the window manager put around it); an
    // empty rectangle when it cannot be read.
    QRect frameGeometry(const QString& window) const;

private:
    QByteArray run(const QStringList& args, bool* ok = nullptr) const;
    bool focus(const QString& window) const;
    QString m_display;
};

// A display of its own with a window manager that frames the windows (Xvfb with the screen size asked for,
// and openbox), for what only shows on a desktop with frames: where windows are placed.
class FramedDisplay {
public:
    ~FramedDisplay();
    // Empty with the reason in *why when Xvfb or openbox is missing or does not start.
    QString start(QSize screen, QString* why);

private:
    QProcess m_server;
    QProcess m_windowManager;
};

// One run of the korvex program: a fresh program folder (KORVEX_HOME), its own runtime folder (the
// one-instance lock) and autostart folder, no sounds.
class KorvexProgram {
public:
    KorvexProgram(QString executable, QString display);
    ~KorvexProgram();
    QString home() const { return m_home.path(); }
    void writeFile(const QString& relative, const QByteArray& bytes) const;
    QByteArray readFile(const QString& relative) const;
    // Data/addr.dat pointing at the command server on 127.0.0.1.
    void useServer(quint16 port) const;
    bool start(const QStringList& arguments = {});
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // True when the program ended within ms.
    bool waitForEnd(int ms);
    int exitCode() const { return m_process.exitCode(); }
    QByteArray output();

private:
    QString m_executable;
    QString m_display;
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_output;
};

} // namespace e2e
