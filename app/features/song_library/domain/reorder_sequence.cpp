/*
 * Checks typed positions against the set list and maps each one to an item id. The pieces must
 * match the item count, parse as integers, be distinct and lie in 1..count.
 */
#include "features/song_library/domain/reorder_sequence.h"

#include <QSet>
#include <QStringList>

namespace quillo::app {

std::optional<std::vector<std::int64_t>> parseReorderSequence(const QString& text, const QList<SetlistItem>& items)
{
    if (items.isEmpty()) return std::nullopt;
    QStringList pieces;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        // Empty pieces are dropped, so "3,,1,2" and a trailing comma still count as three
        // positions.
        if (!trimmed.isEmpty()) pieces << trimmed;
    }
    if (pieces.size() != items.size()) return std::nullopt;
    std::vector<qlonglong> numbers;
    for (const QString& piece : pieces) {
        bool ok = false;
        const qlonglong n = piece.toLongLong(&ok);
        if (!ok) return std::nullopt;
        numbers.push_back(n);
    }
    QSet<qlonglong> seen;
    for (qlonglong n : numbers) {
        if (seen.contains(n)) return std::nullopt;
        seen.insert(n);
    }
    std::vector<std::int64_t> ids;
    for (qlonglong n : numbers) {
        if (n < 1 || n > items.size()) return std::nullopt;
        // Example: items with ids 10, 20, 30 and the text "3, 1, 2" give 30, 10, 20.
        ids.push_back(items[static_cast<qsizetype>(n - 1)].id);
    }
    return ids;
}

}  // namespace quillo::app
