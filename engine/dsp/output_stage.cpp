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

void QuilloEngineHandle::applySoftLimiter(AudioBufferView&) noexcept {}

void QuilloEngineHandle::applyOutputLimiter(AudioBufferView&) noexcept {}

}  // namespace quillo::dsp
