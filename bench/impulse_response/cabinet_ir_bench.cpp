// The convolution at 48 kHz in blocks of 128 with an 8192-tap response:
// one second of stereo audio per iteration, so xRealtime is how many times
// faster than real time it runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "nodes/acoustic_ir_node.h"
#include "nodes/cabinet_ir_node.h"

using quillo::dsp::AudioBufferView;
using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::AcousticIrNode;
using quillo::dsp::nodes::CabinetIrNode;
using quillo::dsp::nodes::ImpulseResponse;

namespace {

// 48000 / 128 = 375 blocks exactly, so one iteration is one second.
constexpr int kRate = 48000;
constexpr int kBlock = 128;

// A linear congruential generator gives each seed its own response. state >> 8 keeps 24 bits;
// dividing by 2^23 and subtracting 1 maps them to [-1, 1). The envelope exp(-0.0005 i) falls to
// about 0.017 at the last tap (i = 8191), and everything is scaled by 0.05.
std::shared_ptr<ImpulseResponse> longResponse(unsigned seed)
{
    auto ir = std::make_shared<ImpulseResponse>();
    ir->samples.resize(8192);
    unsigned state = seed;
    for (size_t i = 0; i < ir->samples.size(); ++i) {
        state = 1664525u * state + 1013904223u;
        ir->samples[i] = (static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * std::exp(-0.0005f * i) * 0.05f;
    }
    return ir;
}

// The same two constant-filled buffers are handed to the node in every block without refilling, so
// input preparation adds no cost.
template <typename Node>
void runOneSecond(Node& node, benchmark::State& state)
{
    std::vector<float> left(kBlock, 0.1f), right(kBlock, -0.1f);
    float* channels[2] = {left.data(), right.data()};
    for (auto _ : state) {
        for (int block = 0; block < kRate / kBlock; ++block) {
            AudioBufferView view{channels, 2, kBlock};
            node.process(view);
        }
        benchmark::DoNotOptimize(left.data());
    }
    // As a rate counter it divides the iteration count by elapsed seconds; since each iteration is
    // one second of audio, the result is the real-time multiple.
    state.counters["xRealtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CabinetIr_8192TapsBlock128(benchmark::State& state)
{
    CabinetIrNode node;
    node.prepare(ProcessSpec{kRate, kBlock, 2});
    node.setImpulseResponse(longResponse(1));
    runOneSecond(node, state);
}
BENCHMARK(BM_CabinetIr_8192TapsBlock128)->Unit(benchmark::kMillisecond);

// The worst second: a new response every four partitions keeps the node fading,
// with two inverse transforms and two sums per partition.
void BM_CabinetIr_8192TapsBlock128AlwaysFading(benchmark::State& state)
{
    CabinetIrNode node;
    node.prepare(ProcessSpec{kRate, kBlock, 2});
    node.setImpulseResponse(longResponse(1));
    // Both responses are built before the loop, so only swapping between them happens during the
    // run.
    const auto a = longResponse(2), b = longResponse(3);
    std::vector<float> left(kBlock, 0.1f), right(kBlock, -0.1f);
    float* channels[2] = {left.data(), right.data()};
    for (auto _ : state) {
        for (int block = 0; block < kRate / kBlock; ++block) {
            // Blocks 0, 8, 16 and so on get a, and blocks 4, 12 and so on get b. The setter is
            // paused, but the fading it starts in process is timed.
            if (block % 4 == 0) {
                state.PauseTiming();
                node.setImpulseResponse(block % 8 == 0 ? a : b);
                state.ResumeTiming();
            }
            AudioBufferView view{channels, 2, kBlock};
            node.process(view);
        }
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["xRealtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CabinetIr_8192TapsBlock128AlwaysFading)->Unit(benchmark::kMillisecond);

void BM_AcousticIr_8192TapsBlock128(benchmark::State& state)
{
    // Same harness as the cabinet node, with its own seed so the response differs.
    AcousticIrNode node;
    node.prepare(ProcessSpec{kRate, kBlock, 2});
    node.setAcousticImpulseResponse(longResponse(4));
    runOneSecond(node, state);
}
BENCHMARK(BM_AcousticIr_8192TapsBlock128)->Unit(benchmark::kMillisecond);

}  // namespace
