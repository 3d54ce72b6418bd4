#pragma once
// The tone-match analysis on a background worker: the engine's analysis, then
// the merge of its filter with the cabinet response. Both are the bridge's
// static calls, which load the engine library by themselves and touch no
// engine handle, so the audio keeps playing and the screen stays free.
#include "engine_bridge/engine_api.h"
#include "features/tone_match/domain/tone_match_analysis.h"

#include <QFuture>

#include <memory>

namespace quillo::app {

// The worker's routine, on the calling thread. Errors from the engine calls pass through.
ToneMatchAnalysis analyzeNow(EngineApi& api, const ToneMatchRequest& request);

// analyzeNow on a worker of its own with a copy of the request; an error
// inside it completes the future with that error.
QFuture<ToneMatchAnalysis> nativeToneMatchAnalyzer(ToneMatchRequest request,
                                                   std::shared_ptr<EngineApi> api = EngineApi::shared());

}  // namespace quillo::app
