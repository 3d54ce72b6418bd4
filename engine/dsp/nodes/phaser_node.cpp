/*
 * Runs a chain of one-pole all-pass stages per channel, with a shared corner frequency recomputed
 * every sample from an oscillator phase. The chain output is fed back into its input, then the dry
 * and wet signals are mixed and optionally passed through two fixed biquad sections. prepare
 * designs those sections and clears the channel state. The setters only store clamped values,
 * which process reads every sample. Mix and level are smoothed per sample by a 20 ms one-pole.
 */
#include "phaser_node.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "../biquad.h"

namespace quillo::dsp::nodes {

namespace {
bool clampedInto(float& field, float value, float lo, float hi) noexcept
{
    if (!std::isfinite(value)) return false;  // NaN would pass the clamp
    field = std::clamp(value, lo, hi);
    return true;
}

bool isOn(float value) noexcept { return value >= 0.5f; }
}  // namespace

void PhaserNode::prepare(const ProcessSpec& spec)
{
    m_extent.set(spec);
    m_sampleRate = static_cast<float>(spec.sampleRate);
    // At 48 kHz this is 1 − exp(−1/960) ≈ 0.00104 per sample.
    m_smoothCoef = 1.0f - std::exp(-1.0f / (m_sampleRate * 0.02f));
    m_channels = {};
    // Starting the smoothed values at their targets means there is no glide right after prepare.
    m_smoothMix = m_mix;
    m_smoothLevel = m_level;

    // Fixed colour: +1.5 dB at 500 Hz (Q 0.7), then -1 dB above 6 kHz.
    Biquad design;
    design.sampleRate = m_sampleRate;
    // Copies the five coefficients of the current design into a section, which is all the inner
    // loop reads.
    const auto take = [&design](ToneSection& section) {
        section = ToneSection{design.b0, design.b1, design.b2, design.a1, design.a2};
    };
    BiquadDesign::make(design, BiquadDesign::kPeaking, 500.0, 0.7, 1.5);
    take(m_toneFilter[0]);
    BiquadDesign::make(design, BiquadDesign::kHighShelf, 6000.0, 0.0, -1.0);
    take(m_toneFilter[1]);
}

void PhaserNode::setParameter(int32_t param, float value) noexcept
{
    switch (param) {
    case 0: setRateHz(value); break;
    case 1: setDepth(value); break;
    case 2: setMinHz(value); break;
    case 3: setMaxHz(value); break;
    case 4: setFeedback(value); break;
    case 5: setMix(value); break;
    case 6: setStages(value); break;
    case 7: setTriangle(value); break;
    case 8: setColor(value); break;
    case 9: setLevelDb(value); break;
    case 10: setPhase(value); break;
    default: break;
    }
}

void PhaserNode::setRateHz(float hz) noexcept { clampedInto(m_rateHz, hz, 0.05f, 10.0f); }
void PhaserNode::setDepth(float depth) noexcept { clampedInto(m_depth, depth, 0.0f, 1.0f); }

void PhaserNode::setMinHz(float hz) noexcept
{
    // A NaN leaves both fields unchanged. Otherwise the maximum is pushed to at least 1.5 × min,
    // so min 1000 makes max at least 1500.
    if (clampedInto(m_minHz, hz, 50.0f, 2000.0f)) m_maxHz = std::max(m_maxHz, 1.5f * m_minHz);
}

void PhaserNode::setMaxHz(float hz) noexcept
{
    // A max below 1.5 × min is raised back, so with min 2000 the max is at least 3000 however low
    // it is set.
    if (clampedInto(m_maxHz, hz, 200.0f, 8000.0f)) m_maxHz = std::max(m_maxHz, 1.5f * m_minHz);
}

void PhaserNode::setFeedback(float amount) noexcept { clampedInto(m_feedback, amount, -0.9f, 0.9f); }
void PhaserNode::setMix(float mix) noexcept { clampedInto(m_mix, mix, 0.0f, 1.0f); }

void PhaserNode::setStages(float stages) noexcept
{
    if (!std::isfinite(stages)) return;
    // Halves round away from zero; the clamp first keeps lround in range.
    const long nearest = std::lround(std::clamp(stages, 0.0f, 100.0f));
    // For example, 5.5 rounds to 6 and stays 6; 5 becomes 4 once bit 0 is cleared; 9 clamps to 8.
    // Only 2, 4, 6 or 8 stages ever run.
    m_stages = static_cast<int32_t>(std::clamp(nearest, 2L, 8L)) & ~int32_t{1};
}

void PhaserNode::setTriangle(float on) noexcept
{
    if (std::isfinite(on)) m_triangle = isOn(on);
}

void PhaserNode::setColor(float on) noexcept
{
    if (std::isfinite(on)) m_color = isOn(on);
}

void PhaserNode::setLevelDb(float db) noexcept
{
    float clamped = 0.0f;
    // Stored as a linear gain: 6 dB gives about 1.995.
    if (clampedInto(clamped, db, -24.0f, 12.0f)) m_level = std::pow(10.0f, clamped / 20.0f);
}

void PhaserNode::setPhase(float phase) noexcept { clampedInto(m_phase, phase, 0.0f, 0.999f); }

void PhaserNode::process(AudioBufferView& view) noexcept
{
    const int32_t n = m_extent.frames(view);
    const int32_t c = std::min(m_extent.channelsOf(view), int32_t{2});
    const float sr = m_sampleRate;
    // The sweep is computed in octaves. The defaults of 200 and 1200 Hz give a centre of ≈ 8.94
    // and, at depth 1, a half span of ≈ 1.29, so f runs from 200 to 1200 Hz.
    const float lo = std::log2(m_minHz);
    const float hi = std::log2(m_maxHz);
    const float centre = (lo + hi) * 0.5f;
    const float halfSpan = (hi - lo) * 0.5f * m_depth;
    const float increment = m_rateHz / sr;

    for (int32_t i = 0; i < n; ++i) {
        m_phase += increment;
        if (m_phase >= 1.0f) m_phase -= std::floor(m_phase);  // a plain - 1 unless the rate exceeds the sample rate
        // Both shapes map the phase to 0..1, starting at 0. The expression 2·lfo − 1 below turns
        // this into −1..1 around the centre.
        const float lfo = m_triangle ? (m_phase < 0.5f ? 2.0f * m_phase : 2.0f - 2.0f * m_phase)
                                     : 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * m_phase);
        const float f = std::exp2(centre + halfSpan * (2.0f * lfo - 1.0f));
        // The corner is held at or below 0.45 × rate, which keeps tan below its pole at half the
        // rate.
        const float t = std::tan(std::numbers::pi_v<float> * std::min(0.45f * sr, f) / sr);
        const float G = t / (1.0f + t);

        m_smoothMix = flushState(m_smoothMix + (m_mix - m_smoothMix) * m_smoothCoef);
        m_smoothLevel += (m_level - m_smoothLevel) * m_smoothCoef;

        for (int32_t ch = 0; ch < c; ++ch) {
            ChannelState& s = m_channels[static_cast<size_t>(ch)];
            float& sample = view.channels[ch][i];
            const float x = sample;
            // The feedback term is this channel's chain output from the previous sample.
            float a = x + m_feedback * s.lastOut;
            for (int32_t k = 0; k < m_stages; ++k) {
                float& state = s.stage[static_cast<size_t>(k)];
                // Each stage is a trapezoidal one-pole low-pass, and 2·lowPass − input turns it
                // into an all-pass with the same corner.
                const float v = G * (a - state);
                const float lowPass = state + v;
                state = flushState(lowPass + v);
                a = 2.0f * lowPass - a;
            }
            // A non-finite result, or one above 10000, clears this channel's all-pass, feedback
            // and tone state. The wet part of this sample is then zero.
            if (!std::isfinite(a) || std::fabs(a) > 10000.0f) {
                s = ChannelState{};
                a = 0.0f;
            }
            s.lastOut = flushState(a);
            float y = (1.0f - m_smoothMix) * x + m_smoothMix * a;
            if (m_color) {
                // Two sections run in series, the 500 Hz peak first, each keeping its own pair of
                // states in tone.
                for (int32_t k = 0; k < 2; ++k) {
                    const ToneSection& f2 = m_toneFilter[static_cast<size_t>(k)];
                    float& z1 = s.tone[static_cast<size_t>(2 * k)];
                    float& z2 = s.tone[static_cast<size_t>(2 * k + 1)];
                    const float out = f2.b0 * y + z1;
                    z1 = flushState(f2.b1 * y - f2.a1 * out + z2);
                    z2 = flushState(f2.b2 * y - f2.a2 * out);
                    y = out;
                }
            }
            sample = y * m_smoothLevel;
        }
    }
}

}  // namespace quillo::dsp::nodes
