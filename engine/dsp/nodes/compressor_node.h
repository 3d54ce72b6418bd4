#pragma once
#include <cstdint>

#include "../audio_node.h"
#include "../linear_ramp.h"
#include "state_flush.h"

namespace quillo::dsp::nodes {

// Feed-forward compressor keyed on channel 0, with three detectors: 0 peak envelope
// (user attack and release), 1 RMS with a ±6 dB soft knee and a program-dependent
// release, 2 fast peak at no less than 4:1. The detector reads the level 24 dB hot
// (27 dB for RMS), so a threshold of -18 acts at -42 dBFS.
// prepare runs on the control thread while no block runs; the setters and process
// run on the audio thread.
class CompressorNode final : public IAudioNode {
public:
    CompressorNode() noexcept;

    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "Compressor"; }
    void setParameter(int32_t param, float value) noexcept override;

    void setThresholdDb(float db) noexcept;
    void setRatio(float ratio) noexcept;          // below 1 acts as 1
    void setAttackMs(float ms) noexcept;          // negative acts as 0 (instantaneous)
    void setReleaseMs(float ms) noexcept;         // negative acts as 0
    void setMakeupGainDb(float db) noexcept;
    void setDetectorMode(float mode) noexcept;    // trunc(v + 0.5), clamped to 0..2

    float gainReductionDb() const noexcept { return m_gainReductionDb; }  // read while no block runs

private:
    void computeCoefficients() noexcept;
    float reductionDb(float x, float threshold, float ratio) noexcept;

    float m_sampleRate = 48000.0f;
    float m_thresholdDb = -18.0f;
    float m_ratio = 4.0f;
    float m_attackMs = 5.0f;
    float m_releaseMs = 100.0f;
    float m_attackCoef = 0.0f;
    float m_releaseCoef = 0.0f;
    float m_envelopeDb = -100.0f;
    float m_makeup = 1.0f;
    int32_t m_mode = 0;
    float m_gainReductionDb = 0.0f;
    float m_meanSquare = 0.0f;
    float m_reductionAverage = 0.0f;
    float m_rmsAlpha = 0.0f;
    float m_rmsCoef = 0.0f;
    float m_averageAlpha = 0.0f;
    float m_peakAttackCoef = 0.0f;
    float m_peakReleaseCoef = 0.0f;
    LinearRamp m_makeupRamp;
    LinearRamp m_thresholdRamp;
    LinearRamp m_ratioRamp;
    PreparedExtent m_extent;
};

}  // namespace quillo::dsp::nodes
