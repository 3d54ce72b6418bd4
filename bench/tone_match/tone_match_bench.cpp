// The tone match of a 30 s reference against a 30 s played take at 48 kHz, as
// the tone-clone page asks for it: once from two separate recordings, once from
// a live capture (adds the lag search and the coherence). One analysis per
// iteration; the goal is well under a second on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analysis/ir_merge.h"
#include "analysis/tone_match_analysis.h"

using namespace quillo::analysis;

namespace {

constexpr size_t kThirtySeconds = 30 * 48000;

// Noise through a one-pole low-pass: a darker and a brighter take.
std::vector<float> take(uint32_t seed, float smoothing)
{
    std::vector<float> x(kThirtySeconds);
    uint32_t state = seed;
    float y = 0.0f;
    for (float& v : x) {
        state = 1664525u * state + 1013904223u;
        y += smoothing * ((static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * 0.3f - y);
        v = y;
    }
    return x;
}

void runAnalysis(benchmark::State& state, bool live)
{
    const std::vector<float> reference = take(1, 0.5f);
    const std::vector<float> played = take(live ? 1 : 2, 0.2f);
    ToneMatchOptions options;
    options.live = live;
    for (auto _ : state) {
        ToneMatchResult result = analyzeToneMatch(reference, played, options);
        if (!result.ok) state.SkipWithError(result.message.c_str());
        benchmark::DoNotOptimize(result.fir.data());
    }
}

void BM_ToneMatch_ThirtySecondTakes(benchmark::State& state) { runAnalysis(state, false); }
void BM_ToneMatch_ThirtySecondLiveCapture(benchmark::State& state) { runAnalysis(state, true); }

// The merge as the app calls it: an 8192-sample cabinet and the 2048-tap filter.
void BM_ToneMatch_MergeIntoCabinet(benchmark::State& state)
{
    std::vector<float> cabinet = take(3, 0.5f);
    cabinet.resize(8192);
    std::vector<float> filter = take(4, 0.5f);
    filter.resize(2048);
    std::vector<float> out(8192);
    double tailDb = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mergeImpulseResponses(cabinet.data(), 8192, filter.data(), 2048, out.data(), 8192, &tailDb));
        benchmark::ClobberMemory();
    }
}

// Two long responses (5 s and 1 s at 48 kHz) merged into an 8192-sample
// output: only the kept samples are convolved directly, the energy beyond the
// cut comes from one transform. The goal is well under a second.
void BM_ToneMatch_MergeLongResponses(benchmark::State& state)
{
    std::vector<float> first = take(5, 0.5f);
    first.resize(240000);
    std::vector<float> second = take(6, 0.5f);
    second.resize(48000);
    std::vector<float> out(8192);
    double tailDb = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            mergeImpulseResponses(first.data(), 240000, second.data(), 48000, out.data(), 8192, state.range(0) ? &tailDb : nullptr));
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_ToneMatch_MergeLongResponses)->Arg(1)->Arg(0)->ArgName("tailDb")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneMatch_ThirtySecondTakes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneMatch_ThirtySecondLiveCapture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneMatch_MergeIntoCabinet)->Unit(benchmark::kMillisecond);
