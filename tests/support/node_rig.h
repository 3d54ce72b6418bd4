#pragma once
// Drives one node over whole signals in blocks, with the allocation guard armed,
// and measures what came out. Shared by the node test suites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "allocation_guard.h"
#include "dsp/audio_node.h"

namespace quillo::test {

using Channels = std::vector<std::vector<float>>;

// `channels` copies of `signal`.
inline Channels copies(const std::vector<float>& signal, int channels = 2)
{
    return Channels(static_cast<size_t>(channels), signal);
}

// Deterministic white noise in -amplitude..amplitude.
inline std::vector<float> noise(size_t length, float amplitude = 0.5f, unsigned seed = 7)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> x(length);
    for (float& v : x) v = uniform(generator);
    return x;
}

inline std::vector<float> impulse(size_t length, size_t at = 0, float height = 1.0f)
{
    std::vector<float> x(length, 0.0f);
    x[at] = height;
    return x;
}

// Processes `io` in place in blocks of `block` frames. `beforeBlock(start)` runs
// before each block (parameter changes land between blocks, as from the ring).
template <typename BeforeBlock>
void runBlocks(dsp::IAudioNode& node, Channels& io, int32_t block, BeforeBlock&& beforeBlock)
{
    const size_t length = io.empty() ? 0 : io[0].size();
    float* pointers[16];
    AudioThreadScope scope;
    for (size_t start = 0; start < length; start += static_cast<size_t>(block)) {
        beforeBlock(start);
        const auto frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), length - start));
        for (size_t ch = 0; ch < io.size(); ++ch) pointers[ch] = io[ch].data() + start;
        dsp::AudioBufferView view{pointers, static_cast<int32_t>(io.size()), frames};
        node.process(view);
    }
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_EQ(scope.frees(), 0);
}

inline void runBlocks(dsp::IAudioNode& node, Channels& io, int32_t block = 128)
{
    runBlocks(node, io, block, [](size_t) {});
}

// Allocations and frees counted on the audio side of a run.
struct AudioThreadCounts {
    int64_t allocations = 0;
    int64_t frees = 0;
};

// Processes frames [from, to) of every channel in place, `block` frames at a
// time, with the allocation guard armed around every process call only.
inline void runBlocks(dsp::IAudioNode& node, Channels& signal, size_t from, size_t to, int32_t block,
                      AudioThreadCounts& counts)
{
    std::vector<float*> pointers(signal.size());
    for (size_t at = from; at < to; at += static_cast<size_t>(block)) {
        const auto frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), to - at));
        for (size_t ch = 0; ch < signal.size(); ++ch) pointers[ch] = signal[ch].data() + at;
        dsp::AudioBufferView view{pointers.data(), static_cast<int32_t>(signal.size()), frames};
        AudioThreadScope scope;
        node.process(view);
        counts.allocations += scope.allocations();
        counts.frees += scope.frees();
    }
}

inline size_t firstNonZero(const std::vector<float>& x, size_t from = 0)
{
    for (size_t i = from; i < x.size(); ++i)
        if (x[i] != 0.0f) return i;
    return x.size();
}

inline size_t peakIndex(const std::vector<float>& x, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
    return best;
}

inline double energy(const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < std::min(to, x.size()); ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

inline double sum(const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < std::min(to, x.size()); ++i) s += x[i];
    return s;
}

// |DFT| of x[from, from + length) at `hz`.
inline double magnitudeAt(const std::vector<float>& x, size_t from, size_t length, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < length && from + i < x.size(); ++i) {
        const double phase = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        re += x[from + i] * std::cos(phase);
        im -= x[from + i] * std::sin(phase);
    }
    return std::hypot(re, im);
}

// Neither subnormal nor non-finite: the tails flush below 1e-15 to exact zero.
inline bool allNormalOrZero(const std::vector<float>& x)
{
    return std::all_of(x.begin(), x.end(), [](float v) {
        return v == 0.0f || std::fpclassify(v) == FP_NORMAL;
    });
}

}  // namespace quillo::test
