#pragma once

#include "server/Server.h"

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <time.h>

namespace korvex::bench {

// The reference server on a thread of its own, listening on a free loopback port, with accounts
// user0..user{n-1} (password "secret1") in an in-memory database; seed adds anything else before it listens.
class LoopbackServer {
public:
    // configure changes the server's settings before it is made (a codec list, limits).
    explicit LoopbackServer(int users, const std::function<void(server::Server&)>& seed = {},
                            const std::function<void(server::ServerConfig&)>& configure = {});
    ~LoopbackServer();

    quint16 port() const { return m_port; }
    quint16 soundPort() const { return m_soundPort; }
    quint16 videoPort() const { return m_videoPort; }
    // CPU time the server's thread has used so far.
    double cpuSeconds() const;

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<server::Server> m_server;
    quint16 m_port = 0;
    quint16 m_soundPort = 0;
    quint16 m_videoPort = 0;
    clockid_t m_cpuClock{};
};

// Monotonic nanoseconds, for latencies carried inside messages.
qint64 currentNs();

// Runs the event loop until done() holds; false after timeoutMs.
bool spinUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace korvex::bench
