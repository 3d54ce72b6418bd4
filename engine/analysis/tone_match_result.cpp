/*
 * Exposes the result's curves and scalars by index, in the order the header lists them, so a
 * caller can export them in a loop.
 */
#include "tone_match_result.h"

namespace quillo::analysis {

const std::vector<double>* ToneMatchResult::curve(int32_t index) const noexcept
{
    switch (index) {
    case 0: return &frequencies;
    case 1: return &referenceDb;
    case 2: return &playedDb;
    case 3: return &correctionDb;
    case 4: return &filterResponseDb;
    case 5: return &coverage;
    case 6: return &coherence;
    default: return nullptr;
    }
}

std::array<double, ToneMatchResult::kScalarCount> ToneMatchResult::scalars() const noexcept
{
    // Frame counts are widened to double so that every scalar fits the one array type.
    return {levelDifferenceDb, errorBeforeDb,  errorAfterDb, static_cast<double>(referenceFrames),
            static_cast<double>(playedFrames), alignmentMs, lowCoverage, midCoverage, highCoverage, confidence};
}

}  // namespace quillo::analysis
