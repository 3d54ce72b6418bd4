/*
 * Hashes files by streaming them through ToneSha256 in 1 MiB chunks, and copies a file while
 * hashing it in the same pass. FileDescriptor wraps a raw descriptor: it throws
 * ToneLibraryFileError when open, read, write, fsync or close fails, and closes itself on
 * destruction, so an exception thrown mid-copy leaves no descriptor open. Both file functions loop
 * until read returns 0.
 */
#include "features/tone_library/infrastructure/sha256_stream.h"

#include "features/tone_library/infrastructure/tone_library_file_error.h"
#include "features/tone_library/infrastructure/tone_sha256.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace quillo::app {

namespace {

// Each call allocates one buffer of this size on the heap, not on the stack.
constexpr std::size_t kChunkBytes = 1 << 20;

class FileDescriptor {
public:
    FileDescriptor(const QString& path, int flags) : m_path(path)
    {
        // O_CLOEXEC keeps the descriptor out of child processes; the 0644 mode only matters when
        // O_CREAT is among the flags.
        m_fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644);
        if (m_fd < 0) throw ToneLibraryFileError::fromErrno("open", path);
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // 0 at the end of the file.
    std::size_t read(char* buffer, std::size_t n)
    {
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, n);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) throw ToneLibraryFileError::fromErrno("read", m_path);
        }
    }
    void writeAll(const char* data, std::size_t n)
    {
        // ::write may store fewer bytes than asked; the loop moves past what was written until all
        // n bytes are out.
        while (n > 0) {
            const ssize_t put = ::write(m_fd, data, n);
            if (put < 0) {
                if (errno == EINTR) continue;
                throw ToneLibraryFileError::fromErrno("write", m_path);
            }
            data += put;
            n -= static_cast<std::size_t>(put);
        }
    }
    void syncAndClose()
    {
        if (::fsync(m_fd) != 0) throw ToneLibraryFileError::fromErrno("fsync", m_path);
        // The descriptor is marked closed before ::close, so the destructor never closes it a
        // second time, even when close reports an error.
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) throw ToneLibraryFileError::fromErrno("close", m_path);
    }

private:
    QString m_path;
    int m_fd = -1;
};

}  // namespace

QString sha256OfFile(const QString& path)
{
    FileDescriptor in(path, O_RDONLY);
    ToneSha256 digest;
    std::vector<char> buffer(kChunkBytes);
    while (const std::size_t n = in.read(buffer.data(), buffer.size())) digest.update(buffer.data(), n);
    return digest.hex();
}

QString copyAndSha256(const QString& source, const QString& destination)
{
    // The destination is opened first, so it is already created or emptied when the source then
    // fails to open.
    FileDescriptor out(destination, O_WRONLY | O_CREAT | O_TRUNC);
    FileDescriptor in(source, O_RDONLY);
    ToneSha256 digest;
    std::vector<char> buffer(kChunkBytes);
    while (const std::size_t n = in.read(buffer.data(), buffer.size())) {
        digest.update(buffer.data(), n);
        out.writeAll(buffer.data(), n);
    }
    out.syncAndClose();
    return digest.hex();
}

QString sha256OfBytes(const QByteArray& bytes)
{
    ToneSha256 digest;
    digest.update(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return digest.hex();
}

}  // namespace quillo::app
