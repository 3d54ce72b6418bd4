/*
 * Stores and reads shows through the shared SongLibraryDatabase. Each method hands a closure to
 * run, transaction or watch, and that closure executes against a SongLibrarySession and yields a
 * future or a live value. The clock is read on the calling thread before the closure is queued, so
 * creation times are those of the call. Stored rows are read back after writing. The live list of
 * shows reruns whenever a write touches the shows table, and that list also feeds watchNextShow.
 */
#include "features/song_library/application/show_repository.h"

#include <algorithm>

namespace quillo::app {

ShowRepository::ShowRepository(std::shared_ptr<SongLibraryDatabase> db, SongLibraryClock now)
    : database(databaseOrOwn(std::move(db))), m_now(clockOrSystem(std::move(now)))
{
}

QFuture<Show> ShowRepository::createShow(const QString& name, std::optional<QDateTime> scheduledAt)
{
    const QDateTime createdAt = m_now();
    return database->run<Show>([=](SongLibrarySession& session) {
        ShowsCompanion row;
        row.name = name;
        row.createdAt = createdAt;
        row.scheduledAt = scheduledAt;
        // The record is read back after the insert so the caller gets the new id and the values as
        // the database holds them.
        const std::int64_t id = session.insert(row);
        return recordFromRow(session.selectSingle<ShowRow>(byId(id)));
    });
}

QFuture<void> ShowRepository::updateScheduledAt(std::int64_t showId, std::optional<QDateTime> scheduledAt)
{
    return database->run<void>([=](SongLibrarySession& session) {
        ShowsCompanion row;
        row.scheduledAt = scheduledAt;
        // Only scheduledAt is set on the companion, so name and creation time stay. The
        // changed-row count is dropped, so an unknown id changes nothing and still completes.
        session.update(byId(showId), row);
    });
}

namespace {

QList<Show> readAllShows(SongLibrarySession& session)
{
    return recordsFromRows(session.select<ShowRow>({}, QStringLiteral("\"created_at\" DESC")));
}

}  // namespace

LiveValue<QList<Show>> ShowRepository::watchAllShows()
{
    // Registered on the shows table only, so writes to set-list items do not rerun it.
    return database->watch<QList<Show>>({"shows"}, readAllShows);
}

QFuture<QList<Show>> ShowRepository::allShows()
{
    return database->run<QList<Show>>(readAllShows);
}

QFuture<QList<Show>> ShowRepository::restoreShows(QList<RestoredShow> shows)
{
    return database->transaction<QList<Show>>([shows = std::move(shows)](SongLibrarySession& session) {
        QList<Show> stored;
        for (const RestoredShow& restored : shows) {
            ShowsCompanion show;
            show.name = restored.name;
            show.createdAt = restored.createdAt;
            show.scheduledAt = restored.scheduledAt;
            const std::int64_t showId = session.insert(show);
            // Positions restart at 0 for each show and follow the order of its entries; tempo, key
            // and tuning are left empty.
            std::int64_t position = 0;
            for (const RestoredEntry& entry : restored.entries) {
                SetlistItemsCompanion row;
                row.showId = showId;
                row.trackId = entry.trackId;
                row.position = position++;
                row.presetId = entry.songBoardId;
                row.bpm = std::optional<double>();
                row.musicalKey = std::optional<QString>();
                row.tuning = std::optional<QString>();
                session.insert(row);
            }
            stored.push_back(recordFromRow(session.selectSingle<ShowRow>(byId(showId))));
        }
        return stored;
    });
}

LiveValue<std::optional<Show>> ShowRepository::watchNextShow()
{
    // Fixed for the life of the value: it does not move on at midnight.
    const QDateTime midnight = m_now().date().startOfDay();
    return LiveValue<std::optional<Show>>::derived<QList<Show>>(
        watchAllShows(), [midnight](const QList<Show>& shows) -> std::optional<Show> {
            std::optional<Show> next;
            for (const Show& show : shows) {
                // A show scheduled earlier today still counts, since the cut is midnight, not now:
                // at 15:00 a show at 09:00 today beats one tomorrow. Equal times keep the first
                // one met, which in newest-first order is the most recently created.
                if (!show.scheduledAt || *show.scheduledAt < midnight) continue;
                if (!next || *show.scheduledAt < *next->scheduledAt) next = show;
            }
            return next;
        });
}

QFuture<Show> ShowRepository::duplicateShow(std::int64_t showId)
{
    const QDateTime createdAt = m_now();
    return database->transaction<Show>([=](SongLibrarySession& session) {
        const ShowRow original = session.selectSingle<ShowRow>(byId(showId));
        // Items are copied with their own positions, gaps included, so the copy keeps the original
        // order without renumbering.
        const auto items = session.select<SetlistItemRow>({QStringLiteral("\"show_id\" = ?"), {showId}});
        ShowsCompanion show;
        show.name = original.name;
        show.createdAt = createdAt;
        show.scheduledAt = std::optional<QDateTime>();
        const std::int64_t copyId = session.insert(show);
        for (const SetlistItemRow& item : items) {
            SetlistItemsCompanion copy;
            copy.showId = copyId;
            copy.trackId = item.trackId;
            copy.position = item.position;
            copy.presetId = item.presetId;
            copy.bpm = item.bpm;
            copy.musicalKey = item.musicalKey;
            copy.tuning = item.tuning;
            session.insert(copy);
        }
        return recordFromRow(session.selectSingle<ShowRow>(byId(copyId)));
    });
}

}  // namespace quillo::app
