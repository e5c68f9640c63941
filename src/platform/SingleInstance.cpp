#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvex::platform {

namespace {
// The request a later start sends, one line.
constexpr char kShowRequest[] = "show\n";
// How long a later start waits for the holder to take its request.
constexpr int kRequestTimeoutMs = 1000;
} // namespace

SingleInstance::SingleInstance(const QString& name, const QString& folder) {
    QString dir = folder;
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    m_path = QDir(dir).filePath(name + ".lock");
    m_socketPath = QDir(dir).filePath(name + ".socket");
}

SingleInstance::~SingleInstance() {
    if (m_server) {
        m_server->close(); // removes the socket file
        delete m_server;
    }
    if (m_fd >= 0) ::close(m_fd); // closing the file releases the lock
}

bool SingleInstance::tryAcquire() {
    if (m_fd >= 0) return true;
    // An advisory lock held through the open file: the kernel drops it with the process, so no owner details
    // are written to recognise a stale lock (writing them meant a disk sync at every start). The file itself
    // stays; only the lock on it counts.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool SingleInstance::listen() {
    if (m_fd < 0) return false;
    if (m_server) return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            // The request is taken once its line has come (closing earlier could make the sender's write fail
            // and report a request that was in fact seen); the closed connection tells the sender so.
            const auto take = [this, peer] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > 64) peer->abort(); // not one of ours
                    return;
                }
                const QByteArray line = peer->readLine();
                peer->disconnectFromServer();
                if (line == kShowRequest) emit showRequested();
            };
            connect(peer, &QLocalSocket::readyRead, this, take);
            take();
        }
    });
    return true;
}

bool SingleInstance::askHolderToShow() const {
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un address{};
    if (path.size() >= qsizetype(sizeof(address.sun_path))) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool sent = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        sent = ::send(fd, kShowRequest, sizeof(kShowRequest) - 1, MSG_NOSIGNAL) ==
               ssize_t(sizeof(kShowRequest) - 1);
        // Waits until the holder has taken the request (it closes its end), so that the request is not lost
        // with a connection the holder has not accepted yet.
        pollfd wait{fd, POLLIN, 0};
        char answer = 0;
        while (sent && ::poll(&wait, 1, kRequestTimeoutMs) < 0 && errno == EINTR) {
        }
        if (sent && (wait.revents & (POLLIN | POLLHUP))) (void)::recv(fd, &answer, 1, 0);
    }
    ::close(fd);
    return sent;
}

} // namespace korvex::platform
