/*
 * Takes a non-blocking exclusive flock on a lock file in the folder (both made if needed); the
 * returned object owns the descriptor, and closing it, or the process ending, releases the lock
 * while the file stays.
 */
#include "shared/instance_lock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillo::app {

std::unique_ptr<InstanceLock> InstanceLock::acquire(const QString& folder, QString* error)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("quillo_tamiro.lock"));
    // O_CLOEXEC keeps child processes from inheriting the descriptor, and so the lock.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (error) *error = QString::fromUtf8(kAlreadyRunning);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock()
{
    ::close(m_fd);  // releases the lock
}

}  // namespace quillo::app
