#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace korvex::platform {

// The one-instance rule: a lock on a file named after "Velmora" in the user's runtime folder. The lock is
// released when the object goes away or the process ends in any way (a dead process leaves no lock behind).
// Beside the lock the holder listens on a local socket ("Velmora.socket"): a second start connects there to
// ask the running program to show itself, and then ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // folder empty: the runtime folder ($XDG_RUNTIME_DIR, else the temp folder).
    explicit SingleInstance(const QString& name = "Velmora", const QString& folder = {});
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    bool tryAcquire();
    bool held() const { return m_fd >= 0; }
    QString lockPath() const { return m_path; }
    QString socketPath() const { return m_socketPath; }

    // For the holder, once an application object exists: answers later starts. A socket left by a holder that
    // died is replaced (the lock proves nobody listens there any more).
    bool listen();
    // For a start that did not get the lock: asks the holder to show itself. Plain system calls, so it works
    // before (and without) an application object and never waits more than a moment. False when nobody
    // answers (the holder is starting or does not listen).
    bool askHolderToShow() const;

signals:
    // A later start asked for the program's window.
    void showRequested();

private:
    QString m_path;
    QString m_socketPath;
    int m_fd = -1;
    QLocalServer* m_server = nullptr;
};

} // namespace korvex::platform
