/*
 * Fills each channel's work buffer with sub-samples by straight-line interpolation from the
 * previous input to the current one, after prepare has sized the buffers and designed the
 * anti-aliasing low-passes. prepare must run first, because upsampleOne writes into a buffer of
 * factor × maxBlockSize samples.
 */
#include "drive_oversampler.h"

#include <algorithm>

#include "drive_filters.h"

namespace quillo::dsp::nodes {

void DriveOversampler::prepare(int32_t factor, double baseRate, int32_t maxBlockSize)
{
    // Any factor other than 4 becomes 2.
    m_factor = factor == 4 ? 4 : 2;
    m_maxBlockSize = std::max(0, maxBlockSize);
    for (auto& w : m_work) w.assign(static_cast<size_t>(m_factor * m_maxBlockSize), 0.0f);
    // The low-passes run at the oversampled rate. For example, 48 kHz × 4 gives sections at 192
    // kHz with a cutoff of 21.6 kHz.
    const auto rate = static_cast<float>(static_cast<float>(baseRate) * static_cast<float>(m_factor));
    for (size_t c = 0; c < 2; ++c) {
        for (Biquad* s : {&m_first[c], &m_second[c]}) {
            s->sampleRate = rate;
            designDrive(*s, BiquadDesign::kLowPass, 0.45 * baseRate, 1.414);
            s->clear();
        }
    }
    // The first frame after prepare ramps up from 0.
    m_lastInput = {};
}

void DriveOversampler::upsampleOne(int32_t channel, int32_t k, float x) noexcept
{
    const auto c = static_cast<size_t>(channel);
    float* out = m_work[c].data() + static_cast<size_t>(m_factor * k);
    const float p = m_lastInput[c];
    if (m_factor == 2) {
        out[0] = 0.5f * (p + x);
        out[1] = x;
    } else {
        // For example, p = 0 and x = 1 give 0.25, 0.5, 0.75 and 1.
        const float d = x - p;
        out[0] = p + 0.25f * d;
        out[1] = p + 0.5f * d;
        out[2] = p + 0.75f * d;
        out[3] = x;
    }
    m_lastInput[c] = x;
}

}  // namespace quillo::dsp::nodes
