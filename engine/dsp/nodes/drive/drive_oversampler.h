#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../biquad.h"

namespace quillo::dsp::nodes {

// Oversampling by 2 or 4 for the first two channels of a drive model.
// Straight-line interpolation up, two anti-aliasing low-passes at 0.45 × the base
// rate per channel, and decimation that keeps the last sub-sample of each frame.
// prepare allocates (control thread); the rest runs on the audio thread.
class DriveOversampler {
public:
    void prepare(int32_t factor, double baseRate, int32_t maxBlockSize);

    int32_t factor() const noexcept { return m_factor; }
    int32_t maxBlockSize() const noexcept { return m_maxBlockSize; }
    float* work(int32_t channel) noexcept { return m_work[static_cast<std::size_t>(channel)].data(); }

    // Fills the factor sub-samples of frame k from the channel's previous input to x.
    void upsampleOne(int32_t channel, int32_t k, float x) noexcept;
    void upsample(int32_t channel, const float* in, int32_t frames) noexcept
    {
        for (int32_t k = 0; k < frames; ++k) upsampleOne(channel, k, in[k]);
    }

    float antiAlias(int32_t channel, float x) noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        return m_second[c].process(m_first[c].process(x));
    }

    // The sub-sample that stands for frame k after decimation.
    float decimated(int32_t channel, int32_t k) const noexcept
    {
        return m_work[static_cast<std::size_t>(channel)][static_cast<std::size_t>(m_factor * k + m_factor - 1)];
    }

private:
    std::array<std::vector<float>, 2> m_work;
    std::array<Biquad, 2> m_first{};
    std::array<Biquad, 2> m_second{};
    std::array<float, 2> m_lastInput{};
    int32_t m_factor = 2;
    int32_t m_maxBlockSize = 0;
};

}  // namespace quillo::dsp::nodes
