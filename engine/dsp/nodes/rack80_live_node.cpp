/*
 * Rebuilds a Rack80ParameterBlock whenever the preset, mix or tempo changes, and hands it to the
 * wrapped rack, which does all the audio work.
 */
#include "rack80_live_node.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp::nodes {

Rack80LiveNode::Rack80LiveNode() : m_presets(buildRack80Presets())
{
    m_rack.setParameterBlock(effectiveBlock(), false);
}

void Rack80LiveNode::prepare(const ProcessSpec& spec)
{
    // The block is set again before the rack is prepared, so changes made since construction are
    // included.
    m_rack.setParameterBlock(effectiveBlock(), false);
    m_rack.prepare(spec);
}

Rack80ParameterBlock Rack80LiveNode::effectiveBlock() const noexcept
{
    // For example, a preset delay mix of 0.4 with mix 1.5 becomes 0.6. The preset's own bpm is
    // always replaced by the tempo.
    Rack80ParameterBlock block = m_presets[static_cast<size_t>(m_presetIndex)].params;
    block.delayMix *= m_mix;
    block.reverbMix *= m_mix;
    block.bpm = m_tempoBpm;
    return block;
}

void Rack80LiveNode::setRack80LiveParam(int32_t param, float value) noexcept
{
    if (!std::isfinite(value)) return;
    switch (param) {
    case kPreset:
        // The integer part of value + 0.5; clamped first so the conversion stays defined.
        m_presetIndex = static_cast<int32_t>(std::clamp(value + 0.5f, 0.0f, static_cast<float>(kRack80PresetCount - 1)));
        m_rack.setParameterBlock(effectiveBlock(), true);
        break;
    case kMix:
        m_mix = std::clamp(value, 0.0f, 2.0f);
        m_rack.setParameterBlock(effectiveBlock(), true);
        break;
    case kTempoBpm:
        m_tempoBpm = std::clamp(value, 40.0f, 400.0f);
        // Unlike preset and mix, which always pass true, a tempo change passes the inverse of the
        // glide setting.
        m_rack.setParameterBlock(effectiveBlock(), !m_glide);
        break;
    case kGlide:
        m_glide = value >= 0.5f;
        break;
    case kClearRepeats:
        m_rack.clearEchoes();
        break;
    default:
        break;
    }
}

}  // namespace quillo::dsp::nodes
