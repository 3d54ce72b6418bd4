#pragma once
#include <array>
#include <cstdint>

#include "../biquad.h"

namespace quillo::dsp::nodes::preamp {

// One automatic anti-feedback notch. Skipped in the signal path unless it cuts
// more than 0.05 dB.
struct FeedbackNotch {
    float hz = 0.0f;
    float depthDb = 0.0f;      // <= 0
    int32_t holdSamples = 0;   // time left before the notch starts to recover

    bool active() const noexcept { return depthDb < -0.05f; }
};

// Finds a steady sine (a howl) on one channel and assigns it one of two notches.
// Each window of about 60 ms estimates the frequency from interpolated zero
// crossings of the 60 Hz .. 5 kHz band and checks how much of the band a -40 dB
// probe at the previous estimate leaves: a tone is stable when the estimate holds
// within 3 % and the probe removes nearly all the band's energy. A notch deepens
// at 150 dB/s to -15 dB, holds for 2 s after the last detection, then recovers
// at 7.5 dB/s.
// Everything runs on the audio thread; prepare runs while no block runs.
class FeedbackDetector {
public:
    FeedbackDetector();

    // Forgets every estimate and both notches.
    void prepare(float sampleRate) noexcept;

    // Channel 0 of one block (finite samples), sensitivity 0 < s <= 1. Returns a bit per notch
    // that was newly assigned to a frequency: its filter memories must be cleared.
    uint32_t analyse(const float* x, int32_t n, float sensitivity) noexcept;

    // Deepens held notches and lets the others recover, for a block of n frames.
    void updateNotches(int32_t n) noexcept;

    const std::array<FeedbackNotch, 2>& notches() const noexcept { return m_notches; }
    int32_t windowSamples() const noexcept { return m_windowSamples; }

private:
    uint32_t judgeWindow(float sensitivity) noexcept;
    uint32_t declare(float hz) noexcept;

    float m_sampleRate = 48000.0f;
    std::array<FeedbackNotch, 2> m_notches{};
    Biquad m_highPass;
    Biquad m_lowPass;
    Biquad m_probe;
    int32_t m_windowSamples = 1920;
    int32_t m_windowCount = 0;
    int32_t m_crossings = 0;
    int32_t m_stableSamples = 0;
    float m_previousBandSample = 0.0f;
    float m_bandEnergy = 0.0f;
    float m_residualEnergy = 0.0f;
    float m_lastEstimateHz = 0.0f;
    float m_firstCrossing = 0.0f;
    float m_lastCrossing = 0.0f;
};

}  // namespace quillo::dsp::nodes::preamp
