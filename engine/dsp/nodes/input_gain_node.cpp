/*
 * Multiplies every channel by one gain that glides linearly toward the last value set; each frame
 * advances the ramp once and all channels share that step.
 */
#include "input_gain_node.h"
#include "../gain_ranges.h"

#include <cmath>

namespace quillo::dsp::nodes {

void InputGainNode::prepare(const ProcessSpec& spec)
{
    m_extent.set(spec);
    m_gainRamp.length = LinearRamp::lengthFor(static_cast<float>(spec.sampleRate), 10.0f);
    // m_gain keeps the latest target, so a re-prepare starts there with no glide.
    m_gainRamp.snap(m_gain);
}

void InputGainNode::setParameter(int32_t param, float value) noexcept
{
    if (param == 0) setGainDb(value);
}

void InputGainNode::setGainDb(float db) noexcept
{
    if (!std::isfinite(db)) return;  // NaN would poison the ramp
    // Linear gain from the dB that levelDb yields; for example -6 dB gives about 0.501.
    const float gain = std::pow(10.0f, gain_ranges::levelDb(db) / 20.0f);
    m_gain = gain;
    m_gainRamp.retarget(gain);
}

void InputGainNode::process(AudioBufferView& view) noexcept
{
    const int32_t n = m_extent.frames(view);
    const int32_t c = m_extent.channelsOf(view);
    for (int32_t i = 0; i < n; ++i) {
        const float g = m_gainRamp.advance();
        for (int32_t ch = 0; ch < c; ++ch) view.channels[ch][i] *= g;
    }
}

}  // namespace quillo::dsp::nodes
