#pragma once
#include <QString>

namespace quillo::app {

// SHA-256 of the file's bytes, read as a stream, as 64 lower-case hex digits.
// It names a track in the song library, its folder and its stem cache.
// Throws std::runtime_error with the file system's reason when the file cannot be read.
QString computeFileHash(const QString& path);

}  // namespace quillo::app
