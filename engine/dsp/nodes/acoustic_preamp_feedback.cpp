/*
 * Tracks a howl on one channel and drives two notches: analyse band-limits each sample, counts
 * interpolated zero crossings and sums band and probe-residual energy until a window is full;
 * judgeWindow turns the window into a frequency, decides whether it is steady, loud and pure, and
 * after enough steady time calls declare, which refreshes a matching notch or claims the one with
 * less hold left. updateNotches then moves each notch's depth once per block.
 */
#include "acoustic_preamp_feedback.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp::nodes::preamp {

namespace {
constexpr float kProbeDepthDb = -40.0f;
constexpr float kProbeQ = 6.0f;
constexpr float kMaxDepthDb = -15.0f;
constexpr float kStartDepthDb = -0.06f;

// A duration in samples, held far below the int32 range whatever the rate.
int32_t samplesFor(double seconds, float sampleRate) noexcept
{
    return static_cast<int32_t>(std::min(seconds * static_cast<double>(sampleRate), 1.0e9));
}
}  // namespace

FeedbackDetector::FeedbackDetector()
{
    prepare(48000.0f);
    m_windowSamples = 1920;  // an unprepared node judges shorter windows; prepare sets 60 ms
}

void FeedbackDetector::prepare(float sampleRate) noexcept
{
    m_sampleRate = sampleRate;
    m_notches = {};
    for (Biquad* b : {&m_highPass, &m_lowPass, &m_probe}) {
        b->sampleRate = sampleRate;
        b->clear();
    }
    BiquadDesign::make(m_highPass, BiquadDesign::kHighPass, 60.0, 0.707, 0.0);
    BiquadDesign::make(m_lowPass, BiquadDesign::kLowPass, 5000.0, 0.707, 0.0);
    BiquadDesign::make(m_probe, BiquadDesign::kPeaking, 300.0, kProbeQ, kProbeDepthDb);
    // 60 ms but at least 256 samples: 2880 at 48 kHz.
    m_windowSamples = std::max(256, samplesFor(0.06, sampleRate));
    m_windowCount = 0;
    m_crossings = 0;
    m_stableSamples = 0;
    m_previousBandSample = 0.0f;
    m_bandEnergy = 0.0f;
    m_residualEnergy = 0.0f;
    m_lastEstimateHz = 0.0f;
    m_firstCrossing = 0.0f;
    m_lastCrossing = 0.0f;
}

uint32_t FeedbackDetector::analyse(const float* x, int32_t n, float sensitivity) noexcept
{
    uint32_t assigned = 0;
    for (int32_t i = 0; i < n; ++i) {
        const float y = m_lowPass.process(m_highPass.process(x[i]));
        const float z = m_probe.process(y);
        if ((y < 0.0f) != (m_previousBandSample < 0.0f)) {
            // Crossing time by linear interpolation within the window: previous -0.2 and y 0.6 at
            // count 10 give 10 - 0.6/0.8 = 9.25.
            const float t = static_cast<float>(m_windowCount) - y / (y - m_previousBandSample + 1e-20f);
            if (m_crossings == 0) m_firstCrossing = t;
            m_lastCrossing = t;
            ++m_crossings;
        }
        m_previousBandSample = y;
        ++m_windowCount;
        m_bandEnergy += y * y;
        m_residualEnergy += z * z;
        if (m_windowCount >= m_windowSamples) assigned |= judgeWindow(sensitivity);
    }
    return assigned;
}

uint32_t FeedbackDetector::judgeWindow(float sensitivity) noexcept
{
    const float span = m_lastCrossing - m_firstCrossing;
    // Two crossings per cycle: 120 crossings spanning 2856 samples at 48 kHz give 119 × 0.5 ×
    // 48000 / 2856 = 1000 Hz.
    const float f = (m_crossings >= 3 && span > 0.0f)
                        ? static_cast<float>(m_crossings - 1) * 0.5f * m_sampleRate / span
                        : 0.0f;
    const float count = static_cast<float>(m_windowCount);
    const bool steady = m_lastEstimateHz > 0.0f && std::fabs(f - m_lastEstimateHz) < 0.03f * m_lastEstimateHz;
    // Mean band power must exceed -45 dB at sensitivity 1 and -37.5 dB at 0.5; the probe still
    // sits at the previous estimate, so purity tests whether that estimate removes the tone.
    const bool loud = m_bandEnergy / count > std::pow(10.0f, (-15.0f * sensitivity - 30.0f) / 10.0f);
    const bool pure = m_residualEnergy / std::max(m_bandEnergy, 1e-12f) < 0.1f * sensitivity + 0.02f;
    if (steady && loud && pure && f > 60.0f && f < 5000.0f)
        m_stableSamples = static_cast<int32_t>(std::min<int64_t>(int64_t{m_stableSamples} + m_windowCount, 1000000000));
    else
        m_stableSamples = 0;

    m_lastEstimateHz = f;
    BiquadDesign::make(m_probe, BiquadDesign::kPeaking, std::clamp(f, 40.0f, 8000.0f), kProbeQ, kProbeDepthDb);
    m_windowCount = 0;
    m_crossings = 0;
    m_bandEnergy = 0.0f;
    m_residualEnergy = 0.0f;

    // Not reset after a detection: a tone that persists renews the hold every window.
    if (m_stableSamples >= samplesFor(0.45 - 0.3 * sensitivity, m_sampleRate)) return declare(f);
    return 0;
}

uint32_t FeedbackDetector::declare(float hz) noexcept
{
    int32_t chosen = -1;
    for (int32_t k = 0; k < 2; ++k) {
        const FeedbackNotch& notch = m_notches[static_cast<size_t>(k)];
        if (notch.depthDb < -0.05f && std::fabs(notch.hz - hz) <= 0.03f * hz) chosen = k;  // the second wins
    }
    uint32_t assigned = 0;
    if (chosen < 0) {
        // No match: the notch with less hold left is reused, notch 0 on a tie; it starts at -0.06
        // dB, just inside the active threshold.
        chosen = m_notches[1].holdSamples < m_notches[0].holdSamples ? 1 : 0;
        FeedbackNotch& notch = m_notches[static_cast<size_t>(chosen)];
        notch.hz = hz;
        notch.depthDb = kStartDepthDb;
        assigned = 1u << chosen;
    }
    m_notches[static_cast<size_t>(chosen)].holdSamples = samplesFor(2.0, m_sampleRate);
    return assigned;
}

void FeedbackDetector::updateNotches(int32_t n) noexcept
{
    const float seconds = static_cast<float>(n) / m_sampleRate;
    for (FeedbackNotch& notch : m_notches) {
        if (notch.holdSamples > 0) {
            notch.holdSamples -= n;
            // Hold can run below zero; at 150 dB/s a notch reaches -15 dB in 0.1 s, and at 7.5
            // dB/s it climbs back to 0 in 2 s.
            notch.depthDb = std::max(notch.depthDb - 150.0f * seconds, kMaxDepthDb);
        } else if (notch.depthDb < 0.0f) {
            notch.depthDb = std::min(notch.depthDb + 7.5f * seconds, 0.0f);
        }
    }
}

}  // namespace quillo::dsp::nodes::preamp
