// The rack at 48 kHz in stereo blocks of 128 over one second of noise: its
// heaviest presets (six modulated taps with the plate), one during a tempo glide,
// and the live node bypassed as the chain runs it.
#include <benchmark/benchmark.h>

#include "node_bench.h"

#include <memory>
#include <vector>

#include "dsp/bypassable_node.h"
#include "dsp/nodes/rack80_live_node.h"

namespace {
using namespace quillo::dsp;
using nodes::Rack80LiveNode;

using quillo::bench::kBlock;
using quillo::bench::kRate;

template <typename Change>
void runOneSecond(benchmark::State& state, IAudioNode& node, Change&& changeAt)
{
    node.prepare(quillo::bench::stereoSpec());
    quillo::bench::runNodeOneSecond(state, node, changeAt);
}

void BM_Rack80LiveNode_Preset(benchmark::State& state)
{
    Rack80LiveNode node;
    node.setParameter(Rack80LiveNode::kPreset, static_cast<float>(state.range(0)));
    runOneSecond(state, node, [](int32_t) {});
}
BENCHMARK(BM_Rack80LiveNode_Preset)->Arg(13)->Arg(14)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_Rack80LiveNode_TempoGlide(benchmark::State& state)
{
    Rack80LiveNode node;
    node.setParameter(Rack80LiveNode::kPreset, 12.0f);  // tempo-synced taps
    node.setParameter(Rack80LiveNode::kGlide, 1.0f);
    bool faster = false;
    runOneSecond(state, node, [&](int32_t offset) {
        if (offset % 12000 < kBlock) node.setParameter(Rack80LiveNode::kTempoBpm, (faster = !faster) ? 126.0f : 120.0f);
    });
}
BENCHMARK(BM_Rack80LiveNode_TempoGlide)->Unit(benchmark::kMillisecond);

// Bypassed, the rack runs on silence until parked; lo-fi dither never lets it park.
void BM_Rack80LiveNode_BypassedLoFi(benchmark::State& state)
{
    auto live = std::make_unique<Rack80LiveNode>();
    live->setParameter(Rack80LiveNode::kPreset, 4.0f);
    BypassableNode node(std::move(live));
    node.setState(kNodeBypassed);
    runOneSecond(state, node, [](int32_t) {});
}
BENCHMARK(BM_Rack80LiveNode_BypassedLoFi)->Unit(benchmark::kMillisecond);

}  // namespace
