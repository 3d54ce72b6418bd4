#pragma once
// Runs one prepared node over one second of stereo noise at 48 kHz in blocks of
// 128, as the engine would, and reports the real-time factor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/audio_node.h"

namespace quillo::bench {

constexpr int32_t kBlock = 128;
constexpr int32_t kRate = 48000;

inline dsp::ProcessSpec stereoSpec() { return dsp::ProcessSpec{static_cast<double>(kRate), kBlock, 2}; }

// `changeAt(offset)` runs before each block (where parameter messages land).
template <typename Change>
void runNodeOneSecond(benchmark::State& state, dsp::IAudioNode& node, Change&& changeAt)
{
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
            dsp::AudioBufferView view{channels, 2, kBlock};
            node.process(view);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["xRealtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

inline void runNodeOneSecond(benchmark::State& state, dsp::IAudioNode& node)
{
    runNodeOneSecond(state, node, [](int32_t) {});
}

}  // namespace quillo::bench
