/*
 * Runs a whole reference server on its own thread for the benchmarks. The constructor starts the
 * thread, moves a context object to it, and runs the setup there through a blocking queued call,
 * so the server and its sockets belong to that thread. The setup fills the in-memory database with
 * accounts, seeds it, listens, and records the chosen ports and the thread's CPU clock for
 * cpuSeconds. currentNs and spinUntil are the shared clock and the event-loop wait used by the
 * benchmarks.
 */
#include "LoopbackServer.h"

#include "server/Passwords.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <pthread.h>

namespace korvex::bench {

LoopbackServer::LoopbackServer(int users, const std::function<void(server::Server&)>& seed,
                               const std::function<void(server::ServerConfig&)>& configure) {
    m_thread.start();
    m_context.moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        &m_context,
        [this, users, &seed, &configure] {
            server::ServerConfig config;
            // Port 0 lets the system choose free ports; the real ones are read back after listen.
            config.port = 0;
            config.soundPort = 0;
            config.videoPort = 0;
            config.minimalPasswordHashing = true;
            config.maxOutputQueueBytes = 64 << 20;
            if (configure) configure(config);
            m_server = std::make_unique<server::Server>(config);
            m_server->openStorage(":memory:");
            server::Passwords passwords(true);
            // Hashed once and reused for every account, so building 1,000 accounts costs one hash.
            const QByteArray hash = passwords.hash("secret1");
            // All accounts are created inside one transaction.
            m_server->store().begin();
            for (int i = 0; i < users; ++i) {
                server::Account a;
                a.nick = "user" + QByteArray::number(i);
                a.passwordHash = hash;
                m_server->store().createAccount(a);
            }
            m_server->store().commit();
            if (seed) seed(*m_server);
            QString error;
            m_server->listen(&error);
            m_port = m_server->commandPort();
            m_soundPort = m_server->soundPort();
            m_videoPort = m_server->videoPort();
            // Runs on the server thread, so the clock counts only that thread's CPU time and not
            // the benchmark's.
            pthread_getcpuclockid(pthread_self(), &m_cpuClock);
        },
        Qt::BlockingQueuedConnection);
}

LoopbackServer::~LoopbackServer() {
    QMetaObject::invokeMethod(
        &m_context, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

double LoopbackServer::cpuSeconds() const {
    timespec ts{};
    clock_gettime(m_cpuClock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

qint64 currentNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// done() is checked before the time limit, so a condition that already holds returns true at once.
// A predicate that never holds turns this into a timed wait that keeps processing events.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        // Each pass handles events for at most 5 ms, so done() is rechecked often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace korvex::bench
