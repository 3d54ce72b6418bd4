#pragma once
#include "../audio_node.h"
#include "../linear_ramp.h"
#include "state_flush.h"

namespace quillo::dsp::nodes {

// The first block of the chain: one linear gain on every channel, glided over 10 ms.
// prepare runs on the control thread while no block runs; the setters and process
// run on the audio thread.
class InputGainNode final : public IAudioNode {
public:
    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "InputGain"; }
    void setParameter(int32_t param, float value) noexcept override;

    // Not clamped; a value whose gain is not finite is ignored.
    void setGainDb(float db) noexcept;

private:
    float m_gain = 1.0f;
    LinearRamp m_gainRamp;
    PreparedExtent m_extent;
};

}  // namespace quillo::dsp::nodes
