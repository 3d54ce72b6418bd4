/*
 * Implements the shared test nodes. GainProbeNode multiplies every sample of each channel by its
 * gain, or overwrites it with NaN when emitNaN is set, and tallies the calls and sizes it sees.
 * EchoNode keeps one ring of m_delay samples per channel, which prepare sizes and clears. Block
 * builds planar storage and a view that points into it.
 */
#include "test_nodes.h"

#include <algorithm>
#include <limits>

namespace quillo::test {

void GainProbeNode::process(dsp::AudioBufferView& view) noexcept
{
    ++calls;
    maxChannelsSeen = std::max(maxChannelsSeen, view.numChannels);
    // Records a size only while reserved capacity remains, so push_back never reallocates inside
    // this noexcept call; sizes past the reservation are dropped.
    if (frameSizes.size() < frameSizes.capacity()) frameSizes.push_back(view.numFrames);
    for (int32_t ch = 0; ch < view.numChannels; ++ch)
        for (int32_t i = 0; i < view.numFrames; ++i)
            view.channels[ch][i] = emitNaN ? std::numeric_limits<float>::quiet_NaN() : view.channels[ch][i] * m_gain;
}

void EchoNode::prepare(const dsp::ProcessSpec& spec)
{
    // One zeroed ring per prepared channel, so the first m_delay output frames are the dry input.
    m_lines.assign(static_cast<size_t>(spec.numChannels), std::vector<float>(static_cast<size_t>(m_delay), 0.0f));
    m_pos = 0;
}

void EchoNode::process(dsp::AudioBufferView& view) noexcept
{
    for (int32_t i = 0; i < view.numFrames; ++i) {
        // Channels beyond those prepared pass through untouched.
        for (int32_t ch = 0; ch < view.numChannels && ch < static_cast<int32_t>(m_lines.size()); ++ch) {
            float& x = view.channels[ch][i];
            // Reading before overwriting gives y[n] = x[n] + x[n - delay]; with delay 2, input
            // 1,0,0 gives 1,0,1.
            const float delayed = m_lines[ch][m_pos];
            m_lines[ch][m_pos] = x;
            x += delayed;
        }
        // One position shared by all channels, advanced once per frame.
        m_pos = (m_pos + 1) % m_delay;
    }
}

Block::Block(int32_t channels, int32_t frames, float fill)
    : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), fill))
{
    // The view holds pointers.data(), and pointers hold each data row, so both stay valid only
    // while these vectors are not reallocated.
    for (auto& d : data) pointers.push_back(d.data());
    m_view = dsp::AudioBufferView{pointers.data(), channels, frames};
}

}  // namespace quillo::test
