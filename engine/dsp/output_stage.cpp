// The engine's output stage: level matching and volume pedal, the clean-bypass
// crossfade, the soft limiter and the output limiter.
#include <algorithm>
#include <cmath>

#include "quillo_engine_handle.h"

namespace quillo::dsp {

void QuilloEngineHandle::prepareOutputStage(float sr)
{
    m_softLimiterEnvelopeDb = -100.0f;
    m_softLimiterAttack = std::exp(-1.0f / (0.003f * sr));
    m_softLimiterRelease = std::exp(-1.0f / (0.12f * sr));
    m_outputLimiterEnvelope = 0.0f;
    m_outputLimiterRelease = std::exp(-1.0f / (0.1f * sr));
}

void QuilloEngineHandle::applyOutputGain(AudioBufferView& view, int32_t c2) noexcept
{
    for (int32_t i = 0; i < view.numFrames; ++i) {
        const float gain = m_levelMatchRamp.advance() * kOutputFactor * m_volumePedalRamp.advance();
        for (int32_t ch = 0; ch < c2; ++ch) view.channels[ch][i] *= gain;
    }
}

void QuilloEngineHandle::applyCleanCrossfade(AudioBufferView& view, int32_t c2) noexcept
{
    constexpr float kHalfPi = 1.57079632679f;
    for (int32_t i = 0; i < view.numFrames; ++i) {
        const float v = m_cleanBypassRamp.advance();
        const float processed = std::cos(v * kHalfPi);
        const float clean = std::sin(v * kHalfPi);
        for (int32_t ch = 0; ch < c2; ++ch) {
            float& out = view.channels[ch][i];
            out = processed * out + clean * m_cleanBuffer[static_cast<size_t>(ch) * kCleanFrames + i];
        }
    }
}

namespace {
float largestInFrame(const AudioBufferView& view, int32_t frame) noexcept
{
    float a = 0.0f;
    for (int32_t ch = 0; ch < view.numChannels; ++ch) a = std::max(a, std::fabs(view.channels[ch][frame]));
    return a;
}

// The limiters' detectors see at most +60 dBFS. Anything louder is cut by the hard
// clamp all the same, and an envelope that never rose beyond this falls back
// within a second once the signal is sane again.
constexpr float kLoudestDetected = 1000.0f;
}  // namespace

// 10:1 above -1.5 dBFS with a hard knee, following a peak envelope (3 ms attack, 120 ms release).
// A sample that is not finite leaves as silence: it would otherwise pin both
// envelopes at infinity and keep the output silent long after the cause is gone.
void QuilloEngineHandle::softLimitOutput(AudioBufferView& view) noexcept
{
    for (int32_t i = 0; i < view.numFrames; ++i) {
        for (int32_t ch = 0; ch < view.numChannels; ++ch)
            if (!std::isfinite(view.channels[ch][i])) view.channels[ch][i] = 0.0f;
        const float level = 20.0f * std::log10(std::clamp(largestInFrame(view, i), 0.000001f, kLoudestDetected));
        const float coefficient = level > m_softLimiterEnvelopeDb ? m_softLimiterAttack : m_softLimiterRelease;
        m_softLimiterEnvelopeDb = coefficient * m_softLimiterEnvelopeDb + (1.0f - coefficient) * level;
        const float over = m_softLimiterEnvelopeDb + 1.5f;
        if (over <= 0.0f) continue;
        const float gain = std::pow(10.0f, -0.9f * over / 20.0f);
        for (int32_t ch = 0; ch < view.numChannels; ++ch) view.channels[ch][i] *= gain;
    }
}

// The -1 dBFS ceiling: instant attack, 100 ms release, then a hard clamp.
void QuilloEngineHandle::limitOutput(AudioBufferView& view) noexcept
{
    constexpr float kCeiling = 0.89125097f;
    float blockPeak = 0.0f;
    for (int32_t i = 0; i < view.numFrames; ++i) {
        const float peak = largestInFrame(view, i);
        blockPeak = std::max(blockPeak, peak);
        const float a = std::min(peak, kLoudestDetected);
        if (a > m_outputLimiterEnvelope)
            m_outputLimiterEnvelope = a;
        else
            m_outputLimiterEnvelope = (1.0f - m_outputLimiterRelease) * a + m_outputLimiterRelease * m_outputLimiterEnvelope;
        if (m_outputLimiterEnvelope <= kCeiling) continue;
        const float g = kCeiling / m_outputLimiterEnvelope;
        for (int32_t ch = 0; ch < view.numChannels; ++ch)
            view.channels[ch][i] = std::clamp(g * view.channels[ch][i], -kCeiling, kCeiling);
    }
    // A take racing with this block never loses its peak: it shows in the next take.
    float held = m_outputPeakHold.load(std::memory_order_relaxed);
    while (blockPeak > held && !m_outputPeakHold.compare_exchange_weak(held, blockPeak, std::memory_order_relaxed)) {
    }
}

}  // namespace quillo::dsp
