/*
 * Computes a gain per sample from channel 0 and applies it to every channel: each frame advances
 * the threshold and ratio ramps, asks reductionDb for a reduction in dB from the selected
 * detector, and multiplies the samples by that reduction's linear gain times the makeup ramp.
 * computeCoefficients turns the sample rate and times into smoothing coefficients, and both
 * prepare and the time setters call it. m_gainReductionDb is carried from sample to sample as the
 * "previous" value the detectors smooth against.
 */
#include "compressor_node.h"
#include "../gain_ranges.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp::nodes {

namespace {
// exp(-1 / (ms × 0.001 × sampleRate)); a time of 0 or less follows at once.
float timeCoefficient(float ms, float sampleRate) noexcept
{
    // Example: 5 ms at 48 kHz is 240 samples, giving exp(-1/240) ≈ 0.9958.
    const float samples = ms * 0.001f * sampleRate;
    // A coefficient of 0 makes the envelope take each new level immediately.
    return samples > 0.0f ? std::exp(-1.0f / samples) : 0.0f;
}
}  // namespace

CompressorNode::CompressorNode() noexcept
{
    m_makeupRamp.snap(m_makeup);
    m_thresholdRamp.snap(m_thresholdDb);
    m_ratioRamp.snap(m_ratio);
}

void CompressorNode::prepare(const ProcessSpec& spec)
{
    m_extent.set(spec);
    m_sampleRate = static_cast<float>(spec.sampleRate);
    computeCoefficients();
    // Resetting to -100 dB makes the envelope attack from silence after a prepare.
    m_envelopeDb = -100.0f;
    m_makeupRamp.length = LinearRamp::lengthFor(m_sampleRate, 10.0f);
    m_thresholdRamp.length = LinearRamp::lengthFor(m_sampleRate, 15.0f);
    m_ratioRamp.length = LinearRamp::lengthFor(m_sampleRate, 15.0f);
    m_makeupRamp.snap(m_makeup);
    m_thresholdRamp.snap(m_thresholdDb);
    m_ratioRamp.snap(m_ratio);
}

void CompressorNode::computeCoefficients() noexcept
{
    // A zero, negative or NaN rate keeps the old coefficients. Before prepare, the default 48 kHz
    // is used.
    if (!(m_sampleRate > 0.0f)) return;
    const float sr = m_sampleRate;
    m_attackCoef = timeCoefficient(m_attackMs, sr);
    m_releaseCoef = timeCoefficient(m_releaseMs, sr);
    // The RMS detector averages over 10 ms, and the reduction average over 1.5 s.
    m_rmsCoef = std::exp(-1.0f / (sr * 0.01f));
    m_rmsAlpha = 1.0f - m_rmsCoef;
    m_averageAlpha = 1.0f - std::exp(-1.0f / (sr * 1.5f));
    // The fast peak detector attacks in 0.3 ms and releases in 50 ms.
    m_peakAttackCoef = std::exp(-1.0f / (sr * 0.0003f));
    m_peakReleaseCoef = std::exp(-1.0f / (sr * 0.05f));
}

void CompressorNode::setParameter(int32_t param, float value) noexcept
{
    switch (param) {
    case 0: setThresholdDb(value); break;
    case 1: setRatio(value); break;
    case 2: setAttackMs(value); break;
    case 3: setReleaseMs(value); break;
    case 4: setMakeupGainDb(value); break;
    case 5: setDetectorMode(value); break;
    default: break;
    }
}

void CompressorNode::setThresholdDb(float db) noexcept
{
    if (!std::isfinite(db)) return;
    m_thresholdDb = db;
    m_thresholdRamp.retarget(db);
}

void CompressorNode::setRatio(float ratio) noexcept
{
    if (!std::isfinite(ratio)) return;
    // A ratio of 1 makes the slope 0, so no reduction is applied.
    m_ratio = std::max(1.0f, ratio);
    m_ratioRamp.retarget(m_ratio);
}

void CompressorNode::setAttackMs(float ms) noexcept
{
    if (!std::isfinite(ms)) return;
    m_attackMs = ms;
    computeCoefficients();
}

void CompressorNode::setReleaseMs(float ms) noexcept
{
    if (!std::isfinite(ms)) return;
    m_releaseMs = ms;
    computeCoefficients();
}

