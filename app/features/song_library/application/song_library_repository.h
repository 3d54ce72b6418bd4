#pragma once
// The imported tracks of the song library.
#include "features/song_library/application/song_library_record_rows.h"
#include "features/song_library/infrastructure/song_library_database.h"

#include <QFuture>
#include <QList>

#include <memory>
#include <optional>

namespace quillo::app {

class SongLibraryRepository {
public:
    // Without a database, opens one of its own on the same file.
    explicit SongLibraryRepository(std::shared_ptr<SongLibraryDatabase> database = nullptr, SongLibraryClock now = {});

    // Every track, newest first.
    LiveValue<QList<LibraryTrack>> watchAllTracks();
    // The same list, read once.
    QFuture<QList<LibraryTrack>> allTracks();
    // Title or artist LIKE "%text%": a "%" or "_" typed acts as a wildcard; the text is bound, never pasted.
    QFuture<QList<LibraryTrack>> searchTracks(const QString& text);
    QFuture<std::optional<LibraryTrack>> findByHash(const QString& fileHash);
    // Added now, with no artist and no duration; the stored row is returned.
    QFuture<LibraryTrack> addTrack(const QString& fileHash, const QString& format, const QString& localFilePath,
                                   const QString& title);
    QFuture<std::int64_t> updateDuration(std::int64_t id, double seconds);

    const std::shared_ptr<SongLibraryDatabase> database;

private:
    SongLibraryClock m_now;
};

}  // namespace quillo::app
