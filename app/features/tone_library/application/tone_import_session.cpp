/*
 * Answers questions about the session's candidates: whether one may be ticked, and how many pass a
 * given test.
 */
#include "features/tone_library/application/tone_import_session.h"

#include <algorithm>

namespace quillo::app {

bool ToneImportSession::selectable(int i) const
{
    // An index out of range is never selectable.
    if (i < 0 || i >= static_cast<int>(candidates.size())) return false;
    const ToneImportCandidate& c = candidates[static_cast<std::size_t>(i)];
    if (!c.blockReason()) return true;
    // Only the incompatibility reason is waived here; each other check in blockReason must still
    // pass.
    return includeIncompatible && c.analysis.sha256.has_value() && c.analysis.kind != ToneFileKind::unknown &&
           c.analysis.compatibility() == ToneCompatibility::incompatible && (!c.duplicateOf || c.restorable);
}

int ToneImportSession::count(const std::function<bool(const ToneImportCandidate&)>& test) const
{
    return static_cast<int>(std::count_if(candidates.begin(), candidates.end(), test));
}

}  // namespace quillo::app
