/*
 * Runs each of the three offline engine analyses on the global thread pool through
 * QtConcurrent::run and returns the future of its result. Each function takes its vectors and the
 * table pointer by value and moves them into the task, so the samples live in the closure until
 * the static bridge call has read them, and the EngineApi stays alive for the whole run even if
 * the caller drops its own pointer. The work itself is the matching QuilloEngineBridge static
 * analysis; these wrappers keep no state.
 */
#include "engine_bridge/engine_analysis_workers.h"

#include <QtConcurrent/QtConcurrentRun>

namespace quillo::app {

QFuture<QuilloToneMatchNativeResult> toneMatchAnalyzeOnWorker(std::shared_ptr<EngineApi> api,
                                                              std::vector<float> guitar, bool live,
                                                              std::vector<float> reference, int smoothing,
                                                              double amount, double guitarRate, double referenceRate)
{
    // [=] copies only the remaining scalars (live, smoothing, amount and the two rates); the named
    // captures move the buffers in rather than copying them a second time.
    return QtConcurrent::run([=, api = std::move(api), guitar = std::move(guitar),
                              reference = std::move(reference)] {
        return QuilloEngineBridge::toneMatchAnalyze(*api, guitar, live, reference, smoothing, amount, guitarRate,
                                                    referenceRate);
    });
}

QFuture<QuilloIrMergeResult> toneMatchMergeIrOnWorker(std::shared_ptr<EngineApi> api, std::vector<float> cabinet,
                                                      std::vector<float> correction)
{
    return QtConcurrent::run([api = std::move(api), cabinet = std::move(cabinet), correction = std::move(correction)] {
        return QuilloEngineBridge::toneMatchMergeIr(*api, cabinet, correction);
    });
}

QFuture<QuilloEffectMatchResult> effectMatchAnalyzeOnWorker(std::shared_ptr<EngineApi> api,
                                                            std::vector<double> currentParameters,
                                                            std::vector<float> guitar, bool live,
                                                            std::vector<float> reference, double guitarRate,
                                                            double referenceRate)
{
    return QtConcurrent::run([=, api = std::move(api), currentParameters = std::move(currentParameters),
                              guitar = std::move(guitar), reference = std::move(reference)] {
        return QuilloEngineBridge::effectMatchAnalyze(*api, currentParameters, guitar, live, reference, guitarRate,
                                                      referenceRate);
    });
}

}  // namespace quillo::app
