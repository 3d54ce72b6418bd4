/*
 * Runs a chorus on channels 0 and 1 one frame at a time. Each channel stores its dry input in its
 * own circular line and reads back a cubic-interpolated sample at a delay driven by one shared
 * sine LFO; the second channel's LFO is offset by the width. Rate, depth, width, mix and level
 * glide through per-sample ramps. prepare must succeed before process does anything, because
 * process leaves the audio untouched while m_length is 0.
 */
#include "chorus_node.h"
#include "../gain_ranges.h"

#include <algorithm>
#include <cmath>

#include "delay_node.h"

namespace quillo::dsp::nodes {

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
// With the ±8 ms swing, the read point stays between 7 and 23 ms, which is the 23 ms the line
// length in prepare is sized for.
constexpr double kCentreMs = 15.0;
constexpr double kSwingMs = 8.0;
}  // namespace

ChorusNode::ChorusNode() noexcept
{
    // Snapping here gives each ramp a defined value before prepare; prepare snaps again once the
    // ramp lengths are known.
    m_rate.snap(m_rateHz);
    m_depth.snap(m_depthPercent / 100.0f);
    m_mix.snap(m_mixPercent / 100.0f);
    m_level.snap(tails::gainForDb(m_levelDb));
    m_width.snap(m_widthPercent / 100.0f);
}

void ChorusNode::prepare(const ProcessSpec& spec)
{
    m_length = 0;  // passes audio through if an allocation below throws
    // On an unusable rate m_length stays 0, so process passes audio unchanged.
    if (!tails::usableRate(spec.sampleRate)) return;
    m_sampleRate = static_cast<float>(spec.sampleRate);
    // At 48 kHz: ceil(48000 × 23 / 1000) = 1104, plus 4 spare samples gives 1108. process keeps
    // reads within m_length - 4.
    const int32_t length = static_cast<int32_t>(std::ceil(static_cast<double>(m_sampleRate) * 23.0 / 1000.0)) + 4;
    for (Line& line : m_lines) {
        line.buffer.assign(static_cast<size_t>(length), 0.0f);
        line.writePosition = 0;
    }
    m_length = length;
    m_phase = 0.0f;

    const int32_t slow = LinearRamp::lengthFor(m_sampleRate, 50.0f);
    const int32_t fast = LinearRamp::lengthFor(m_sampleRate, 15.0f);
    // Rate, depth and width glide over 50 ms, while mix and level glide over 15 ms.
    m_rate.length = m_depth.length = m_width.length = slow;
    m_mix.length = m_level.length = fast;
    m_rate.snap(m_rateHz);
    m_depth.snap(m_depthPercent / 100.0f);
    m_mix.snap(m_mixPercent / 100.0f);
    m_level.snap(tails::gainForDb(m_levelDb));
    m_width.snap(m_widthPercent / 100.0f);
}

void ChorusNode::process(AudioBufferView& view) noexcept
{
    if (m_length == 0) return;
    const int32_t channels = std::clamp(view.numChannels, 0, 2);  // further channels pass unchanged
    const int32_t frames = view.numFrames;
    const double samplesPerMs = static_cast<double>(m_sampleRate) / 1000.0;
    const double longest = static_cast<double>(m_length - 4);
    // Ramps advance once per frame, so both channels use the same parameter values for a given
    // frame.
    for (int32_t i = 0; i < frames; ++i) {
        const float rate = m_rate.advance();
        const float depth = m_depth.advance();
        const float width = m_width.advance();
        const float mix = m_mix.advance();
        const float level = m_level.advance();

        for (int32_t ch = 0; ch < channels; ++ch) {
            Line& line = m_lines[ch];
            float& sample = view.channels[ch][i];
            const float x = sample;
            // Width 0..1 becomes a phase offset of 0..π, so at 100% channel 1's LFO is the inverse
            // of channel 0's.
            const float lfo = std::sin(m_phase + (ch == 1 ? width * kPi : 0.0f));
            // Example at 48 kHz with depth 0.4 and the LFO at its peak: (0.4 × 8 + 15) × 48 =
            // 873.6 samples.
            const double delay = std::clamp((lfo * depth * kSwingMs + kCentreMs) * samplesPerMs, 0.0, longest);
            const float wet = tails::flush(tails::readCubic(line.buffer.data(), m_length, line.writePosition, delay));
            // The read comes before the write, so it never sees the current sample. Only dry input
            // is stored, which means there is no feedback.
            line.buffer[static_cast<size_t>(line.writePosition)] = tails::flush(x);
            sample = (wet * mix + (1.0f - mix) * x) * level;
        }
        // Both write positions advance even when only one channel is present, which keeps the
        // lines in step.
        for (Line& line : m_lines)
            if (++line.writePosition == m_length) line.writePosition = 0;

        // Example: 0.8 Hz at 48 kHz advances the phase by about 1.05e-4 rad. Because the rate is
        // at most 8 Hz, a single subtraction is enough to wrap it.
        m_phase += kTwoPi * rate / m_sampleRate;
        if (m_phase > kTwoPi) m_phase -= kTwoPi;
    }
}

void ChorusNode::setParameter(int32_t param, float value) noexcept
{
    switch (param) {
    case kRateHz: setRateHz(value); break;
    case kDepthPercent: setDepthPercent(value); break;
    case kMixPercent: setMixPercent(value); break;
    case kLevelDb: setLevelDb(value); break;
    case kStereoWidthPercent: setStereoWidthPercent(value); break;
    default: break;
    }
}

void ChorusNode::setRateHz(float hz) noexcept
{
    if (!std::isfinite(hz)) return;  // NaN would pass every clamp
    m_rateHz = std::clamp(hz, 0.05f, 8.0f);
    m_rate.retarget(m_rateHz);
}

void ChorusNode::setDepthPercent(float percent) noexcept
{
    if (!std::isfinite(percent)) return;
    m_depthPercent = std::clamp(percent, 0.0f, 100.0f);
    m_depth.retarget(m_depthPercent / 100.0f);
}

void ChorusNode::setMixPercent(float percent) noexcept
{
    if (!std::isfinite(percent)) return;
    m_mixPercent = std::clamp(percent, 0.0f, 100.0f);
    m_mix.retarget(m_mixPercent / 100.0f);
}

void ChorusNode::setLevelDb(float db) noexcept
{
    if (!std::isfinite(db)) return;  // NaN would latch into the ramp
    // The stored dB is the value after gain_ranges::levelDb, so a later prepare snaps to the same
    // gain.
    db = gain_ranges::levelDb(db);
    const float gain = tails::gainForDb(db);
    m_levelDb = db;
    m_level.retarget(gain);
}

void ChorusNode::setStereoWidthPercent(float percent) noexcept
{
    if (!std::isfinite(percent)) return;
    m_widthPercent = std::clamp(percent, 0.0f, 100.0f);
    m_width.retarget(m_widthPercent / 100.0f);
}

}  // namespace quillo::dsp::nodes
