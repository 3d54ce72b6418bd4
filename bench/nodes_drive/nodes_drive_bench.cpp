// The drive engine's process at 48 kHz in stereo blocks of 128, over one second
// of a played-like signal: each model on its own, and the chain's slot as the
// engine runs it (always bypassed, still computed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "dsp/bypassable_node.h"
#include "dsp/nodes/quillo_drive_engine.h"

namespace {
using namespace quillo::dsp;

constexpr int32_t kBlock = 128;
constexpr int32_t kRate = 48000;

// Builds the same one-second input on every call because the generator is seeded with 7: a 196 Hz
// sine at 0.3 whose envelope restarts every 24000 samples (half a second) and decays with a
// 12000-sample constant, plus uniform noise within ±0.02.
std::vector<float> playedSignal()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    std::vector<float> s(static_cast<size_t>(kRate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = 0.3f * std::sin(2.0f * 3.14159265f * 196.0f * static_cast<float>(i) / kRate) *
                   std::exp(-static_cast<float>(i % 24000) / 12000.0f) + noise(rng);
    return s;
}

void runOneSecond(benchmark::State& state, IAudioNode& node)
{
    const std::vector<float> source = playedSignal();
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    for (auto _ : state) {
        // 48000 / 128 is exactly 375, so this condition covers every sample of the second and
        // leaves no partial block.
        for (int32_t offset = 0; offset + kBlock <= kRate; offset += kBlock) {
            // The view is the only buffer process receives, so the node writes in place; both
            // channels are refilled from the source before each block so every iteration gets the
            // same input, not the previous output.
            std::copy_n(source.data() + offset, kBlock, left.data());
            std::copy_n(source.data() + offset, kBlock, right.data());
            AudioBufferView view{channels, 2, kBlock};
            node.process(view);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    // The counter is 1.0 per iteration divided by the elapsed time: one second of audio processed
    // in 4 ms reports 250.
    state.counters["xRealtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

// Controls away from neutral, so every tone stack filters.
void configure(nodes::QuilloDriveEngine& engine, int32_t model)
{
    engine.selectModel(model);
    const float values[] = {6.0f, 0.7f, 0.6f, 0.3f, 0.5f, 0.4f, 0.5f, 2.0f, -1.0f, 1.5f};
    for (int32_t p = 0; p < 10; ++p) engine.setParameter(p, values[p]);
}
}  // namespace

static void BM_DriveEngine_ModelOneSecond(benchmark::State& state)
{
    nodes::QuilloDriveEngine engine;
    configure(engine, static_cast<int32_t>(state.range(0)));
    engine.prepare(ProcessSpec{static_cast<double>(kRate), kBlock, 2});
    runOneSecond(state, engine);
}
// Seven runs, models 0 through 6, the same seven that the switching benchmark cycles through with
// % 7.
BENCHMARK(BM_DriveEngine_ModelOneSecond)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// Slot 3 as the chain holds it: bypassed by the engine, yet processed every block.
static void BM_DriveEngine_BypassedSlotOneSecond(benchmark::State& state)
{
    auto engine = std::make_unique<nodes::QuilloDriveEngine>();
    configure(*engine, static_cast<int32_t>(state.range(0)));
    BypassableNode slot(std::move(engine));
    slot.setState(kNodeBypassed);
    slot.prepare(ProcessSpec{static_cast<double>(kRate), kBlock, 2});
    runOneSecond(state, slot);
}
BENCHMARK(BM_DriveEngine_BypassedSlotOneSecond)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// A model change every 40 ms: two models run during each 30 ms crossfade.
static void BM_DriveEngine_SwitchingOneSecond(benchmark::State& state)
{
    nodes::QuilloDriveEngine engine;
    configure(engine, 0);
    engine.prepare(ProcessSpec{static_cast<double>(kRate), kBlock, 2});
    const std::vector<float> source = playedSignal();
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    // Declared outside the timing loop, so the model sequence carries on across iterations instead
    // of restarting.
    int32_t model = 0;
    for (auto _ : state) {
        for (int32_t offset = 0, block = 0; offset + kBlock <= kRate; offset += kBlock, ++block) {
            // Every 15 blocks (15 × 128 = 1920 samples, or 40 ms) the next model is selected,
            // which gives 25 changes per second; because model is incremented first, the very
            // first block moves from 0 to 1, and after 6 it wraps to 0.
            if (block % 15 == 0) engine.selectModel(model = (model + 1) % 7);
            std::copy_n(source.data() + offset, kBlock, left.data());
            std::copy_n(source.data() + offset, kBlock, right.data());
            AudioBufferView view{channels, 2, kBlock};
            engine.process(view);
        }
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["xRealtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DriveEngine_SwitchingOneSecond)->Unit(benchmark::kMillisecond);
