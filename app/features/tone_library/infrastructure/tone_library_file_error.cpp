/*
 * strerror's text for the current errno is captured first. It is then used both at the end of the
 * full message and on its own as the system message.
 */
#include "features/tone_library/infrastructure/tone_library_file_error.h"

#include <cerrno>
#include <cstring>

namespace quillo::app {

ToneLibraryFileError ToneLibraryFileError::fromErrno(const char* what, const QString& path)
{
    const std::string system = std::strerror(errno);
    return ToneLibraryFileError(std::string(what) + ' ' + path.toStdString() + ": " + system, system);
}

}  // namespace quillo::app
