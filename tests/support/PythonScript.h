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

inline PythonResult runPython(const QString& script, const QStringList& args) {
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + args);
    PythonResult r;
    r.started = py.waitForFinished(30000) && py.exitStatus() == QProcess::NormalExit;
    r.exitCode = py.exitCode();
    r.out = py.readAllStandardOutput();
    r.err = py.readAllStandardError();
    return r;
}

// Runs one of the test folders' Perl readers (perl at /usr/bin, as Debian has it).
inline PythonResult runPerl(const QString& script, const QStringList& args) {
    QProcess perl;
    perl.start(QStringLiteral("/usr/bin/perl"), QStringList{script} + args);
    PythonResult r;
    r.started = perl.waitForFinished(30000) && perl.exitStatus() == QProcess::NormalExit;
    r.exitCode = perl.exitCode();
    r.out = perl.readAllStandardOutput();
    r.err = perl.readAllStandardError();
    return r;
}

} // namespace korvex::test
