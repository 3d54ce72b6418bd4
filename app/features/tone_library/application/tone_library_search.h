#pragma once
// Finding items in the library: the query with its filters and order, the
// text every item is searched by, and the label lists as they are stored.
#include "features/tone_library/domain/tone_records.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

namespace quillo::app {

enum class ToneLibrarySort { name, newest, compatibility };

struct ToneLibraryQuery {
    QString text;  // terms separated by blanks; every term must match
    std::optional<ToneFileKind> kind;
    std::optional<std::set<ToneCompatibility>> compatibilities;
    bool favoritesOnly = false;
    std::optional<QString> tag;
    std::optional<QString> collection;
    std::optional<QString> style;  // an empty style matches the items without one
    ToneLibrarySort sort = ToneLibrarySort::name;
};

// The folded text an item is searched by: names, labels, style, notes, the
// model's metadata and the kind words ("nam amp" / "ir gabinete cab").
QString toneSearchText(const ToneLibraryItem& item);

// The matching items, in the query's order (ties keep library order).
std::vector<ToneLibraryItem> searchToneItems(const std::vector<ToneLibraryItem>& items, const ToneLibraryQuery& query);

// Blanks trimmed and collapsed; empty or longer than 40 units dropped; the
// first spelling of each folded form kept; at most 30.
QStringList normalizeToneLabels(const QStringList& labels);

inline constexpr int kToneMaxLabels = 30;
inline constexpr int kToneMaxLabelLength = 40;
inline constexpr int kToneMaxNameLength = 120;

}  // namespace quillo::app
