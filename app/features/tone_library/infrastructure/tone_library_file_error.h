#pragma once
// A file-system failure inside the tone library (a file that cannot be opened,
// read, written, renamed or deleted). Kept apart from other failures because
// the library reacts to it differently: a rename is retried, a staging file
// that cannot be deleted is skipped, a conversion that cannot be written
// leaves its item as it was.
#include <QString>

#include <stdexcept>

namespace quillo::app {

class ToneLibraryFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // "<what> <path>: <system message>" from the current errno.
    static ToneLibraryFileError fromErrno(const char* what, const QString& path);
};

}  // namespace quillo::app
