/*
 * Runs a feedback delay of up to 2 s on channels 0 and 1. Each channel reads a cubic-interpolated
 * tap from its circular line and writes back its input plus the tap, passed through a low-pass
 * (high cut) and then a high-pass (low cut) biquad and scaled by feedback. A change of time does
 * not jump: it crossfades from the old tap position to the new one over 40 ms. Feedback, mix,
 * level and both cutoffs glide through ramps, and the filters are redesigned at most once per
 * block, after the cutoff ramps have moved.
 */
#include "delay_node.h"
#include "../gain_ranges.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp::nodes {

namespace {
constexpr float kRampMs = 15.0f;
constexpr float kTapFadeMs = 40.0f;
constexpr double kButterworthQ = 0.707;  // alpha = sin(w) / 1.414
}  // namespace

DelayNode::DelayNode() noexcept
{
    m_feedback.snap(m_feedbackPercent / 100.0f);
    m_mix.snap(m_mixPercent / 100.0f);
    m_level.snap(tails::gainForDb(m_levelDb));
    m_highCut.snap(m_designedHighCutHz);
    m_lowCut.snap(m_designedLowCutHz);
}

void DelayNode::prepare(const ProcessSpec& spec)
{
    m_length = 0;  // passes audio through if an allocation below throws
    if (!tails::usableRate(spec.sampleRate)) return;
    m_sampleRate = static_cast<float>(spec.sampleRate);
    // At 48 kHz this gives 96000 + 4 = 96004 samples, so the longest tap of 2000 ms still fits.
    const int32_t length = static_cast<int32_t>(std::ceil(static_cast<double>(m_sampleRate) * 2000.0 / 1000.0)) + 4;
    for (Line& line : m_lines) {
        line.buffer.assign(static_cast<size_t>(length), 0.0f);
        line.writePosition = 0;
        // Filter state is cleared and the rate assigned before designFilters, which needs that
        // rate to compute coefficients.
        line.highCut = Biquad{};
        line.lowCut = Biquad{};
        line.highCut.sampleRate = line.lowCut.sampleRate = m_sampleRate;
    }
    m_length = length;
    designFilters();

    // Setting both taps equal and the fade position to its end means no crossfade runs after
    // prepare.
    m_newTap = m_oldTap = tapSamples(m_timeMs);
    // Example: 40 ms at 48 kHz is 1920 samples. The floor of 1 keeps the division in process away
    // from zero.
    m_tapFadeLength = std::max(1, static_cast<int32_t>(m_sampleRate * kTapFadeMs / 1000.0f));
    m_tapFadePosition = m_tapFadeLength;

    const int32_t rampLength = LinearRamp::lengthFor(m_sampleRate, kRampMs);
    for (LinearRamp* ramp : {&m_feedback, &m_mix, &m_level, &m_highCut, &m_lowCut}) ramp->length = rampLength;
    m_feedback.snap(m_feedbackPercent / 100.0f);
    m_mix.snap(m_mixPercent / 100.0f);
    m_level.snap(tails::gainForDb(m_levelDb));
    m_highCut.snap(m_designedHighCutHz);
    m_lowCut.snap(m_designedLowCutHz);
}

void DelayNode::process(AudioBufferView& view) noexcept
{
    if (m_length == 0) return;
    const int32_t channels = std::clamp(view.numChannels, 0, 2);  // further channels pass unchanged
    const int32_t frames = view.numFrames;
    for (int32_t i = 0; i < frames; ++i) {
        float fade = 1.0f;
        // The fade weight rises from 0 to (length - 1) / length and is then 1.
        if (m_tapFadePosition < m_tapFadeLength) {
            fade = static_cast<float>(m_tapFadePosition) / static_cast<float>(m_tapFadeLength);
            ++m_tapFadePosition;
        }
        const float feedback = m_feedback.advance();
        const float mix = m_mix.advance();
        const float level = m_level.advance();
        // These values are not used per sample; the block-end check below reads them.
        m_highCut.advance();
        m_lowCut.advance();

        for (int32_t ch = 0; ch < channels; ++ch) {
            Line& line = m_lines[ch];
            float& sample = view.channels[ch][i];
            const float x = sample;
            // The read comes before the write, so a tap of n samples returns the input from n
            // frames back.
            float d = tails::readCubic(line.buffer.data(), m_length, line.writePosition, m_newTap);
            if (fade < 1.0f) {
                const float old = tails::readCubic(line.buffer.data(), m_length, line.writePosition, m_oldTap);
                d = old + (d - old) * fade;
            }
            d = tails::flush(d);
            // The filters sit only in the feedback path, so the first echo in the output is
            // unfiltered.
            const float e = tails::flush(tails::filter(line.lowCut, tails::filter(line.highCut, d)));
            line.buffer[static_cast<size_t>(line.writePosition)] = tails::flush(x + feedback * e);
            if (++line.writePosition == m_length) line.writePosition = 0;
            // The output mixes the dry input with the unfiltered tap, then applies level.
            sample = ((1.0f - mix) * x + mix * d) * level;
        }
    }
    // Filters are redesigned once per block, so a cutoff change reaches the coefficients up to one
    // block late.
    if (m_highCut.current != m_designedHighCutHz || m_lowCut.current != m_designedLowCutHz) {
        m_designedHighCutHz = m_highCut.current;
        m_designedLowCutHz = m_lowCut.current;
        designFilters();
    }
}

