#pragma once
// Signals in, measured properties out, for the drive tests.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "dsp/audio_buffer_view.h"

namespace quillo::test {

inline constexpr double kDriveRate = 48000.0;

inline std::vector<float> sineWave(double hz, int32_t frames, double amplitude, double rate = kDriveRate)
{
    std::vector<float> out(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        out[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return out;
}

// Amplitude of the component at `hz` in x[from..], by correlation with a sine and a cosine.
inline double amplitudeAt(const std::vector<float>& x, double hz, size_t from = 0, double rate = kDriveRate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < x.size(); ++i) {
        const double a = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += x[i] * std::cos(a);
        im += x[i] * std::sin(a);
    }
    const double n = static_cast<double>(x.size() - from);
    return 2.0 * std::hypot(re, im) / n;
}

inline double rmsOf(const std::vector<float>& x, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(x.size() - from));
}

inline double dB(double ratio) { return 20.0 * std::log10(ratio); }

// Runs `process(view)` over a stereo signal (both channels alike when `right` is
// empty) in blocks of `block` frames. Allocates nothing.
template <class Process>
void runStereo(std::vector<float>& left, std::vector<float>& right, int32_t block, Process&& process) noexcept
{
    const auto total = static_cast<int32_t>(left.size());
    for (int32_t offset = 0; offset < total; offset += block) {
        const int32_t n = std::min(block, total - offset);
        float* channels[2] = {left.data() + offset, right.data() + offset};
        dsp::AudioBufferView view{channels, 2, n};
        process(view);
    }
}

}  // namespace quillo::test
