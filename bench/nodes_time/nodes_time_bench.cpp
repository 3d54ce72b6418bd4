// The delay, chorus and reverb process at 48 kHz in stereo blocks of 128, over one
// second of noise, with a time change every tenth of a second for the delay (its
// crossfade reads two positions) and the reverb's pre-delay gliding.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dsp/nodes/chorus_node.h"
#include "dsp/nodes/delay_node.h"
#include "dsp/nodes/reverb_node.h"

namespace {
using namespace quillo::dsp;

constexpr int32_t kBlock = 128;
constexpr int32_t kRate = 48000;

template <typename Change>
void runOneSecond(benchmark::State& state, IAudioNode& node, Change&& changeAt)
{
    node.prepare(ProcessSpec{static_cast<double>(kRate), kBlock, 2});
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> source(static_cast<size_t>(kRate));
    for (float& v : source) v = noise(rng);
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    for (auto _ : state) {
        for (int32_t offset = 0; offset + kBlock <= kRate; offset += kBlock) {
            changeAt(offset);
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

void BM_DelayNode_TimeChanges(benchmark::State& state)
{
    nodes::DelayNode node;
    node.setFeedbackPercent(60.0f);
    bool longer = false;
    runOneSecond(state, node, [&](int32_t offset) {
        if (offset % 4800 < kBlock) node.setTimeMs((longer = !longer) ? 480.0f : 350.0f);
    });
}
BENCHMARK(BM_DelayNode_TimeChanges)->Unit(benchmark::kMillisecond);

void BM_ChorusNode_Default(benchmark::State& state)
{
    nodes::ChorusNode node;
    runOneSecond(state, node, [](int32_t) {});
}
BENCHMARK(BM_ChorusNode_Default)->Unit(benchmark::kMillisecond);

void BM_ReverbNode_PreDelayGlide(benchmark::State& state)
{
    nodes::ReverbNode node;
    bool longer = false;
    runOneSecond(state, node, [&](int32_t offset) {
        if (offset == 0) node.setPreDelayMs((longer = !longer) ? 60.0f : 15.0f);
    });
}
BENCHMARK(BM_ReverbNode_PreDelayGlide)->Unit(benchmark::kMillisecond);

}  // namespace
