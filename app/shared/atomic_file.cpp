/*
 * POSIX file helpers for durable storage: write-and-fsync, syncing a folder, bounded reads that
 * refuse anything but regular files, moving damaged files aside, and replacing a file through
 * "<path>.tmp" plus rename. writeFileAtomically chains them in this order: write tmp, run the
 * hook, prepare the current file (back it up, move it aside, or leave it), rename, then sync the
 * folder. readWithBackup reads the main file first and falls back to "<path>.bak".
 */
#include "shared/atomic_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillo::app {
namespace {

QString errnoText(const char* what, const QString& path)
{
    // Reads errno when called, so it must come straight after the failing call.
    return QStringLiteral("%1 %2: %3").arg(QString::fromUtf8(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

bool writeFileAndSync(const QString& path, const QByteArray& bytes, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    // Creates with mode 0644 and truncates any existing content.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = errnoText("open", path);
        return false;
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // Loops because write may write fewer bytes than asked; EINTR retries the same chunk.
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
    // Flushes to disk before close, so a later rename never exposes unwritten data.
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

// lstat does not follow links, so a dangling symbolic link still counts.
bool somethingAt(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

std::optional<QByteArray> readStoredFile(const QString& path, qint64 limit, QString* error)
{
    // Non-blocking, so that a pipe put in the file's place cannot hang the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errnoText("open", path);
        return std::nullopt;
    }
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        ::close(fd);
        return std::nullopt;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(errnoText("fstat", path));
    // Pipes, devices and folders are refused here, after the non-blocking open.
    if (!S_ISREG(info.st_mode)) return fail(QStringLiteral("%1 não é um arquivo comum").arg(path));
    // For a limit of 8388608, the message says 8 MiB.
    const QString tooLarge = QStringLiteral("%1 passa do limite de %2 MiB").arg(path).arg(limit / (1024 * 1024));
    if (info.st_size > limit) return fail(tooLarge);
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(info.st_size));
    qsizetype filled = 0;
    for (;;) {
        // One byte of room past the limit shows a file that grew while being read.
        if (filled == bytes.size()) {
            if (bytes.size() > limit) return fail(tooLarge);
            // For example, with a 100-byte file and a 1000-byte limit, the buffer grows to
            // min(100+65536, 1001) = 1001; filling all 1001 bytes fails as too large.
            bytes.resize(std::min<qsizetype>(bytes.size() + 65536, static_cast<qsizetype>(limit) + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errnoText("read", path));
        }
        // End of file.
        if (n == 0) break;
        filled += n;
    }
    ::close(fd);
    bytes.truncate(filled);
    return bytes;
}

bool keepDamagedAside(const QString& path, QString* error)
{
    // Nothing there means nothing to move, which counts as success.
    if (!somethingAt(path)) return true;
    for (int n = 1; n <= 1000; ++n) {
        // Tries "<path>.damaged", then "<path>.damaged-2" up to "<path>.damaged-1000".
        const QString aside = path + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(n));
        if (somethingAt(aside)) continue;
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
            if (error) *error = errnoText("rename", path);
            return false;
        }
        syncFolderOf(path);
        return true;
    }
    // All 1000 names are taken.
    if (error) *error = QStringLiteral("%1: cópias danificadas demais guardadas à parte").arg(path);
    return false;
}

namespace {

bool renameOver(const QString& from, const QString& to, QString* error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
    if (error) *error = errnoText("rename", from);
    // A failed rename removes the source, so no tmp file lingers.
    QFile::remove(from);
    return false;
}

// The backup is a new file renamed over the old one: a write that fails half
// way (a full disk) leaves the previous backup whole.
bool backUp(const QString& path, QString* error)
{
    // A missing, unreadable, non-regular or oversized current file gives no backup, and the write
    // goes on.
    const auto current = readStoredFile(path);
    if (!current) return true;  // nothing readable to keep
    const QString backup = path + QStringLiteral(".bak");
    const QString partial = backup + QStringLiteral(".tmp");
    if (!writeFileAndSync(partial, *current, error)) {
        QFile::remove(partial);
        return false;
    }
    // A folder or other odd thing in the backup's place is kept, not fought with.
    struct stat info {};
    if (::lstat(QFile::encodeName(backup).constData(), &info) == 0 && !S_ISREG(info.st_mode) &&
        !keepDamagedAside(backup, error)) {
        QFile::remove(partial);
        return false;
    }
    return renameOver(partial, backup, error);
}

}  // namespace

// The same write with no hook before the rename.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, CurrentFile current, QString* error)
{
    return writeFileAtomically(path, bytes, current, {}, error);
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, CurrentFile current,
                         const std::function<void()>& beforeRename, QString* error)
{
    const QString tmp = path + QStringLiteral(".tmp");
    if (!writeFileAndSync(tmp, bytes, error)) {
        QFile::remove(tmp);
        return false;
    }
    // The hook runs once tmp is complete but before the current file is touched; if it throws, tmp
    // is removed and the exception propagates.
    if (beforeRename) {
        try {
            beforeRename();
        } catch (...) {
            QFile::remove(tmp);
            throw;
        }
    }
    const bool ready = current == CurrentFile::backUp      ? backUp(path, error)
                       : current == CurrentFile::keepAside ? keepDamagedAside(path, error)
                                                           : true;
    if (!ready) {
        QFile::remove(tmp);
        return false;
    }
    // On failure, renameOver has already removed tmp.
    if (!renameOver(tmp, path, error)) return false;
    syncFolderOf(path);
    return true;
}

std::optional<BackedUpRead> readWithBackup(const QString& path,
                                           const std::function<bool(const QByteArray&)>& accept, qint64 limit)
{
    // The backup is read only when the main file is unreadable or `accept` rejects it; the flag
    // records which copy was used.
    if (auto main = readStoredFile(path, limit); main && accept(*main)) return BackedUpRead{std::move(*main), false};
    if (auto backup = readStoredFile(path + QStringLiteral(".bak"), limit); backup && accept(*backup))
        return BackedUpRead{std::move(*backup), true};
    return std::nullopt;
}

}  // namespace quillo::app
