/*
 * Times three real-time paths at 48 kHz: the pitch tracker alone over one second of input, the
 * engine's block processing with tuner mode on, and writing one side of a 90-second capture. The
 * first two feed a synthetic two-partial tone in 128-frame blocks and report how many times faster
 * than real time they run.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dry_wet_capture.h"
#include "pitch_tracker.h"
#include "quillo_engine_handle.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 128;
// 48000 / 128 = 375 whole blocks, which is exactly one second at 48 kHz.
constexpr int32_t kBlocksPerSecond = 48000 / kBlock;

std::vector<float> guitarLikeSecond()
{
    std::vector<float> x(48000);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // A 110 Hz fundamental at amplitude 0.3 plus its octave at 0.1, so the peak stays near
        // 0.4.
        x[i] = static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * 110.0 * t) +
                                  0.1 * std::sin(2.0 * 3.141592653589793 * 220.0 * t));
    }
    return x;
}

// One second of tuner input at 48 kHz in blocks of 128: about 23 analyses.
void BM_PitchTracker_OneSecond48k(benchmark::State& state)
{
    const std::vector<float> x = guitarLikeSecond();
    quillo::dsp::PitchTracker tracker;
    tracker.prepare(kRate);
    for (auto _ : state) {
        for (int32_t b = 0; b < kBlocksPerSecond; ++b) tracker.push(x.data() + b * kBlock, kBlock);
        benchmark::DoNotOptimize(tracker.reading());
    }
    // One unit per iteration, read as a rate, gives iterations per second. Since each iteration is
    // one second of audio, this is the multiple of real time.
    state.counters["xRealtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PitchTracker_OneSecond48k)->Unit(benchmark::kMillisecond);

// The engine block with tuner mode on, 48 kHz / 128 frames (2.67 ms period).
// worstBlockMs is the engine's own maxMs: the block that runs an analysis.
void BM_EngineBlock_TunerMode48k128(benchmark::State& state)
{
    const std::vector<float> x = guitarLikeSecond();
    quillo::dsp::QuilloEngineHandle engine;
    engine.prepareEngine({kRate, kBlock, 2});
    engine.setTunerMode(true);
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    quillo::dsp::AudioBufferView view{channels, 2, kBlock};
    for (auto _ : state) {
        for (int32_t b = 0; b < kBlocksPerSecond; ++b) {
            // Both channels are refilled from the source before each block, so every block starts
            // from the test signal and not from what the previous call left there.
            std::copy_n(x.data() + b * kBlock, kBlock, left.data());
            std::copy_n(x.data() + b * kBlock, kBlock, right.data());
            engine.processBlock(view);
        }
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["xRealtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    // Read once after all iterations, so it is the slowest block of the whole run.
    state.counters["worstBlockMs"] = engine.timing().maxMs.load();
    // 128 × 1000 / 48000 ≈ 2.67 ms, the time budget that worstBlockMs is compared against.
    state.counters["blockPeriodMs"] = kBlock * 1000.0 / kRate;
}
BENCHMARK(BM_EngineBlock_TunerMode48k128)->Unit(benchmark::kMillisecond);

// Writing one 90 s stereo capture side at 48 kHz (34.6 MB), control thread.
void BM_DryWetCapture_WriteNinetySeconds48k(benchmark::State& state)
{
    quillo::dsp::DryWetCapture capture;
    capture.prepare(kRate, 2, 90.0);
    // Written to /dev/null, so the time measured excludes storage speed.
    for (auto _ : state) benchmark::DoNotOptimize(capture.writeCaptureWav("/dev/null", quillo::dsp::CaptureSide::kDry));
}
BENCHMARK(BM_DryWetCapture_WriteNinetySeconds48k)->Unit(benchmark::kMillisecond);

}  // namespace
