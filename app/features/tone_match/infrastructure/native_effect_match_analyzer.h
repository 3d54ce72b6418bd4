#pragma once
// The effect-match analysis on a background worker: the bridge's static call,
// which loads the engine library by itself and touches no engine handle. An
// analysis can take up to about a minute.
#include "engine_bridge/engine_api.h"
#include "features/tone_match/domain/effect_match_analysis.h"

#include <QFuture>

#include <memory>

namespace quillo::app {

// The worker's routine, on the calling thread. Errors from the engine call pass through.
EffectMatchAnalysis analyzeEffectsNow(EngineApi& api, const EffectMatchRequest& request);

// analyzeEffectsNow on a worker of its own with a copy of the request; an
// error inside it completes the future with that error.
QFuture<EffectMatchAnalysis> nativeEffectMatchAnalyzer(EffectMatchRequest request,
                                                       std::shared_ptr<EngineApi> api = EngineApi::shared());

}  // namespace quillo::app
