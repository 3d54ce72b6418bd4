// Each node's process at 48 kHz in stereo blocks of 128, over one second of noise.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <memory>
#include <random>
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

constexpr int32_t kBlock = 128;
constexpr int32_t kRate = 48000;

void runOneSecond(benchmark::State& state, IAudioNode& node, const std::vector<std::pair<int32_t, float>>& settings)
{
    node.prepare(ProcessSpec{static_cast<double>(kRate), kBlock, 2});
    for (const auto& [param, value] : settings) node.setParameter(param, value);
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

template <typename Node>
void benchNode(benchmark::State& state, const std::vector<std::pair<int32_t, float>>& settings)
{
    Node node;
    runOneSecond(state, node, settings);
}
}  // namespace

static void BM_InputGain_OneSecond(benchmark::State& state) { benchNode<nodes::InputGainNode>(state, {{0, 6.0f}}); }
static void BM_NoiseGate_OneSecond(benchmark::State& state) { benchNode<nodes::NoiseGateNode>(state, {}); }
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

BENCHMARK(BM_InputGain_OneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoiseGate_OneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compressor_PeakOneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compressor_RmsOneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Eq_OneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Wah_AutoDriveOneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Phaser_EightStagesColourOneSecond)->Unit(benchmark::kMicrosecond);
