// The acoustic preamp's process at 48 kHz in stereo blocks of 128, over one second of noise.
#include <benchmark/benchmark.h>

#include "node_bench.h"

#include <utility>
#include <vector>

#include "dsp/nodes/acoustic_preamp_node.h"

namespace {
using namespace quillo::dsp;

void runOneSecond(benchmark::State& state, const std::vector<std::pair<int32_t, float>>& settings)
{
    nodes::AcousticPreampNode node;
    for (const auto& [param, value] : settings) node.setParameter(param, value);
    node.prepare(quillo::bench::stereoSpec());
    quillo::bench::runNodeOneSecond(state, node);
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
