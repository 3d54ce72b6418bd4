/*
 * Blends a convolved body response with the dry signal of channels 0 and 1: process copies those
 * channels, lets the inner cabinet convolver replace them, then mixes dry and wet per sample with
 * a mix that glides toward its target. Without a response the block is returned untouched.
 */
#include "acoustic_ir_node.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp::nodes {

void AcousticIrNode::prepare(const ProcessSpec& spec)
{
    m_sampleRate = spec.sampleRate > 0.0 ? static_cast<float>(spec.sampleRate) : 48000.0f;
    // One-pole coefficient for a 30 ms time constant: at 48 kHz it is 1 - exp(-1/1440), about
    // 0.00069 per sample.
    m_glide = static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(m_sampleRate) * 0.03)));
    const auto frames = static_cast<size_t>(std::max<int32_t>(1, spec.maxBlockSize));
    for (auto& dry : m_dry) dry.assign(frames, 0.0f);
    m_convolver.prepare(spec);
    m_mixCurrent = m_mixTarget;  // no glide after a prepare
}

void AcousticIrNode::setParameter(int32_t param, float value) noexcept
{
    if (param == kMix) setMix(value);
}

void AcousticIrNode::setMix(float value) noexcept
{
    if (!std::isfinite(value)) return;  // NaN would pass every clamp
    m_mixTarget = std::clamp(value, 0.0f, 1.0f);
}

void AcousticIrNode::setAcousticImpulseResponse(std::shared_ptr<ImpulseResponse> response)
{
    // Computed before the move, after which response is empty.
    const bool has = response && !response->samples.empty();
    m_convolver.setImpulseResponse(std::move(response));
    m_hasIr.store(has, std::memory_order_relaxed);
}

void AcousticIrNode::process(AudioBufferView& view) noexcept
{
    // Taken over even while silent, so that a response arriving after a period
    // without one starts from a clean history.
    m_convolver.adoptPublished();
    if (!m_hasIr.load(std::memory_order_relaxed)) return;
    const int32_t n = view.numFrames;
    // A block larger than the prepared size passes dry, since the dry copies could not hold it.
    if (n < 1 || static_cast<size_t>(n) > m_dry[0].size()) return;

    const int32_t channels = std::min<int32_t>(view.numChannels, 2);
    for (int32_t ch = 0; ch < channels; ++ch)
        std::copy_n(view.channels[ch], n, m_dry[static_cast<size_t>(ch)].begin());

    m_convolver.process(view);

    for (int32_t i = 0; i < n; ++i) {
        m_mixCurrent += (m_mixTarget - m_mixCurrent) * m_glide;
        for (int32_t ch = 0; ch < channels; ++ch) {
            const float dry = m_dry[static_cast<size_t>(ch)][static_cast<size_t>(i)];
            float& out = view.channels[ch][i];
            // Mix 0 keeps the dry sample, mix 1 the fully convolved one.
            out = dry + (out - dry) * m_mixCurrent;
        }
    }
}

}  // namespace quillo::dsp::nodes
