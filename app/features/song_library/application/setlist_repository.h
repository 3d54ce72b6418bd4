#pragma once
// The ordered set list of each show.
#include "features/song_library/application/song_library_record_rows.h"
#include "features/song_library/domain/reorder_sequence.h"
#include "features/song_library/infrastructure/song_library_database.h"

#include <QFuture>
#include <QList>

#include <memory>
#include <optional>
#include <vector>

namespace quillo::app {

class SetlistRepository {
public:
    explicit SetlistRepository(std::shared_ptr<SongLibraryDatabase> database = nullptr);

    // Position ascending.
    QFuture<QList<SetlistItem>> itemsForShow(std::int64_t showId);
    LiveValue<QList<SetlistItem>> watchItemsForShow(std::int64_t showId);
    // At the end: position 0 in an empty show, else the largest position plus 1.
    QFuture<SetlistItem> addTrackToShow(std::int64_t showId, std::int64_t trackId);
    // In one transaction: the i-th id gets position i, when it is an item of this show.
    QFuture<void> reorder(std::int64_t showId, std::vector<std::int64_t> orderedItemIds);
    // The others keep their positions.
    QFuture<std::int64_t> removeItem(std::int64_t itemId);
    QFuture<std::int64_t> replaceTrackAt(std::int64_t itemId, std::int64_t trackId);
    // Nothing clears the link.
    QFuture<std::int64_t> setSongBoardId(std::int64_t itemId, std::optional<QString> songBoardId);

    static std::optional<std::vector<std::int64_t>> parseReorderSequence(const QString& text, const QList<SetlistItem>& items)
    {
        return quillo::app::parseReorderSequence(text, items);
    }

    const std::shared_ptr<SongLibraryDatabase> database;
};

}  // namespace quillo::app
