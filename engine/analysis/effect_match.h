#pragma once
// The effect-match analysis: which of the engine's delay, chorus and reverb, with
// which settings, turn a player's dry take into a reference recording. Runs
// synchronously on the calling thread and keeps nothing between calls, so any number
// may run at once.
#include <cstddef>

#include "effect_match_params.h"

namespace quillo::analysis {

// Samples are mono; a null pointer counts as missing. Refusals come back as a result
// with ok false and a message; an allocation failure propagates.
EffectMatchResult analyzeEffects(const float* reference, size_t referenceCount, const float* played,
                                 size_t playedCount, const EffectMatchOptions& options);

}  // namespace quillo::analysis
