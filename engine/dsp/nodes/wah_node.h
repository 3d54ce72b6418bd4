#pragma once
#include <array>
#include <limits>

#include "../audio_node.h"
#include "state_flush.h"

namespace quillo::dsp::nodes {

// Resonant band-pass sweep for channels 0 and 1: a zero-delay-feedback state-variable
// filter whose centre moves exponentially from minHz (position 0) to maxHz
// (position 1). The position comes from the pedal or, in auto mode, from an envelope
// follower on channel 0. The resonance falls toward the toe by qTracking.
// prepare runs on the control thread while no block runs; the setters and process
// run on the audio thread. Values are taken at once; process smooths them.
class WahNode final : public IAudioNode {
public:
    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "Wah"; }
    void setParameter(int32_t param, float value) noexcept override;

    void setPosition(float position) noexcept;         // 0..1
    void setAutoMode(float on) noexcept;               // on when >= 0.5
    void setMinHz(float hz) noexcept;                  // 150..1000; max raised to 1.5 × min when below it
    void setMaxHz(float hz) noexcept;                  // 800..4000; then raised to 1.5 × min when below it
    void setQ(float q) noexcept;                       // 0.7..16
    void setQTracking(float amount) noexcept;          // 0..1
    void setBandGain(float gain) noexcept;             // 0..4
    void setBody(float gain) noexcept;                 // 0..1
    void setDrive(float drive) noexcept;               // 0..1
    void setFat(float blend) noexcept;                 // 0..1
    void setLevelDb(float db) noexcept;                // -24..12
    void setSensitivity(float sensitivity) noexcept;   // 0.5..200
    void setAttackMs(float ms) noexcept;               // 1..200
    void setReleaseMs(float ms) noexcept;              // 10..2000

private:
    struct ChannelState {
        float ic1 = 0.0f;
        float ic2 = 0.0f;
        float lowState = 0.0f;
    };
    void computeFollowerCoefficients() noexcept;

    float m_sampleRate = 48000.0f;
    std::array<ChannelState, 2> m_channels{};
    int32_t m_autoMode = 0;
    float m_position = 0.5f;
    float m_minHz = 350.0f;
    float m_maxHz = 2200.0f;
    float m_q = 6.0f;
    float m_qTracking = 0.5f;
    float m_bandGain = 1.0f;
    float m_body = 0.12f;
    float m_drive = 0.0f;
    float m_fat = 0.0f;
    float m_level = 1.0f;
    float m_sensitivity = 12.0f;
    float m_attackMs = 15.0f;
    float m_releaseMs = 180.0f;
    float m_smoothPosition = 0.5f;
    // The filter's coefficients and what they were worked out from (NaN: none yet).
    struct Coefficients {
        float position, minHz, maxHz, q, qTracking, sampleRate;
        bool operator==(const Coefficients&) const = default;
    };
    Coefficients m_coefficientsFor{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float m_a1 = 0.0f, m_a2 = 0.0f, m_a3 = 0.0f;
    float m_smoothLevel = 1.0f;
    float m_envelope = 0.0f;
    float m_positionCoef = 0.0f;
    float m_levelCoef = 0.0f;
    float m_lowCoef = 0.0f;
    float m_attackCoef = 0.0f;
    float m_releaseCoef = 0.0f;
    PreparedExtent m_extent;
};

}  // namespace quillo::dsp::nodes
