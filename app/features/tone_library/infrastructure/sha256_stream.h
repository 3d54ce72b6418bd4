#pragma once
// SHA-256 of files of any size, read in chunks: a file is never held whole in
// memory. Digests are 64 lower-case hexadecimal digits.
#include <QByteArray>
#include <QString>

namespace quillo::app {

// Throws ToneLibraryFileError when the file cannot be read.
QString sha256OfFile(const QString& path);

// Copies `source` to `destination` (created or emptied) and hashes the bytes
// in the same pass, then flushes the copy to disk. On failure the partial
// destination is left for the caller to delete; throws ToneLibraryFileError.
QString copyAndSha256(const QString& source, const QString& destination);

QString sha256OfBytes(const QByteArray& bytes);

}  // namespace quillo::app
