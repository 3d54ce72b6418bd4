#pragma once
// The records built from the row records, field for field.
#include "features/song_library/domain/song_library_records.h"
#include "features/song_library/infrastructure/song_library_database.h"

#include <QList>

#include <functional>
#include <memory>
#include <vector>

namespace quillo::app {

inline LibraryTrack recordFromRow(const LibraryTrackRow& r)
{
    return {r.id, r.title, r.artist, r.localFilePath, r.fileHash, r.durationSeconds, r.format, r.addedAt};
}

inline Show recordFromRow(const ShowRow& r)
{
    return {r.id, r.name, r.createdAt, r.scheduledAt};
}

inline SetlistItem recordFromRow(const SetlistItemRow& r)
{
    return {r.id, r.showId, r.trackId, r.position, r.presetId, r.bpm, r.musicalKey, r.tuning};
}

template <typename Row>
auto recordsFromRows(const std::vector<Row>& rows)
{
    QList<decltype(recordFromRow(rows.front()))> records;
    records.reserve(static_cast<qsizetype>(rows.size()));
    for (const Row& row : rows) records.push_back(recordFromRow(row));
    return records;
}

// The clock of the repositories; tests give their own.
using SongLibraryClock = std::function<QDateTime()>;

inline SongLibraryClock clockOrSystem(SongLibraryClock now)
{
    return now ? std::move(now) : SongLibraryClock([] { return QDateTime::currentDateTime(); });
}

// A repository made without a database opens its own on the same file.
inline std::shared_ptr<SongLibraryDatabase> databaseOrOwn(std::shared_ptr<SongLibraryDatabase> database)
{
    return database ? std::move(database) : std::make_shared<SongLibraryDatabase>();
}

inline SqlFilter byId(std::int64_t id)
{
    return {QStringLiteral("\"id\" = ?"), {id}};
}

}  // namespace quillo::app
