#pragma once
// An order typed by the user as 1-based positions ("3, 1, 2") turned into the
// item ids for a reorder.
#include "features/song_library/domain/song_library_records.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace quillo::app {

// `items` in display order. Nothing when the text does not name every item
// exactly once.
std::optional<std::vector<std::int64_t>> parseReorderSequence(const QString& text, const QList<SetlistItem>& items);

}  // namespace quillo::app
