/*
 * Runs a wah. prepare derives one-pole smoothing coefficients from the sample rate and clears the
 * channel states. The setters write clamped values at once. process then glides the position and
 * level toward them each sample, and recomputes the filter coefficients only when their inputs
 * changed. Each of up to two channels goes through an 80 Hz high-pass, optional tanh drive and a
 * trapezoidal state-variable filter, then is blended with dry signal. In auto mode, channel 0's
 * envelope sets the position for both channels.
 */
#include "wah_node.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillo::dsp::nodes {

namespace {
bool clampedInto(float& field, float value, float lo, float hi) noexcept
{
    // A false return leaves the field unchanged, so callers redo dependent work only after a
    // write.
    if (!std::isfinite(value)) return false;  // NaN would pass the clamp
    field = std::clamp(value, lo, hi);
    return true;
}
}  // namespace

void WahNode::prepare(const ProcessSpec& spec)
{
    m_extent.set(spec);
    m_sampleRate = static_cast<float>(spec.sampleRate);
    const float sr = m_sampleRate;
    // One-pole coefficient 1 - exp(-1/(sr·τ)). For the 12 ms position glide at 48 kHz: 1 -
    // exp(-1/576) ≈ 0.00174.
    m_positionCoef = 1.0f - std::exp(-1.0f / (sr * 0.012f));
    m_levelCoef = 1.0f - std::exp(-1.0f / (sr * 0.02f));
    m_lowCoef = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * 80.0f / sr);
    computeFollowerCoefficients();
    m_channels = {};
    // The smoothers start at their targets, so no sweep follows prepare.
    m_smoothPosition = m_position;
    m_smoothLevel = m_level;
    m_envelope = 0.0f;
}

void WahNode::computeFollowerCoefficients() noexcept
{
    // Leaves the old coefficients when the rate is zero, negative or NaN.
    if (!(m_sampleRate > 0.0f)) return;
    m_attackCoef = 1.0f - std::exp(-1.0f / (m_attackMs * 0.001f * m_sampleRate));
    m_releaseCoef = 1.0f - std::exp(-1.0f / (m_releaseMs * 0.001f * m_sampleRate));
}

void WahNode::setParameter(int32_t param, float value) noexcept
{
    switch (param) {
    case 0: setPosition(value); break;
    case 1: setAutoMode(value); break;
    case 2: setMinHz(value); break;
    case 3: setMaxHz(value); break;
    case 4: setQ(value); break;
    case 5: setQTracking(value); break;
    case 6: setBandGain(value); break;
    case 7: setBody(value); break;
    case 8: setDrive(value); break;
    case 9: setFat(value); break;
    case 10: setLevelDb(value); break;
    case 11: setSensitivity(value); break;
    case 12: setAttackMs(value); break;
    case 13: setReleaseMs(value); break;
    default: break;
    }
}

void WahNode::setPosition(float position) noexcept { clampedInto(m_position, position, 0.0f, 1.0f); }

void WahNode::setAutoMode(float on) noexcept
{
    if (std::isfinite(on)) m_autoMode = on >= 0.5f ? 1 : 0;
}

void WahNode::setMinHz(float hz) noexcept
{
    // Keeps max at least 1.5 × min: setting min to 1000 raises a lower max to 1500.
    if (clampedInto(m_minHz, hz, 150.0f, 1000.0f)) m_maxHz = std::max(m_maxHz, 1.5f * m_minHz);
}

void WahNode::setMaxHz(float hz) noexcept
{
    if (clampedInto(m_maxHz, hz, 800.0f, 4000.0f)) m_maxHz = std::max(m_maxHz, 1.5f * m_minHz);
}

void WahNode::setQ(float q) noexcept { clampedInto(m_q, q, 0.7f, 16.0f); }
void WahNode::setQTracking(float amount) noexcept { clampedInto(m_qTracking, amount, 0.0f, 1.0f); }
void WahNode::setBandGain(float gain) noexcept { clampedInto(m_bandGain, gain, 0.0f, 4.0f); }
void WahNode::setBody(float gain) noexcept { clampedInto(m_body, gain, 0.0f, 1.0f); }
void WahNode::setDrive(float drive) noexcept { clampedInto(m_drive, drive, 0.0f, 1.0f); }
void WahNode::setFat(float blend) noexcept { clampedInto(m_fat, blend, 0.0f, 1.0f); }
void WahNode::setSensitivity(float sensitivity) noexcept { clampedInto(m_sensitivity, sensitivity, 0.5f, 200.0f); }

void WahNode::setLevelDb(float db) noexcept
{
    float clamped = 0.0f;
    // Converts to linear gain: -6 dB gives about 0.501.
    if (clampedInto(clamped, db, -24.0f, 12.0f)) m_level = std::pow(10.0f, clamped / 20.0f);
}

