/*
 * Runs the drive engine's six-filter tone stack over channels 0 and 1. process turns the tone and
 * presence knobs into shelf gains and redesigns the coefficients only when one of the five dB
 * settings changes. prepare resets the sections and invalidates the cache. process then returns
 * early until a setting departs from neutral.
 */
#include "drive_tone_stack.h"

#include <algorithm>
#include <cmath>

#include "drive_filters.h"

namespace quillo::dsp::nodes {

void DriveToneStack::prepare(float sampleRate) noexcept
{
    m_sampleRate = sampleRate;
    for (auto& channel : m_filters) {
        for (Biquad& s : channel) {
            s.sampleRate = sampleRate;
            s.clear();
        }
    }
    // Setting only the first entry is enough: tiltDb lies within ±9, so the arrays differ and the
    // next process redesigns.
    m_cached[0] = -1000.0f;
}

void DriveToneStack::process(AudioBufferView& view, const ToneStackFrequencies& row, float tone, float presence,
                             float bassDb, float midDb, float trebleDb) noexcept
{
    // Tone 0..1 maps to -9..+9 dB. At tone 0 the high shelf cuts 9 dB while the low shelf, at
    // -tiltDb/3, lifts 3 dB.
    const float tiltDb = (std::clamp(tone, 0.0f, 1.0f) - 0.5f) * 18.0f;
    const float presenceDb = std::clamp(presence, 0.0f, 1.0f) * 12.0f;
    // The bypass applies only before the stack has ever filtered.
    if (!m_active && std::fabs(tiltDb) < 0.0001f && presenceDb < 0.0001f && bassDb == 0.0f && midDb == 0.0f &&
        trebleDb == 0.0f)
        return;

    const std::array<float, 5> values{tiltDb, presenceDb, bassDb, midDb, trebleDb};
    if (values != m_cached) {
        auto& f = m_filters[0];
        designDrive(f[0], BiquadDesign::kLowShelf, 0.35 * row.tilt, 1.414, -tiltDb / 3.0f);
        designDrive(f[1], BiquadDesign::kHighShelf, row.tilt, 1.414, tiltDb);
        designDrive(f[2], BiquadDesign::kHighShelf, row.presence, 1.414, presenceDb);
        designDrive(f[3], BiquadDesign::kLowShelf, row.bass, 1.414, bassDb);
        designDrive(f[4], BiquadDesign::kPeaking, row.mid, 1.8, midDb);
        designDrive(f[5], BiquadDesign::kHighShelf, row.treble, 1.414, trebleDb);
        // Channel 1 gets channel 0's coefficients but keeps its own memories.
        for (int32_t i = 0; i < kFilters; ++i) copyCoefficients(f[static_cast<size_t>(i)], m_filters[1][static_cast<size_t>(i)]);
        m_cached = values;
    }
    m_active = true;

    const int32_t channels = std::min(view.numChannels, int32_t{2});
    for (int32_t c = 0; c < channels; ++c) {
        auto& f = m_filters[static_cast<size_t>(c)];
        float* x = view.channel(c);
        for (int32_t i = 0; i < view.numFrames; ++i) {
            float y = x[i];
            for (Biquad& s : f) y = s.process(y);
            // A non-finite result is written as 0.
            x[i] = std::isfinite(y) ? y : 0.0f;
        }
    }
}

}  // namespace quillo::dsp::nodes
