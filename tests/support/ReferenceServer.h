#pragma once

// The reference server as a process (korvex-server --demo on a free port, its own data folder); restartable
// on the same port with the same data folder.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <memory>

class ReferenceServer {
public:
    ReferenceServer(QString executable, QString dataDir)
        : m_executable(std::move(executable)), m_data(std::move(dataDir)) {}
    ~ReferenceServer() { stop(); }
    bool start(quint16 port = 0) {
        m_output.clear();
        m_proc = std::make_unique<QProcess>();
        m_proc->setProcessChannelMode(QProcess::MergedChannels);
        m_proc->start(m_executable, {"--demo", "--data", m_data, "--port", QString::number(port),
                                     "--sound-port", "0", "--video-port", "0"});
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && m_proc->state() != QProcess::NotRunning) {
            m_proc->waitForReadyRead(200);
            m_output += m_proc->readAll();
            const qsizetype at = m_output.indexOf("LISTEN command ");
            if (at < 0) continue;
            const QByteArray line = m_output.mid(at, m_output.indexOf('\n', at) - at);
            m_port = quint16(line.mid(line.lastIndexOf(':') + 1).trimmed().toUInt());
            return m_port != 0;
        }
        m_output += "\n[process: " + m_proc->errorString().toUtf8() + ", exit " +
                    QByteArray::number(m_proc->exitCode()) + "]";
        return false;
    }
    void stop() {
        if (!m_proc) return;
        m_proc->kill();
        m_proc->waitForFinished(5000);
        m_proc.reset();
    }
    // Everything the server printed so far (its log of logons and refusals).
    QByteArray output() {
        if (m_proc) m_output += m_proc->readAll();
        return m_output;
    }
    quint16 port() const { return m_port; }

private:
    QString m_executable;
    QString m_data;
    std::unique_ptr<QProcess> m_proc;
    QByteArray m_output;
    quint16 m_port = 0;
};
