#pragma once
#include "../audio_node.h"
#include "state_flush.h"

namespace quillo::dsp::nodes {

// Downward expander keyed on channel 0: below the threshold each dB lowers the
// gain by a further 5/6 dB, down to -50 dB; the same gain goes to every channel.
// prepare runs on the control thread while no block runs; the setters and process
// run on the audio thread.
class NoiseGateNode final : public IAudioNode {
public:
    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "NoiseGate"; }
    void setParameter(int32_t param, float value) noexcept override;

    void setThresholdDb(float db) noexcept;
    void setAttackMs(float ms) noexcept;   // opening time, at least 0.05 ms
    void setReleaseMs(float ms) noexcept;  // closing time, at least 1 ms

    float gain() const noexcept { return m_gain; }  // audio-thread state, read while no block runs

private:
    void computeCoefficients() noexcept;

    float m_sampleRate = 48000.0f;
    float m_thresholdDb = -40.0f;
    float m_attackMs = 1.0f;
    float m_releaseMs = 80.0f;
    float m_gainAttackCoef = 0.0f;
    float m_gainReleaseCoef = 0.0f;
    float m_envAttackCoef = 0.0f;
    float m_envReleaseCoef = 0.0f;
    float m_envelope = 0.0f;
    float m_gain = 1.0f;
    PreparedExtent m_extent;
};

}  // namespace quillo::dsp::nodes
