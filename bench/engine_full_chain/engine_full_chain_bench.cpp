// The whole engine through its public interface at 48 kHz / 128 frames with
// every node on (see full_chain_rig.h), with the standard WaveNet and with the
// built-in LSTM as the amplifier. One iteration is one second of audio, so the CPU
// column (ms) is CPU time per second of audio; "loadPercent" is the same as a
// share of one core. The engine runs on the benchmark's own thread.
#include <benchmark/benchmark.h>

#include "full_chain_rig.h"

namespace {

using quillo::bench::FullChainRig;
using quillo::bench::kChainBlocksPerSecond;

void runFullChain(benchmark::State& state, FullChainRig::Amp amp)
{
    FullChainRig rig(amp);
    for (auto _ : state) {
        for (int b = 0; b < kChainBlocksPerSecond; ++b) rig.processBlock();
        benchmark::DoNotOptimize(rig.output());
    }
    // CPU seconds per second of audio, as a percentage of one core.
    state.counters["loadPercent"] =
        benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(rig.modelLabel());
}

void BM_EngineFullChain_48k128(benchmark::State& state) { runFullChain(state, FullChainRig::Amp::StandardWaveNet); }
BENCHMARK(BM_EngineFullChain_48k128)->Unit(benchmark::kMillisecond);

void BM_EngineFullChainLstm_48k128(benchmark::State& state) { runFullChain(state, FullChainRig::Amp::BuiltInLstm); }
BENCHMARK(BM_EngineFullChainLstm_48k128)->Unit(benchmark::kMillisecond);

}  // namespace
