#pragma once
// Crash-safe replacement of a small file, and the matching reader.
//
// Write: the bytes go to <file>.tmp and are flushed to disk; when asked, the
// current <file> is copied (not moved) to <file>.bak; then <file>.tmp is
// renamed over <file> and the folder entry is flushed. <file> therefore exists
// and is whole at every moment, whatever point a crash stops at.
// Read: <file>, or <file>.bak when <file> is missing or its content is refused.
// A leftover <file>.tmp is never read.
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace quillo::app {

// The two steps the write is made of, for stores that put them together in
// their own order: write the whole buffer and fsync it (false with `error`
// set on failure), and flush a folder entry after a rename (best effort).
bool writeFileAndSync(const QString& path, const QByteArray& bytes, QString* error = nullptr);
void syncFolderOf(const QString& path);

// False with `error` set when any step failed; <file> is then unchanged.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, bool backupCurrent,
                         QString* error = nullptr);

struct BackedUpRead {
    QByteArray bytes;
    bool fromBackup = false;
};

// Nothing when neither file exists or is accepted by `accept`.
std::optional<BackedUpRead> readWithBackup(const QString& path,
                                           const std::function<bool(const QByteArray&)>& accept);

}  // namespace quillo::app
