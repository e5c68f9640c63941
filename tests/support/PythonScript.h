#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace korvex::test {

// Runs one of the test folders' Python readers (python3 at /usr/bin, as the Debian package installs it).
struct PythonResult {
    bool started = false;
    int exitCode = -1;
    QByteArray out, err;
    // Python's and Perl's words for a library that is not installed.
    bool missingModule() const { return err.contains("No module named") || err.startsWith("Can't locate "); }
};

// Runs a script with an interpreter at its Debian place and keeps what it printed.
inline PythonResult runScript(const QString& interpreter, const QString& script, const QStringList& args) {
    QProcess process;
    process.start(interpreter, QStringList{script} + args);
    PythonResult r;
    r.started = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit;
    r.exitCode = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

inline PythonResult runPython(const QString& script, const QStringList& args) {
    return runScript(QStringLiteral("/usr/bin/python3"), script, args);
}

// Runs one of the test folders' Perl readers.
inline PythonResult runPerl(const QString& script, const QStringList& args) {
    return runScript(QStringLiteral("/usr/bin/perl"), script, args);
}

} // namespace korvex::test
