// The whole engine through its public interface at 48 kHz / 128 frames with
// every node on (see full_chain_rig.h). The "load" counter is CPU time over
// audio time, as a percentage of one core.
#include <benchmark/benchmark.h>

#include "full_chain_rig.h"

namespace {

using quillo::bench::FullChainRig;
using quillo::bench::kChainBlocksPerSecond;

void BM_EngineFullChain_48k128(benchmark::State& state)
{
    FullChainRig rig;
    for (auto _ : state) {
        for (int b = 0; b < kChainBlocksPerSecond; ++b) rig.processBlock();
        benchmark::DoNotOptimize(rig.output());
    }
    // CPU seconds per second of audio, as a percentage of one core.
    state.counters["loadPercent"] =
        benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(rig.modelLabel());
}
BENCHMARK(BM_EngineFullChain_48k128)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
