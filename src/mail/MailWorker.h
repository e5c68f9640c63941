#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>

class QThread;

namespace korvex::mail {

// The thread that mail talks to servers on, one job at a time, so the windows never wait for the network.
// A job gets the cancel flag; what it posts runs on the thread that owns the worker (the GUI thread), and only
// while the worker exists.
class MailWorker : public QObject {
    Q_OBJECT
public:
    explicit MailWorker(QObject* parent = nullptr);
    ~MailWorker() override; // cancels the running job and waits for it to end

    using Job = std::function<void(const std::atomic_bool& cancel)>;
    // Queues a job; false (and nothing queued) while one runs.
    bool start(Job job);
    void cancel() { m_cancel = true; }
    bool busy() const { return m_busy; }
    // From a job: runs f on the worker's own thread (queued).
    void post(std::function<void()> f);

signals:
    void busyChanged(bool busy);

private:
    QThread* m_thread;
    QObject* m_context; // lives on m_thread
    std::atomic_bool m_cancel{false};
    bool m_busy = false;
};

} // namespace korvex::mail
