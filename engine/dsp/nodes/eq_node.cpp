/*
 * Runs three biquad sections in series on each of the first two channels. The setters only
 * retarget the per-band ramps. process advances each ramp by a block's worth of frames, rebuilds
 * every section once if any band's gain moved, then filters sample by sample. m_designedDb holds
 * the gains the sections were last built with.
 */
#include "eq_node.h"
#include "../gain_ranges.h"

#include <cmath>

namespace quillo::dsp::nodes {

void EqNode::prepare(const ProcessSpec& spec)
{
    m_extent.set(spec);
    const float rate = static_cast<float>(spec.sampleRate);
    for (auto& channel : m_filters) {
        for (Biquad& section : channel) {
            section.sampleRate = rate;
            section.clear();  // history from before a stop would click on the next start
        }
    }
    // A glide under way jumps to the gain last designed.
    for (int band = 0; band < 3; ++band) {
        // Set again here because the ramp length in samples depends on the sample rate.
        m_ramps[band].length = LinearRamp::lengthFor(rate, 15.0f);
        m_ramps[band].snap(m_designedDb[band]);
    }
    design();
}

void EqNode::design() noexcept
{
    // Both channels get identical coefficients from the same designed gains.
    for (auto& channel : m_filters) {
        BiquadDesign::make(channel[kLow], BiquadDesign::kLowShelf, kLowShelfHz, 0.0, m_designedDb[kLow]);
        BiquadDesign::make(channel[kMid], BiquadDesign::kPeaking, kPeakHz, kPeakQ, m_designedDb[kMid]);
        BiquadDesign::make(channel[kHigh], BiquadDesign::kHighShelf, kHighShelfHz, 0.0, m_designedDb[kHigh]);
    }
}

void EqNode::setParameter(int32_t param, float value) noexcept
{
    switch (param) {
    case 0: setLowDb(value); break;
    case 1: setMidDb(value); break;
    case 2: setHighDb(value); break;
    default: break;
    }
}

void EqNode::setLowDb(float db) noexcept
{
    if (std::isfinite(db)) m_ramps[kLow].retarget(gain_ranges::toneDb(db));
}

void EqNode::setMidDb(float db) noexcept
{
    if (std::isfinite(db)) m_ramps[kMid].retarget(gain_ranges::toneDb(db));
}

void EqNode::setHighDb(float db) noexcept
{
    if (std::isfinite(db)) m_ramps[kHigh].retarget(gain_ranges::toneDb(db));
}

void EqNode::process(AudioBufferView& view) noexcept
{
    const int32_t n = m_extent.frames(view);
    bool redesign = false;
    for (int band = 0; band < 3; ++band) {
        for (int32_t i = 0; i < n; ++i) m_ramps[band].advance();
        // The comparison is exact, so only a gain that actually moved this block triggers the
        // redesign.
        if (m_ramps[band].current != m_designedDb[band]) redesign = true;
    }
    if (redesign) {
        for (int band = 0; band < 3; ++band) m_designedDb[band] = m_ramps[band].current;
        design();
    }

    // Capped at two because m_filters holds state for two channels only; further channels pass
    // through untouched.
    const int32_t c = std::min(m_extent.channelsOf(view), int32_t{2});
    for (int32_t ch = 0; ch < c; ++ch) {
        float* const samples = view.channels[ch];
        auto& sections = m_filters[static_cast<size_t>(ch)];
        for (int32_t i = 0; i < n; ++i) {
            float y = samples[i];
            for (Biquad& section : sections) {
                y = section.process(y);
                // The flushed output is written back into the section's y1, so the next sample's
                // feedback uses the flushed value rather than the raw one.
                section.y1 = y = flushState(y);
            }
            samples[i] = y;
        }
    }
}

}  // namespace quillo::dsp::nodes
