#pragma once
#include <array>
#include <cstdint>

#include "../audio_node.h"
#include "state_flush.h"

namespace quillo::dsp::nodes {

// 2 to 8 first-order all-pass stages per channel (0 and 1) sharing one corner
// frequency, swept exponentially between minHz and maxHz by a slow triangle or
// raised-cosine oscillator, with feedback, a dry/wet mix, an optional fixed tone
// filter ("color") and an output level.
// prepare runs on the control thread while no block runs; the setters and process
// run on the audio thread. Values are taken at once; process smooths mix and level.
class PhaserNode final : public IAudioNode {
public:
    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "Phaser"; }
    void setParameter(int32_t param, float value) noexcept override;

    void setRateHz(float hz) noexcept;        // 0.05..10
    void setDepth(float depth) noexcept;      // 0..1
    void setMinHz(float hz) noexcept;         // 50..2000; max raised to 1.5 × min when below it
    void setMaxHz(float hz) noexcept;         // 200..8000; then raised to 1.5 × min when below it
    void setFeedback(float amount) noexcept;  // -0.9..0.9
    void setMix(float mix) noexcept;          // 0..1
    void setStages(float stages) noexcept;    // nearest integer, 2..8, lowest bit cleared
    void setTriangle(float on) noexcept;      // on when >= 0.5
    void setColor(float on) noexcept;         // on when >= 0.5
    void setLevelDb(float db) noexcept;       // -24..12
    void setPhase(float phase) noexcept;      // 0..0.999, moves the oscillator at once

private:
    // Transposed-direct-form-II section of the tone filter.
    struct ToneSection {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };
    struct ChannelState {
        std::array<float, 8> stage{};
        float lastOut = 0.0f;
        std::array<float, 4> tone{};  // two states per tone section
    };

    float m_sampleRate = 48000.0f;
    std::array<ChannelState, 2> m_channels{};
    std::array<ToneSection, 2> m_toneFilter{};
    float m_rateHz = 1.0f;
    float m_depth = 1.0f;
    float m_minHz = 200.0f;
    float m_maxHz = 1200.0f;
    float m_feedback = 0.0f;
    float m_mix = 0.5f;
    int32_t m_stages = 4;
    bool m_triangle = false;
    bool m_color = false;
    float m_level = 1.0f;
    float m_phase = 0.0f;
    float m_smoothMix = 0.5f;
    float m_smoothLevel = 1.0f;
    float m_smoothCoef = 0.0f;
    PreparedExtent m_extent;
};

}  // namespace quillo::dsp::nodes
