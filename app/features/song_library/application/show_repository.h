#pragma once
// The shows of the song library.
#include "features/song_library/application/song_library_record_rows.h"
#include "features/song_library/infrastructure/song_library_database.h"

#include <QFuture>
#include <QList>

#include <memory>
#include <optional>

namespace quillo::app {

class ShowRepository {
public:
    explicit ShowRepository(std::shared_ptr<SongLibraryDatabase> database = nullptr, SongLibraryClock now = {});

    // Created now; the name is stored as given. The stored row is returned.
    QFuture<Show> createShow(const QString& name, std::optional<QDateTime> scheduledAt = std::nullopt);
    // Nothing clears the schedule: the show becomes unscheduled.
    QFuture<void> updateScheduledAt(std::int64_t showId, std::optional<QDateTime> scheduledAt);
    // Every show, newest first.
    LiveValue<QList<Show>> watchAllShows();
    // The earliest show scheduled from the start of today on (today as of this call), or nothing.
    LiveValue<std::optional<Show>> watchNextShow();
    // An unscheduled copy, made now, with a copy of every set-list item; all or nothing.
    QFuture<Show> duplicateShow(std::int64_t showId);

    // Every show, newest first, read once.
    QFuture<QList<Show>> allShows();

    // One set-list entry of a show brought back from a backup.
    struct RestoredEntry {
        std::int64_t trackId = 0;
        std::optional<QString> songBoardId;
    };
    // One show brought back from a backup, with the creation time it was saved with.
    struct RestoredShow {
        QString name;
        QDateTime createdAt;  // kept to the whole second
        std::optional<QDateTime> scheduledAt;
        QList<RestoredEntry> entries;  // at positions 0, 1, 2 … in this order
    };
    // The shows in one transaction: all of them, or none. Their stored rows.
    QFuture<QList<Show>> restoreShows(QList<RestoredShow> shows);

    const std::shared_ptr<SongLibraryDatabase> database;

private:
    SongLibraryClock m_now;
};

}  // namespace quillo::app
