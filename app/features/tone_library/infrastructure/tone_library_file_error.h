#pragma once
// A file-system failure inside the tone library (a file that cannot be opened,
// read, written, renamed or deleted). Kept apart from other failures because
// the library reacts to it differently: a rename is retried, a staging file
// that cannot be deleted is skipped, a conversion that cannot be written
// leaves its item as it was.
#include <QString>

#include <stdexcept>
#include <string>

namespace quillo::app {

class ToneLibraryFileError : public std::runtime_error {
public:
    explicit ToneLibraryFileError(const std::string& what) : std::runtime_error(what), m_systemMessage(what) {}
    ToneLibraryFileError(const std::string& what, std::string systemMessage)
        : std::runtime_error(what), m_systemMessage(std::move(systemMessage))
    {
    }
    // "<what> <path>: <system message>" from the current errno.
    static ToneLibraryFileError fromErrno(const char* what, const QString& path);

    // The operating system's own text ("No space left on device"), for messages to the user.
    QString systemMessage() const { return QString::fromLocal8Bit(m_systemMessage.c_str()); }

private:
    std::string m_systemMessage;
};

}  // namespace quillo::app
