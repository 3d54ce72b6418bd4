/*
 * Reads and edits a show's set list rows through the song library database. Reads and edits run as
 * jobs on its worker, and watchItemsForShow re-reads whenever the setlist_items table changes.
 * Order lives in the position column: appends take one past the highest, and reorder rewrites
 * positions from a given list of ids.
 */
#include "features/song_library/application/setlist_repository.h"

#include <algorithm>

namespace quillo::app {

namespace {

// A parameterised filter, so the id is bound rather than spliced into the SQL.
SqlFilter ofShow(std::int64_t showId)
{
    return {QStringLiteral("\"show_id\" = ?"), {showId}};
}

QList<SetlistItem> readItems(SongLibrarySession& session, std::int64_t showId)
{
    // Sorted by position, so callers get the items in play order.
    return recordsFromRows(session.select<SetlistItemRow>(ofShow(showId), QStringLiteral("\"position\" ASC")));
}

}  // namespace

SetlistRepository::SetlistRepository(std::shared_ptr<SongLibraryDatabase> db) : database(databaseOrOwn(std::move(db))) {}

QFuture<QList<SetlistItem>> SetlistRepository::itemsForShow(std::int64_t showId)
{
    return database->run<QList<SetlistItem>>([showId](SongLibrarySession& session) { return readItems(session, showId); });
}

LiveValue<QList<SetlistItem>> SetlistRepository::watchItemsForShow(std::int64_t showId)
{
    return database->watch<QList<SetlistItem>>({"setlist_items"},
                                               [showId](SongLibrarySession& session) { return readItems(session, showId); });
}

QFuture<SetlistItem> SetlistRepository::addTrackToShow(std::int64_t showId, std::int64_t trackId)
{
    // The read and the insert are one job of the worker, so two appends never share a position.
    return database->run<SetlistItem>([showId, trackId](SongLibrarySession& session) {
        const QList<SetlistItem> items = readItems(session, showId);
        // Uses one past the highest position, not the count, so gaps left by removeItem are not
        // reused: positions 0 and 2 give 3, and an empty list gives 0.
        std::int64_t position = 0;
        for (const SetlistItem& item : items) position = std::max(position, item.position + 1);
        SetlistItemsCompanion row;
        row.showId = showId;
        row.trackId = trackId;
        row.position = position;
        // A new item starts with no song board, BPM, key or tuning.
        row.presetId = std::optional<QString>();
        row.bpm = std::optional<double>();
        row.musicalKey = std::optional<QString>();
        row.tuning = std::optional<QString>();
        const std::int64_t id = session.insert(row);
        return recordFromRow(session.selectSingle<SetlistItemRow>(byId(id)));
    });
}

QFuture<void> SetlistRepository::reorder(std::int64_t showId, std::vector<std::int64_t> orderedItemIds)
{
    // One transaction, so the new positions land together. The show_id condition skips ids from
    // other shows, and items left out of the list keep their old positions, which can then
    // duplicate a new one.
    return database->transaction<void>([showId, ids = std::move(orderedItemIds)](SongLibrarySession& session) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            SetlistItemsCompanion row;
            row.position = static_cast<std::int64_t>(i);
            session.update({QStringLiteral("\"id\" = ? AND \"show_id\" = ?"), {ids[i], showId}}, row);
        }
    });
}

QFuture<std::int64_t> SetlistRepository::removeItem(std::int64_t itemId)
{
    // Resolves with what session.remove returns. The positions of the remaining items are not
    // closed up, which is why appends take one past the highest.
    return database->run<std::int64_t>(
        [itemId](SongLibrarySession& session) { return session.remove(setlistItemsTable(), byId(itemId)); });
}

QFuture<std::int64_t> SetlistRepository::replaceTrackAt(std::int64_t itemId, std::int64_t trackId)
{
    return database->run<std::int64_t>([itemId, trackId](SongLibrarySession& session) {
        // Only trackId is set on the row, so the item keeps its id and its place in the list.
        SetlistItemsCompanion row;
        row.trackId = trackId;
        return session.update(byId(itemId), row);
    });
}

QFuture<std::int64_t> SetlistRepository::setSongBoardId(std::int64_t itemId, std::optional<QString> songBoardId)
{
    return database->run<std::int64_t>([itemId, songBoardId](SongLibrarySession& session) {
        SetlistItemsCompanion row;
        // Passing nullopt clears the item's song board.
        row.presetId = songBoardId;
        return session.update(byId(itemId), row);
    });
}

}  // namespace quillo::app
