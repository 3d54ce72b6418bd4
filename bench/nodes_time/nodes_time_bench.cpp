// The delay, chorus and reverb process at 48 kHz in stereo blocks of 128, over one
// second of noise, with a time change every tenth of a second for the delay (its
// crossfade reads two positions) and the reverb's pre-delay gliding.
#include <benchmark/benchmark.h>

#include "node_bench.h"

#include <vector>

#include "dsp/nodes/chorus_node.h"
#include "dsp/nodes/delay_node.h"
#include "dsp/nodes/reverb_node.h"

namespace {
using namespace quillo::dsp;

using quillo::bench::kBlock;
using quillo::bench::kRate;

template <typename Change>
void runOneSecond(benchmark::State& state, IAudioNode& node, Change&& changeAt)
{
    node.prepare(quillo::bench::stereoSpec());
    quillo::bench::runNodeOneSecond(state, node, changeAt);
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
