#pragma once
// Crash-safe replacement of a small file, and the matching reader.
//
// Write: the bytes go to <file>.tmp and are flushed to disk; when asked, the
// current <file> is copied (not moved) to <file>.bak, itself written as a new
// file and renamed, so a full disk never leaves an empty backup; then
// <file>.tmp is renamed over <file> and the folder entry is flushed. <file>
// therefore exists and is whole at every moment, whatever point a crash stops at.
// A damaged <file> can be kept aside (renamed, never deleted) instead.
// Read: <file>, or <file>.bak when <file> is missing, not a regular file,
// larger than the stored-file limit, or its content is refused. A leftover
// <file>.tmp is never read.
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace quillo::app {

// The most any stored settings or index file may hold: anything larger (or a
// link to an endless device) is refused before it is read.
inline constexpr qint64 kStoredFileLimit = 32LL * 1024 * 1024;

// The preferences and the preset vault hold the user presets and song boards,
// which a restore of a legal backup (up to kStoredFileLimit) can take past
// kStoredFileLimit once stored as escaped text. Their stores read up to this,
// and refuse to write more, so they never write what they would not read back.
inline constexpr qint64 kPresetStoreFileLimit = 128LL * 1024 * 1024;

// The two steps the write is made of, for stores that put them together in
// their own order: write the whole buffer and fsync it (false with `error`
// set on failure), and flush a folder entry after a rename (best effort).
bool writeFileAndSync(const QString& path, const QByteArray& bytes, QString* error = nullptr);
void syncFolderOf(const QString& path);

// What becomes of the file being replaced.
enum class CurrentFile {
    replace,    // nothing kept
    backUp,     // copied to <file>.bak first (when it can be read)
    keepAside,  // damaged: renamed to <file>.damaged (or .damaged-2, -3 …) first
};

// False with `error` set when any step failed; <file> is then unchanged.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, CurrentFile current,
                         QString* error = nullptr);
// The same, with `beforeRename` run once <file>.tmp is whole and before
// anything else changes (fault tests stop the write there by throwing; the
// exception passes on and <file> is unchanged).
bool writeFileAtomically(const QString& path, const QByteArray& bytes, CurrentFile current,
                         const std::function<void()>& beforeRename, QString* error = nullptr);
inline bool writeFileAtomically(const QString& path, const QByteArray& bytes, bool backupCurrent,
                                QString* error = nullptr)
{
    return writeFileAtomically(path, bytes, backupCurrent ? CurrentFile::backUp : CurrentFile::replace, error);
}

// Moves whatever is at `path` (a file, a link, a folder) to the first free
// <path>.damaged, <path>.damaged-2, …; true when nothing is there any more.
bool keepDamagedAside(const QString& path, QString* error = nullptr);

// True when something (even a dangling link) is at `path`.
bool somethingAt(const QString& path);

// The whole content of a regular file (links followed) of at most `limit`
// bytes; nothing, with `error` set, for a missing, unreadable, special or
// larger file. Never blocks on a pipe.
std::optional<QByteArray> readStoredFile(const QString& path, qint64 limit = kStoredFileLimit,
                                         QString* error = nullptr);

struct BackedUpRead {
    QByteArray bytes;
    bool fromBackup = false;
};

// Nothing when neither file can be read (readStoredFile) and is accepted by `accept`.
std::optional<BackedUpRead> readWithBackup(const QString& path,
                                           const std::function<bool(const QByteArray&)>& accept,
                                           qint64 limit = kStoredFileLimit);

}  // namespace quillo::app
