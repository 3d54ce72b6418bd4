// The acoustic preamp's process at 48 kHz in stereo blocks of 128, over one second of noise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "dsp/nodes/acoustic_preamp_node.h"

namespace {
using namespace quillo::dsp;

constexpr int32_t kBlock = 128;
constexpr int32_t kRate = 48000;

void runOneSecond(benchmark::State& state, const std::vector<std::pair<int32_t, float>>& settings)
{
    nodes::AcousticPreampNode node;
    for (const auto& [param, value] : settings) node.setParameter(param, value);
    node.prepare(ProcessSpec{static_cast<double>(kRate), kBlock, 2});
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> source(static_cast<size_t>(kRate));
    for (float& v : source) v = noise(rng);
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    for (auto _ : state) {
        for (int32_t offset = 0; offset + kBlock <= kRate; offset += kBlock) {
            std::copy_n(source.data() + offset, kBlock, left.data());
            std::copy_n(source.data() + offset, kBlock, right.data());
            AudioBufferView view{channels, 2, kBlock};
            node.process(view);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["xRealtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
}  // namespace

// Voicing 0, nothing automatic: notches and equaliser only.
static void BM_AcousticPreamp_NeutralOneSecond(benchmark::State& state) { runOneSecond(state, {}); }
// Voicing 1 with its pickup correction and the microphone model.
static void BM_AcousticPreamp_VoicedWithMicOneSecond(benchmark::State& state)
{
    runOneSecond(state, {{9, 1}, {25, 1}, {26, 0.5f}});
}
// Everything on: voicing 6 with its transient shaper, automatic gain,
// anti-feedback detection, microphone and boost.
static void BM_AcousticPreamp_EverythingOnOneSecond(benchmark::State& state)
{
    runOneSecond(state, {{9, 6}, {23, 1}, {8, 1}, {25, 1}, {19, 1}});
}
BENCHMARK(BM_AcousticPreamp_NeutralOneSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcousticPreamp_VoicedWithMicOneSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcousticPreamp_EverythingOnOneSecond)->Unit(benchmark::kMillisecond);
