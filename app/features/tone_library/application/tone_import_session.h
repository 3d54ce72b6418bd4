#pragma once
// The state of one import, from the analysis of the dropped paths to the
// outcomes of the commit. Owned by the library controller; read by the import
// panel.
#include "features/tone_library/application/tone_import.h"

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace quillo::app {

enum class ToneImportPhase { analyzing, preview, committing, done };

struct ToneImportSession {
    ToneImportPhase phase = ToneImportPhase::analyzing;
    int done = 0;
    int total = 0;
    std::vector<ToneImportCandidate> candidates;
    std::set<int> selected;
    bool includeIncompatible = false;
    std::vector<ToneImportOutcome> outcomes;
    std::optional<QString> error;

    // Whether candidate i may be ticked: nothing blocks it, or "include
    // incompatible" is on and it is a read file of a known kind judged
    // incompatible that is new to the library or restores an item's missing
    // copy (a second copy from the same batch stays out).
    bool selectable(int i) const;
    int count(const std::function<bool(const ToneImportCandidate&)>& test) const;
};

}  // namespace quillo::app
