/*
 * Computes a per-sample gain from a peak envelope of channel 0 and multiplies every channel by it.
 * The envelope and the gain are each smoothed by a one-pole filter whose coefficient depends on
 * whether the value is rising or falling. prepare stores the rate, computes the coefficients and
 * resets both states. The time setters recompute coefficients at once, while the threshold is read
 * on each sample.
 */
#include "noise_gate_node.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp::nodes {

void NoiseGateNode::prepare(const ProcessSpec& spec)
{
    m_extent.set(spec);
    m_sampleRate = static_cast<float>(spec.sampleRate);
    computeCoefficients();
    m_envelope = 0.0f;
    m_gain = 1.0f;
}

void NoiseGateNode::computeCoefficients() noexcept
{
    // A zero, negative or NaN rate leaves the previous coefficients in place.
    if (!(m_sampleRate > 0.0f)) return;
    const float sr = m_sampleRate;
    // Each coefficient is exp(−1/(time × rate)). At 48 kHz and the 1 ms default attack that is
    // exp(−1/48) ≈ 0.979 per sample.
    m_gainAttackCoef = std::exp(-1.0f / (std::max(0.05f, m_attackMs) * 0.001f * sr));
    m_gainReleaseCoef = std::exp(-1.0f / (std::max(1.0f, m_releaseMs) * 0.001f * sr));
    // The detector uses a fixed 0.5 ms attack and 50 ms release, whatever the gate times are.
    m_envAttackCoef = std::exp(-1.0f / (sr * 0.0005f));
    m_envReleaseCoef = std::exp(-1.0f / (sr * 0.05f));
}

void NoiseGateNode::setParameter(int32_t param, float value) noexcept
{
    switch (param) {
    case 0: setThresholdDb(value); break;
    case 1: setAttackMs(value); break;
    case 2: setReleaseMs(value); break;
    default: break;
    }
}

void NoiseGateNode::setThresholdDb(float db) noexcept
{
    if (std::isfinite(db)) m_thresholdDb = db;
}

void NoiseGateNode::setAttackMs(float ms) noexcept
{
    if (!std::isfinite(ms)) return;
    m_attackMs = ms;
    computeCoefficients();
}

void NoiseGateNode::setReleaseMs(float ms) noexcept
{
    if (!std::isfinite(ms)) return;
    m_releaseMs = ms;
    computeCoefficients();
}

void NoiseGateNode::process(AudioBufferView& view) noexcept
{
    const int32_t n = m_extent.frames(view);
    const int32_t c = m_extent.channelsOf(view);
    if (c <= 0) return;
    float* const key = view.channels[0];
    for (int32_t i = 0; i < n; ++i) {
        const float x = std::fabs(key[i]);
        const float ec = m_envelope < x ? m_envAttackCoef : m_envReleaseCoef;
        m_envelope = flushState((1.0f - ec) * x + ec * m_envelope);

        // The 1e-6 floor keeps the level at −120 dB or above, so log10 never sees zero.
        const float levelDb = 20.0f * std::log10(std::max(1e-6f, m_envelope));
        // For example, threshold −40 dB and envelope −52 dB give −12 × 0.8333 = −10 dB. The −50 dB
        // floor is reached 60 dB below the threshold.
        const float targetDb = levelDb >= m_thresholdDb ? 0.0f
                                                        : std::max(-50.0f, (levelDb - m_thresholdDb) * 0.8333333f);
        const float g = std::pow(10.0f, targetDb / 20.0f);
        const float gc = m_gain < g ? m_gainAttackCoef : m_gainReleaseCoef;
        m_gain = (1.0f - gc) * g + gc * m_gain;

        for (int32_t ch = 0; ch < c; ++ch) view.channels[ch][i] *= m_gain;
    }
}

}  // namespace quillo::dsp::nodes
