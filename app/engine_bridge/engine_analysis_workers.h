#pragma once
// The offline analyses on a pool thread, so the screen stays responsive while
// the engine computes. Each takes its own copy of the samples. An error thrown
// by the engine call comes back through the future (QUnhandledException
// carrying the original exception).
#include "engine_bridge/engine_bridge.h"

#include <QFuture>

#include <memory>
#include <vector>

namespace quillo::app {

QFuture<QuilloToneMatchNativeResult> toneMatchAnalyzeOnWorker(std::shared_ptr<EngineApi> api,
                                                              std::vector<float> guitar, bool live,
                                                              std::vector<float> reference, int smoothing,
                                                              double amount, double guitarRate, double referenceRate);

QFuture<QuilloIrMergeResult> toneMatchMergeIrOnWorker(std::shared_ptr<EngineApi> api, std::vector<float> cabinet,
                                                      std::vector<float> correction);

QFuture<QuilloEffectMatchResult> effectMatchAnalyzeOnWorker(std::shared_ptr<EngineApi> api,
                                                            std::vector<double> currentParameters,
                                                            std::vector<float> guitar, bool live,
                                                            std::vector<float> reference, double guitarRate,
                                                            double referenceRate);

}  // namespace quillo::app
