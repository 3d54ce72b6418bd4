/*
 * Runs one drive model's chain at twice the sample rate. Each block is upsampled per channel.
 * Every base frame then advances the control ramps, updates the sag envelope from channel 0 and
 * redesigns the chain's loop filters, and both sub-samples of each channel pass through the chain
 * and the anti-alias filter. After the loop the base-rate filters are designed once from the
 * block's last control frame, and the decimated signal goes through them and the output factor.
 */
#include "two_times_voicing.h"

#include <algorithm>

namespace quillo::dsp::nodes {

template <class Chain>
void TwoTimesVoicing<Chain>::prepare(const ProcessSpec& spec)
{
    const auto sr = static_cast<float>(spec.sampleRate);
    m_oversampler.prepare(2, spec.sampleRate, spec.maxBlockSize);
    m_envelope.prepare(Chain::kAttackSeconds, Chain::kReleaseSeconds, sr);
    m_chain = Chain{};
    m_chain.prepare(sr);
}

template <class Chain>
void TwoTimesVoicing<Chain>::process(AudioBufferView& view, DriveRamps& ramps) noexcept
{
    // Frames beyond what the oversampler was prepared for, and channels past the second, are left
    // unprocessed.
    const int32_t n = std::clamp(view.numFrames, 0, m_oversampler.maxBlockSize());
    const int32_t channels = std::clamp(view.numChannels, 0, 2);
    for (int32_t c = 0; c < channels; ++c) m_oversampler.upsample(c, view.channel(c), n);

    DriveFrame frame{ramps.drive.current, ramps.level.current, ramps.tone.current, ramps.presence.current,
                     ramps.midFocus.current, ramps.tight.current, ramps.more.current};
    for (int32_t k = 0; k < n; ++k) {
        frame = advanceControls(ramps, Chain::kReads);
        // Channel 0 still holds the (trimmed) input: outputs are written after the loop.
        m_envelope.update(channels > 0 ? view.channel(0)[k] : 0.0f);
        const float sag = Chain::kSag.gain(m_envelope.levelDb, Chain::ceilingDb(frame));
        // Both channels see the same values, so one design serves both.
        m_chain.designLoop(frame);
        for (int32_t c = 0; c < channels; ++c) {
            float* w = m_oversampler.work(c) + 2 * k;
            for (int32_t j = 0; j < 2; ++j) w[j] = m_oversampler.antiAlias(c, m_chain.subSample(c, w[j], frame, sag));
        }
    }
    if (n == 0) return;

    // The last frame's controls serve the whole block's base-rate filters and output gain, so
    // these follow the ramps only once per block.
    m_chain.designBase(frame);
    const float gain = Chain::outputFactor(frame);
    for (int32_t c = 0; c < channels; ++c) {
        float* out = view.channel(c);
        for (int32_t k = 0; k < n; ++k) out[k] = m_chain.baseFilters(c, m_oversampler.decimated(c, k)) * gain;
    }
}

// These explicit instantiations match the extern declarations in the header, so the template body
// is compiled only here.
template class TwoTimesVoicing<TsProChain>;
template class TwoTimesVoicing<SatchChain>;
template class TwoTimesVoicing<IceChain>;
template class TwoTimesVoicing<AcLeadChain>;
template class TwoTimesVoicing<ModernLeadChain>;

}  // namespace quillo::dsp::nodes
