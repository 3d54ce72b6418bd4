/*
 * Filters and orders library items for the library page. Every comparison folds both sides with
 * toneFold, and free text is matched against one folded blob built by toneSearchText. All filters
 * must pass, so they combine as AND. Sorting works on indexes into the kept pointers, and the kept
 * items are copied only once, at the end. normalizeToneLabels cleans lists of tag or collection
 * labels before they are stored.
 */
#include "features/tone_library/application/tone_library_search.h"

#include "features/tone_library/domain/tone_fold.h"

#include <algorithm>
#include <numeric>

namespace quillo::app {
namespace {

int compatibilityRank(ToneCompatibility c)
{
    // The rank is the enumerator's own value, so the compatibility sort follows the enum's
    // declaration order; reordering the enum changes the sort.
    return static_cast<int>(c);  // compatible, compatibleWithLimits, notVerified, incompatible
}

bool anyFoldedEquals(const QStringList& labels, const QString& folded)
{
    // Each label is folded on every call, while the wanted value arrives already folded from the
    // caller.
    return std::any_of(labels.begin(), labels.end(), [&](const QString& l) { return toneFold(l) == folded; });
}

}  // namespace

QString toneSearchText(const ToneLibraryItem& item)
{
    QStringList parts{item.displayName, item.originalFileName};
    parts << item.tags << item.collections;
    parts << item.style.value_or(QString()) << item.notes.value_or(QString());
    const NamMetadata none;
    // Items without a model analysis search against empty metadata, so absent fields only add
    // empty words.
    const NamMetadata& m = item.analysis.nam ? item.analysis.nam->metadata : none;
    for (const auto* field : {&m.name, &m.modeledBy, &m.gearMake, &m.gearModel, &m.toneType}) parts << field->value_or(QString());
    // The kind words let a search for "amp" or "cab" find items by their kind alone.
    parts << (item.kind == ToneFileKind::nam ? QStringLiteral("nam amp") : QStringLiteral("ir gabinete cab"));
    return toneFold(parts.join(QLatin1Char(' ')));
}

std::vector<ToneLibraryItem> searchToneItems(const std::vector<ToneLibraryItem>& items, const ToneLibraryQuery& query)
{
    QStringList terms;
    // Repeated spaces leave empty pieces after the split; these are dropped so they cannot match
    // everything.
    for (const QString& piece : toneFold(query.text).split(QLatin1Char(' ')))
        if (!piece.isEmpty()) terms << piece;
    const std::optional<QString> tag = query.tag ? std::optional(toneFold(*query.tag)) : std::nullopt;
    const std::optional<QString> collection = query.collection ? std::optional(toneFold(*query.collection)) : std::nullopt;
    const std::optional<QString> style = query.style ? std::optional(toneFold(*query.style)) : std::nullopt;

    std::vector<const ToneLibraryItem*> kept;
    for (const ToneLibraryItem& item : items) {
        if (query.kind && item.kind != *query.kind) continue;
        // A compatibility set that is present but empty excludes every item.
        if (query.compatibilities && !query.compatibilities->count(item.analysis.compatibility())) continue;
        if (query.favoritesOnly && !item.favorite) continue;
        if (tag && !anyFoldedEquals(item.tags, *tag)) continue;
        if (collection && !anyFoldedEquals(item.collections, *collection)) continue;
        // The whole folded style must be equal; an item without a style compares as the empty
        // string.
        if (style && toneFold(item.style.value_or(QString())) != *style) continue;
        if (!terms.isEmpty()) {
            const QString text = toneSearchText(item);
            // Each term is a substring check in any order, so "clean 212" keeps only items whose
            // blob contains both pieces.
            if (!std::all_of(terms.begin(), terms.end(), [&](const QString& t) { return text.contains(t); })) continue;
        }
        kept.push_back(&item);
    }

    // Each key worked out once (folding a name is not cheap), the items copied once, in order.
    std::vector<QString> names;
    // Folded names are skipped for the newest sort, which never reads them.
    if (query.sort != ToneLibrarySort::newest)
        for (const ToneLibraryItem* item : kept) names.push_back(toneFold(item->displayName));
    std::vector<std::size_t> order(kept.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    switch (query.sort) {
    case ToneLibrarySort::name:
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
        break;
    case ToneLibrarySort::newest:
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return kept[a]->importedAt > kept[b]->importedAt; });
        break;
    case ToneLibrarySort::compatibility: {
        std::vector<int> ranks;
        for (const ToneLibraryItem* item : kept) ranks.push_back(compatibilityRank(item->analysis.compatibility()));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (ranks[a] != ranks[b]) return ranks[a] < ranks[b];
            // Within one compatibility rank, items fall back to folded name order.
            return names[a] < names[b];
        });
        break;
    }
    }
    std::vector<ToneLibraryItem> out;
    out.reserve(order.size());
    for (std::size_t i : order) out.push_back(*kept[i]);
    return out;
}

QStringList normalizeToneLabels(const QStringList& labels)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& label : labels) {
        // simplified trims and collapses inner whitespace first. A label still over
        // kToneMaxLabelLength is dropped, not shortened.
        const QString prepared = label.simplified();
        if (prepared.isEmpty() || prepared.size() > kToneMaxLabelLength) continue;
        const QString key = toneFold(prepared);
        // Duplicates are judged by folded key, so the first spelling seen is the one kept.
        if (seen.contains(key)) continue;
        seen.insert(key);
        result << prepared;
        // Stops once kToneMaxLabels labels are kept; any later labels are ignored.
        if (result.size() == kToneMaxLabels) break;
    }
    return result;
}

}  // namespace quillo::app