void WahNode::setAttackMs(float ms) noexcept
{
    if (clampedInto(m_attackMs, ms, 1.0f, 200.0f)) computeFollowerCoefficients();
}

void WahNode::setReleaseMs(float ms) noexcept
{
    if (clampedInto(m_releaseMs, ms, 10.0f, 2000.0f)) computeFollowerCoefficients();
}

void WahNode::process(AudioBufferView& view) noexcept
{
    // Clamped to the prepared extent; at most two channels are processed.
    const int32_t n = m_extent.frames(view);
    const int32_t c = std::min(m_extent.channelsOf(view), int32_t{2});
    const float sr = m_sampleRate;
    // Fat 1 gives at most half dry signal.
    const float dryShare = m_fat * 0.5f;
    const bool drive = m_drive > 0.0f;
    // tanh(g·u)/g keeps unity gain for small signals. Drive 1 gives g = 10.
    const float driveGain = 9.0f * m_drive + 1.0f;

    for (int32_t i = 0; i < n; ++i) {
        float target = m_position;
        // Only channel 0 drives the envelope. With no channels the fixed position is used.
        if (m_autoMode == 1 && c > 0) {
            const float e = std::fabs(view.channels[0][i]);
            m_envelope += (e - m_envelope) * (m_envelope < e ? m_attackCoef : m_releaseCoef);
            m_envelope = flushState(m_envelope);  // one NaN sample must not park the pedal for good
            // Sensitivity scales the envelope into a position: 12 × 0.05 gives 0.6.
            target = std::clamp(m_envelope * m_sensitivity, 0.0f, 1.0f);
        }
        m_smoothPosition = flushState(m_smoothPosition + (target - m_smoothPosition) * m_positionCoef);
        m_smoothLevel += (m_level - m_smoothLevel) * m_levelCoef;
        const float p = m_smoothPosition;

        // A pedal held still keeps its position exactly once the smoothing settles:
        // the coefficients are then the ones already worked out.
        const Coefficients key{p, m_minHz, m_maxHz, m_q, m_qTracking, sr};
        // The NaN in the initial key never compares equal, so the first sample always computes
        // coefficients.
        if (!(key == m_coefficientsFor)) {
            // Exponential sweep: at p 0.5 with 350..2200 Hz, f = 350 × √(6.29) ≈ 877 Hz.
            const float f = m_minHz * std::pow(m_maxHz / m_minHz, p);
            // Prewarped integrator gain. Capping f at 0.45·sr keeps the tangent below π/2.
            const float g = std::tan(std::numbers::pi_v<float> * std::min(0.45f * sr, f) / sr);
            // At the toe with qTracking 1, Q drops by 45%: 6 becomes 3.3.
            const float qe = m_q * (1.0f - p * 0.45f * m_qTracking);
            const float k = 1.0f / std::max(0.5f, qe);
            m_a1 = 1.0f / (1.0f + g * (g + k));
            m_a2 = g * m_a1;
            m_a3 = g * m_a2;
            m_coefficientsFor = key;
        }
        const float a1 = m_a1, a2 = m_a2, a3 = m_a3;

        for (int32_t ch = 0; ch < c; ++ch) {
            ChannelState& s = m_channels[static_cast<size_t>(ch)];
            float& sample = view.channels[ch][i];
            const float x = sample;
            // Subtracting the one-pole low-pass from the input gives an 80 Hz high-pass.
            s.lowState = flushState(s.lowState + (x - s.lowState) * m_lowCoef);
            float u = x - s.lowState;
            if (drive) u = std::tanh(driveGain * u) / driveGain;

            const float d = u - s.ic2;
            const float band = a1 * s.ic1 + a2 * d;
            const float low = s.ic2 + a2 * s.ic1 + a3 * d;
            // Trapezoidal integrator update: each state becomes twice its output minus its old
            // value.
            s.ic1 = 2.0f * band - s.ic1;
            s.ic2 = 2.0f * low - s.ic2;
            float y = m_body * low + m_bandGain * band;
            // A non-finite output or runaway state resets that channel and outputs silence for the
            // sample.
            if (!std::isfinite(y) || std::fabs(s.ic1) > 1000000.0f || std::fabs(s.ic2) > 1000000.0f) {
                s = ChannelState{};
                y = 0.0f;
            } else {
                s.ic1 = flushState(s.ic1);
                s.ic2 = flushState(s.ic2);
            }
            // Blends filtered and dry signal, then applies the smoothed level.
            sample = ((1.0f - dryShare) * y + dryShare * x) * m_smoothLevel;
        }
    }
}

}  // namespace quillo::dsp::nodes
