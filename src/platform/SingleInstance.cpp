#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace korvex::platform {

SingleInstance::SingleInstance(const QString& name, const QString& folder) {
    QString dir = folder;
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    m_path = QDir(dir).filePath(name + ".lock");
}

SingleInstance::~SingleInstance() {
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

} // namespace korvex::platform
