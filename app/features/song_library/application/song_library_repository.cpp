/*
 * Reads and writes imported tracks through SongLibraryDatabase, with each method queuing a closure
 * that runs on a SongLibrarySession. The live list of all tracks is registered on the
 * library_tracks table, so addTrack and updateDuration rerun it. Searches and hash lookups are
 * read once.
 */
#include "features/song_library/application/song_library_repository.h"

namespace quillo::app {

SongLibraryRepository::SongLibraryRepository(std::shared_ptr<SongLibraryDatabase> db, SongLibraryClock now)
    : database(databaseOrOwn(std::move(db))), m_now(clockOrSystem(std::move(now)))
{
}

namespace {

QList<LibraryTrack> readAllTracks(SongLibrarySession& session)
{
    return recordsFromRows(session.select<LibraryTrackRow>({}, QStringLiteral("\"added_at\" DESC")));
}

}  // namespace

LiveValue<QList<LibraryTrack>> SongLibraryRepository::watchAllTracks()
{
    return database->watch<QList<LibraryTrack>>({"library_tracks"}, readAllTracks);
}

QFuture<QList<LibraryTrack>> SongLibraryRepository::allTracks()
{
    return database->run<QList<LibraryTrack>>(readAllTracks);
}

QFuture<QList<LibraryTrack>> SongLibraryRepository::searchTracks(const QString& text)
{
    return database->run<QList<LibraryTrack>>([text](SongLibrarySession& session) {
        // Both placeholders take the same text. With no ORDER BY, matches come back in SQLite's
        // order, not newest first. Example: "ab" matches a title "Cabin" or an artist "Grab",
        // since SQLite's LIKE ignores ASCII case.
        const SqlFilter filter{QStringLiteral("\"title\" LIKE '%' || ? || '%' OR \"artist\" LIKE '%' || ? || '%'"), {text, text}};
        return recordsFromRows(session.select<LibraryTrackRow>(filter));
    });
}

QFuture<std::optional<LibraryTrack>> SongLibraryRepository::findByHash(const QString& fileHash)
{
    return database->run<std::optional<LibraryTrack>>([fileHash](SongLibrarySession& session) {
        const auto row = session.selectOptional<LibraryTrackRow>({QStringLiteral("\"file_hash\" = ?"), {fileHash}});
        // When no row matches, the result is nothing rather than an error.
        return row ? std::optional<LibraryTrack>(recordFromRow(*row)) : std::nullopt;
    });
}

QFuture<LibraryTrack> SongLibraryRepository::addTrack(const QString& fileHash, const QString& format,
                                                      const QString& localFilePath, const QString& title)
{
    // Read before queuing, so addedAt is the time of the call.
    const QDateTime addedAt = m_now();
    return database->run<LibraryTrack>([=](SongLibrarySession& session) {
        LibraryTracksCompanion row;
        row.title = title;
        row.artist = std::optional<QString>();
        row.localFilePath = localFilePath;
        row.fileHash = fileHash;
        row.durationSeconds = std::optional<double>();
        row.format = format;
        row.addedAt = addedAt;
        const std::int64_t id = session.insert(row);
        return recordFromRow(session.selectSingle<LibraryTrackRow>(byId(id)));
    });
}

QFuture<std::int64_t> SongLibraryRepository::updateDuration(std::int64_t id, double seconds)
{
    return database->run<std::int64_t>([id, seconds](SongLibrarySession& session) {
        LibraryTracksCompanion row;
        row.durationSeconds = std::optional<double>(seconds);
        // Returns the count of changed rows, which is 0 when no track has this id.
        return session.update(byId(id), row);
    });
}

}  // namespace quillo::app
