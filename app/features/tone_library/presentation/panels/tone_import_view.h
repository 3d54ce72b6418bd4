#pragma once
// What the import panel shows, computed from the import alone: the counts and
// their chips, each candidate row's lines, the footer's states. Pure functions,
// so the rules are tested by table and the widget only draws their results.
#include "features/tone_library/application/tone_import_session.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quillo::app {

// The display name of a library item, or nothing when the library has none with that id.
using ToneItemNameLookup = std::function<std::optional<QString>(const QString& id)>;

struct ToneImportCounts {
    int ready = 0;           // nothing blocks them
    int alreadyThere = 0;    // same content as a library item whose copy is fine
    int sameSound = 0;       // same sound as a library item
    int incompatible = 0;    // judged incompatible and not a duplicate
};

enum class ToneChipTone { green, grey, amber, red };

struct ToneCountChip {
    QString text;
    ToneChipTone tone = ToneChipTone::grey;
    bool operator==(const ToneCountChip&) const = default;
};

struct ToneImportView {
    static ToneImportCounts counts(const std::vector<ToneImportCandidate>& candidates);
    // "3 pronto(s)" always, the others only above 0, in this order.
    static std::vector<ToneCountChip> previewChips(const ToneImportCounts& counts);
    // The first blocking, else limitation, else unverifiable finding's message; else the tech line.
    static QString secondLine(const ToneAnalysis& analysis);
    // The amber line under a row, when one applies.
    static std::optional<QString> markLine(const ToneImportCandidate& candidate, const ToneItemNameLookup& nameOf);
    static bool anySelectable(const ToneImportSession& session);
    // At least one selectable index and every one of them ticked.
    static bool allTicked(const ToneImportSession& session);
    static QString addLabel(const ToneImportSession& session);  // "Adicionar 4"
    static bool addEnabled(const ToneImportSession& session) { return !session.selected.empty(); }
    static QString previewSubtitle(const ToneImportSession& session);
    // The progress subtitle of the analysing and committing views.
    static QString progressSubtitle(const ToneImportSession& session);
    // "2 adicionado(s)" always, the others only above 0, in this order.
    static std::vector<ToneCountChip> resultChips(const std::vector<ToneImportOutcome>& outcomes);
    static QString fileName(const QString& path);
};

}  // namespace quillo::app
