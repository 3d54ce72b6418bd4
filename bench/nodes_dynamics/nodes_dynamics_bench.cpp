// Each node's process at 48 kHz in stereo blocks of 128, over one second of noise.
#include <benchmark/benchmark.h>

#include "node_bench.h"


#include <memory>
#include <utility>
#include <vector>

#include "dsp/nodes/compressor_node.h"
#include "dsp/nodes/eq_node.h"
#include "dsp/nodes/input_gain_node.h"
#include "dsp/nodes/noise_gate_node.h"
#include "dsp/nodes/phaser_node.h"
#include "dsp/nodes/wah_node.h"

namespace {
using namespace quillo::dsp;

using quillo::bench::kBlock;
using quillo::bench::kRate;

// Prepares the node first and then applies each setting, given as a parameter index and its value,
// so the values land on a prepared node before any timed block runs.
void runOneSecond(benchmark::State& state, IAudioNode& node, const std::vector<std::pair<int32_t, float>>& settings)
{
    node.prepare(quillo::bench::stereoSpec());
    for (const auto& [param, value] : settings) node.setParameter(param, value);
    quillo::bench::runNodeOneSecond(state, node);
}

// Each benchmark gets a fresh, default-constructed node of the given type, so no state carries
// over between benchmarks, and every parameter not listed keeps its default.
template <typename Node>
void benchNode(benchmark::State& state, const std::vector<std::pair<int32_t, float>>& settings)
{
    Node node;
    runOneSecond(state, node, settings);
}
}  // namespace

static void BM_InputGain_OneSecond(benchmark::State& state) { benchNode<nodes::InputGainNode>(state, {{0, 6.0f}}); }
// An empty list leaves the noise gate at its constructed defaults.
static void BM_NoiseGate_OneSecond(benchmark::State& state) { benchNode<nodes::NoiseGateNode>(state, {}); }
// The two compressor runs differ only in the value of parameter 5: 0 here and 1 in the next one.
static void BM_Compressor_PeakOneSecond(benchmark::State& state) { benchNode<nodes::CompressorNode>(state, {{5, 0.0f}}); }
static void BM_Compressor_RmsOneSecond(benchmark::State& state) { benchNode<nodes::CompressorNode>(state, {{5, 1.0f}}); }
static void BM_Eq_OneSecond(benchmark::State& state)
{
    benchNode<nodes::EqNode>(state, {{0, 3.0f}, {1, -4.0f}, {2, 2.0f}});
}
static void BM_Wah_AutoDriveOneSecond(benchmark::State& state) { benchNode<nodes::WahNode>(state, {{1, 1.0f}, {8, 0.5f}}); }
static void BM_Phaser_EightStagesColourOneSecond(benchmark::State& state)
{
    benchNode<nodes::PhaserNode>(state, {{6, 8.0f}, {8, 1.0f}, {4, 0.5f}});
}

// These nodes report in microseconds, while the drive benchmarks use milliseconds.
BENCHMARK(BM_InputGain_OneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoiseGate_OneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compressor_PeakOneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compressor_RmsOneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Eq_OneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Wah_AutoDriveOneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Phaser_EightStagesColourOneSecond)->Unit(benchmark::kMicrosecond);
