// Effect-match stages on a 30 s pair at 48 kHz, one core.
#include <benchmark/benchmark.h>

#include "analysis/effect_match_delay.h"
#include "analysis/effect_match_renderer.h"
#include "signal_kit.h"

using namespace quillo::analysis;
using namespace quillo::test;

namespace {

constexpr double kRate = 48000;

struct Pair {
    std::vector<float> played, reference;
};

// A 30 s take and the same take through a 375 ms delay.
const Pair& delayPair()
{
    static const Pair pair = [] {
        Pair p;
        p.played = pluckPhrase(30, kRate, 2, PhraseStyle::kBusy);
        EffectMatchParams delay;
        delay.delayOn = true;
        delay.delayTimeMs = 375;
        p.reference = renderThroughEffects(p.played, kRate, delay);
        return p;
    }();
    return pair;
}

void BM_EffectMatch_FrontEndUnpaired30s(benchmark::State& state)
{
    const Pair& pair = delayPair();
    for (auto _ : state) benchmark::DoNotOptimize(averageLogSpectrum(pair.reference, kRate, 262144));
}
BENCHMARK(BM_EffectMatch_FrontEndUnpaired30s)->Unit(benchmark::kMillisecond);

void BM_EffectMatch_FrontEndPaired30s(benchmark::State& state)
{
    const Pair& pair = delayPair();
    for (auto _ : state)
        benchmark::DoNotOptimize(transferSpectrum(pair.reference, pair.played, pair.played.size(), kRate, 524288));
}
BENCHMARK(BM_EffectMatch_FrontEndPaired30s)->Unit(benchmark::kMillisecond);

void BM_EffectMatch_DelayStage30s(benchmark::State& state)
{
    const EffectSpectra spectra = averageLogSpectrum(delayPair().reference, kRate, 262144);
    for (auto _ : state) {
        const DelayDetection detection = detectDelay(spectra, 60);
        benchmark::DoNotOptimize(fitDelay(detection, kRate, 262144, 60));
    }
}
BENCHMARK(BM_EffectMatch_DelayStage30s)->Unit(benchmark::kMillisecond);

void BM_EffectMatch_RenderAllEffects15s(benchmark::State& state)
{
    const std::vector<float> x(delayPair().played.begin(), delayPair().played.begin() + 15 * 48000);
    EffectMatchParams all;
    all.delayOn = all.chorusOn = all.reverbOn = true;
    for (auto _ : state) benchmark::DoNotOptimize(renderThroughEffects(x, kRate, all));
}
BENCHMARK(BM_EffectMatch_RenderAllEffects15s)->Unit(benchmark::kMillisecond);

}  // namespace
