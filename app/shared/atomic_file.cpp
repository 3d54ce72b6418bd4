#include "shared/atomic_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quillo::app {
namespace {

QString errnoText(const char* what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(QString::fromUtf8(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

bool writeFileAndSync(const QString& path, const QByteArray& bytes, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = errnoText("open", path);
        return false;
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = errnoText("write", path);
            ::close(fd);
            return false;
        }
        data += n;
        left -= n;
    }
    if (::fsync(fd) != 0) {
        if (error) *error = errnoText("fsync", path);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        if (error) *error = errnoText("close", path);
        return false;
    }
    return true;
}

void syncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the rename itself is already atomic
    ::close(fd);
}

namespace {

std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, bool backupCurrent, QString* error)
{
    const QString tmp = path + QStringLiteral(".tmp");
    if (!writeFileAndSync(tmp, bytes, error)) {
        QFile::remove(tmp);
        return false;
    }
    if (backupCurrent) {
        if (const auto current = readAll(path)) {
            if (!writeFileAndSync(path + QStringLiteral(".bak"), *current, error)) {
                QFile::remove(tmp);
                return false;
            }
        }
    }
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error) *error = errnoText("rename", tmp);
        QFile::remove(tmp);
        return false;
    }
    syncFolderOf(path);
    return true;
}

std::optional<BackedUpRead> readWithBackup(const QString& path,
                                           const std::function<bool(const QByteArray&)>& accept)
{
    if (auto main = readAll(path); main && accept(*main)) return BackedUpRead{std::move(*main), false};
    if (auto backup = readAll(path + QStringLiteral(".bak")); backup && accept(*backup))
        return BackedUpRead{std::move(*backup), true};
    return std::nullopt;
}

}  // namespace quillo::app
