#include "features/tone_match/infrastructure/native_tone_match_analyzer.h"

#include "engine_bridge/engine_analysis_workers.h"
#include "engine_bridge/engine_bridge.h"
#include "features/tone_match/infrastructure/worker_errors.h"

namespace quillo::app {
namespace {

// The merge, when there is a cabinet to merge with and the engine made a filter, then the result.
ToneMatchAnalysis finish(EngineApi& api, const QuilloToneMatchNativeResult& native,
                         const std::optional<std::vector<float>>& cabinet)
{
    std::optional<QuilloIrMergeResult> merge;
    if (native.ok && cabinet && !cabinet->empty())
        merge = QuilloEngineBridge::toneMatchMergeIr(api, *cabinet, native.correctionFilter);
    return ToneMatchAnalysis::fromNative(native, merge);
}

}  // namespace

ToneMatchAnalysis analyzeNow(EngineApi& api, const ToneMatchRequest& r)
{
    // The engine is always asked for its filter at 48 kHz.
    const QuilloToneMatchNativeResult native = QuilloEngineBridge::toneMatchAnalyze(
        api, r.guitar, r.live, r.reference, r.smoothing, r.amount, r.guitarRate, r.referenceRate);
    return finish(api, native, r.cabinet);
}

QFuture<ToneMatchAnalysis> nativeToneMatchAnalyzer(ToneMatchRequest request, std::shared_ptr<EngineApi> api)
{
    auto cabinet = std::move(request.cabinet);
    // The merge runs on the worker that finished the analysis.
    return withOriginalError(
        toneMatchAnalyzeOnWorker(api, std::move(request.guitar), request.live, std::move(request.reference),
                                 request.smoothing, request.amount, request.guitarRate, request.referenceRate)
            .then(QtFuture::Launch::Sync,
                  [api, cabinet = std::move(cabinet)](const QuilloToneMatchNativeResult& native) {
                      return finish(*api, native, cabinet);
                  }));
}

}  // namespace quillo::app