void CompressorNode::setMakeupGainDb(float db) noexcept
{
    if (!std::isfinite(db)) return;
    // Example: 6 dB becomes 10^0.3 ≈ 1.995.
    const float gain = std::pow(10.0f, gain_ranges::levelDb(db) / 20.0f);
    m_makeup = gain;
    m_makeupRamp.retarget(gain);
}

void CompressorNode::setDetectorMode(float mode) noexcept
{
    if (!std::isfinite(mode)) return;
    // trunc(v + 0.5) then 0..2, decided in float so a huge value never reaches an int conversion
    const float r = mode + 0.5f;
    m_mode = r >= 2.0f ? 2 : (r >= 1.0f ? 1 : 0);
}

float CompressorNode::reductionDb(float x, float threshold, float ratio) noexcept
{
    const float previous = m_gainReductionDb;
    // Example: a ratio of 4 gives a slope of 0.75 dB of reduction per dB over the threshold.
    const float slope = 1.0f - 1.0f / ratio;
    switch (m_mode) {
    case 1: {
        m_meanSquare = flushState(m_meanSquare + (x * x - m_meanSquare) * m_rmsAlpha);
        // Example: a steady input of 0.1 gives a mean square of 0.01, which is -20 dB; adding 27
        // gives 7, so a threshold of -18 puts it 25 dB over.
        const float over = 10.0f * std::log10(std::max(1e-12f, m_meanSquare)) + 24.0f + 3.0f - threshold;
        float raw = 0.0f;
        if (over > 6.0f) raw = slope * over;
        else if (over > -6.0f) raw = slope * (over + 6.0f) * (over + 6.0f) / 24.0f;

        // The average follows the previous reduction unless raw has dropped more than 0.5 dB below
        // it; in that case the average decays toward 0.
        if (raw >= previous - 0.5f)
            m_reductionAverage = m_reductionAverage + (previous - m_reductionAverage) * m_averageAlpha;
        else
            m_reductionAverage = m_reductionAverage * (1.0f - m_averageAlpha);
        m_reductionAverage = flushState(m_reductionAverage);

        if (raw > previous) return (1.0f - m_rmsCoef) * raw + m_rmsCoef * previous;
        const float v = std::clamp(m_reductionAverage / 10.0f, 0.0f, 1.0f);
        // Release runs from 0.06 s up to 2.5 s once the average reaches 10 dB. Example: an average
        // of 5 gives v = 0.5 and a release of 0.67 s.
        const float releaseSeconds = 0.06f + 2.44f * v * v;
        const float r = std::exp(-1.0f / (releaseSeconds * m_sampleRate));
        return (1.0f - r) * raw + r * previous;
    }
    case 2: {
        const float level = 20.0f * std::log10(std::max(1e-6f, std::fabs(x))) + 24.0f;
        // The ratio is raised to at least 4, so the slope here is never below 0.75.
        const float raw = level > threshold ? (1.0f - 1.0f / std::max(4.0f, ratio)) * (level - threshold) : 0.0f;
        const float c = raw > previous ? m_peakAttackCoef : m_peakReleaseCoef;
        return (1.0f - c) * raw + c * previous;
    }
    default: {
        const float level = 20.0f * std::log10(std::max(1e-6f, std::fabs(x))) + 24.0f;
        const float c = level > m_envelopeDb ? m_attackCoef : m_releaseCoef;
        const float envelope = (1.0f - c) * level + c * m_envelopeDb;
        // A non-finite result keeps the last envelope, so NaN cannot latch into it.
        if (std::isfinite(envelope)) m_envelopeDb = envelope;
        const float reduction = slope * (m_envelopeDb - threshold);
        return reduction > 0.0f ? reduction : 0.0f;
    }
    }
}

void CompressorNode::process(AudioBufferView& view) noexcept
{
    const int32_t n = m_extent.frames(view);
    const int32_t c = m_extent.channelsOf(view);
    if (c <= 0) return;
    const float* const key = view.channels[0];
    for (int32_t i = 0; i < n; ++i) {
        const float threshold = m_thresholdRamp.advance();
        const float ratio = m_ratioRamp.advance();
        m_gainReductionDb = flushState(reductionDb(key[i], threshold, ratio));
        // Example: 6 dB of reduction becomes a gain of 10^-0.3 ≈ 0.501 before makeup.
        const float gain = std::pow(10.0f, -m_gainReductionDb / 20.0f) * m_makeupRamp.advance();
        for (int32_t ch = 0; ch < c; ++ch) view.channels[ch][i] *= gain;
    }
}

}  // namespace quillo::dsp::nodes
