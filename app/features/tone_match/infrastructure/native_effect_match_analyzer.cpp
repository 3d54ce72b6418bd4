/*
 * Runs the effect-match analysis either on the calling thread or on a worker, and in both cases
 * turns the engine's raw result into an EffectMatchAnalysis. The same-clock flag is worked out
 * from the request before it is handed on, because the worker path moves the request's buffers
 * away.
 */
#include "features/tone_match/infrastructure/native_effect_match_analyzer.h"

#include "engine_bridge/engine_analysis_workers.h"
#include "engine_bridge/engine_bridge.h"
#include "features/tone_match/infrastructure/worker_errors.h"

namespace quillo::app {
namespace {

// One live recording at one rate: the engine may compare the two sample by sample.
bool sameClock(const EffectMatchRequest& r) { return r.live && r.referenceRate == r.guitarRate; }

EffectMatchAnalysis fromResult(const QuilloEffectMatchResult& result, bool sameClock)
{
    return EffectMatchAnalysis::fromNative(result.metrics, result.message, result.ok, sameClock,
                                           result.suggestedParameters);
}

}  // namespace

EffectMatchAnalysis analyzeEffectsNow(EngineApi& api, const EffectMatchRequest& r)
{
    const std::vector<double> current = r.current.toList();
    return fromResult(QuilloEngineBridge::effectMatchAnalyze(api, current, r.guitar, r.live, r.reference, r.guitarRate,
                                                             r.referenceRate),
                      sameClock(r));
}

QFuture<EffectMatchAnalysis> nativeEffectMatchAnalyzer(EffectMatchRequest request, std::shared_ptr<EngineApi> api)
{
    // Taken now: the request's guitar and reference buffers are moved into the worker call below.
    const bool same = sameClock(request);
    // The conversion runs synchronously on whichever thread finished the engine call;
    // withOriginalError then unwraps a worker's error so the future fails with the engine's own
    // exception.
    return withOriginalError(
        effectMatchAnalyzeOnWorker(std::move(api), request.current.toList(), std::move(request.guitar), request.live,
                                   std::move(request.reference), request.guitarRate, request.referenceRate)
            .then(QtFuture::Launch::Sync,
                  [same](const QuilloEffectMatchResult& result) { return fromResult(result, same); }));
}

}  // namespace quillo::app
