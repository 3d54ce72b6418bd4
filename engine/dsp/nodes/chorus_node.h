#pragma once
#include <cstdint>
#include <vector>

#include "../audio_node.h"
#include "../linear_ramp.h"

namespace quillo::dsp::nodes {

// Modulated short delay without feedback on channels 0 and 1: the read point swings
// by up to ±8 ms around 15 ms, and the second channel's sine is shifted by the stereo
// width (0..π). No spill-over tail: the line holds at most 23 ms.
//
// prepare runs on the control thread while no block runs and allocates the lines;
// process and the setters run on the audio thread (parameter drain), or all on one
// analysis thread when the offline effect renderer drives the node.
class ChorusNode final : public IAudioNode {
public:
    enum Param : int32_t {  // sent by the application: never renumber
        kRateHz = 0,
        kDepthPercent = 1,
        kMixPercent = 2,
        kLevelDb = 3,
        kStereoWidthPercent = 4,
    };

    ChorusNode() noexcept;

    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "Chorus"; }
    void setParameter(int32_t param, float value) noexcept override;

    // Each setter ignores a non-finite value, clamps, and leaves a ramp under way
    // alone when the target is unchanged.
    void setRateHz(float hz) noexcept;                  // 0.05..8
    void setDepthPercent(float percent) noexcept;       // 0..100
    void setMixPercent(float percent) noexcept;         // 0..100
    void setLevelDb(float db) noexcept;                 // unclamped
    void setStereoWidthPercent(float percent) noexcept; // 0..100

private:
    struct Line {
        std::vector<float> buffer;
        int32_t writePosition = 0;
    };

    float m_sampleRate = 48000.0f;
    int32_t m_length = 0;  // samples per line; 0 until prepared
    Line m_lines[2];
    float m_phase = 0.0f;  // radians, 0..2π
    float m_rateHz = 0.8f;
    float m_depthPercent = 40.0f;
    float m_mixPercent = 35.0f;
    float m_levelDb = 0.0f;
    float m_widthPercent = 70.0f;
    LinearRamp m_rate;   // Hz, 50 ms
    LinearRamp m_depth;  // fraction, 50 ms
    LinearRamp m_mix;    // fraction, 15 ms
    LinearRamp m_level;  // linear gain, 15 ms
    LinearRamp m_width;  // fraction, 50 ms
};

}  // namespace quillo::dsp::nodes