void DelayNode::setParameter(int32_t param, float value) noexcept
{
    switch (param) {
    case kTimeMs: setTimeMs(value); break;
    case kFeedbackPercent: setFeedbackPercent(value); break;
    case kMixPercent: setMixPercent(value); break;
    case kLevelDb: setLevelDb(value); break;
    case kFeedbackHighCutHz: setFeedbackHighCutHz(value); break;
    case kFeedbackLowCutHz: setFeedbackLowCutHz(value); break;
    default: break;
    }
}

void DelayNode::setTimeMs(float ms) noexcept
{
    if (!std::isfinite(ms)) return;  // NaN would pass every clamp
    // The time is stored even before prepare.
    m_timeMs = std::clamp(ms, 1.0f, 2000.0f);
    if (m_length == 0) return;       // prepare converts the remembered time
    const float samples = tapSamples(m_timeMs);
    // Example: 250 ms at 48 kHz is 12000 samples. A change of half a sample or less starts no
    // fade.
    if (std::fabs(samples - m_newTap) <= 0.5f) return;
    // A fade less than half done keeps fading from where it started: the newest
    // position would otherwise jump in with most of the weight still on it.
    if (m_tapFadePosition >= m_tapFadeLength / 2) m_oldTap = m_newTap;
    m_newTap = samples;
    // Setting the position to 0 restarts the crossfade toward the new tap.
    m_tapFadePosition = 0;
}

void DelayNode::setFeedbackPercent(float percent) noexcept
{
    if (!std::isfinite(percent)) return;
    // The cap of 98% keeps the feedback loop gain below 1.
    m_feedbackPercent = std::clamp(percent, 0.0f, 98.0f);
    m_feedback.retarget(m_feedbackPercent / 100.0f);
}

void DelayNode::setMixPercent(float percent) noexcept
{
    if (!std::isfinite(percent)) return;
    m_mixPercent = std::clamp(percent, 0.0f, 100.0f);
    m_mix.retarget(m_mixPercent / 100.0f);
}

void DelayNode::setLevelDb(float db) noexcept
{
    if (!std::isfinite(db)) return;  // NaN would latch into the ramp
    db = gain_ranges::levelDb(db);
    const float gain = tails::gainForDb(db);
    m_levelDb = db;
    m_level.retarget(gain);
}

void DelayNode::setFeedbackHighCutHz(float hz) noexcept
{
    if (!std::isfinite(hz)) return;
    // Only the ramp is retargeted here; the biquads follow at the end of the next block.
    m_highCut.retarget(std::clamp(hz, 500.0f, 20000.0f));
}

void DelayNode::setFeedbackLowCutHz(float hz) noexcept
{
    if (!std::isfinite(hz)) return;
    m_lowCut.retarget(std::clamp(hz, 10.0f, 2000.0f));
}

float DelayNode::tapSamples(float ms) const noexcept
{
    const double samples = static_cast<double>(ms) * m_sampleRate / 1000.0;
    // Example: 2000 ms at 48 kHz is 96000, which equals m_length - 4, the largest tap allowed.
    return static_cast<float>(std::clamp(samples, 0.0, static_cast<double>(m_length - 4)));
}

void DelayNode::designFilters() noexcept
{
    for (Line& line : m_lines) {
        // High cut is a low-pass and low cut is a high-pass, both at Q 0.707.
        BiquadDesign::make(line.highCut, BiquadDesign::kLowPass, m_designedHighCutHz, kButterworthQ, 0.0);
        BiquadDesign::make(line.lowCut, BiquadDesign::kHighPass, m_designedLowCutHz, kButterworthQ, 0.0);
    }
}

}  // namespace quillo::dsp::nodes
