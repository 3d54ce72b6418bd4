#pragma once
#include <cstdint>

#include "../audio_node.h"
#include "rack80_node.h"
#include "rack80_presets.h"

namespace quillo::dsp::nodes {

// The rack as the chain holds it (slot 10, parameter messages of node id 12): a
// Rack80Node, the fifteen presets and the live controls. The effective block is the
// selected preset with both mixes scaled by the mix and the tempo in place of its
// bpm. It keeps running while bypassed, so the repeats and the reverb ring out
// after the rack is switched off; the bypass wrapper parks it after five seconds
// of exact silence.
//
// Constructed and prepared on the control thread while no block runs;
// setRack80LiveParam and process run on the audio thread.
class Rack80LiveNode final : public IAudioNode {
public:
    enum Param : int32_t {  // sent by the application: never renumber
        kPreset = 0,        // index, rounded, 0..14
        kMix = 1,           // 0..2
        kTempoBpm = 2,      // 40..400
        kGlide = 3,         // on at 0.5 and above
        kClearRepeats = 4,  // the value is ignored
    };

    Rack80LiveNode();

    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override { m_rack.process(view); }
    const char* name() const noexcept override { return "QUILLO Rack 80"; }
    bool hasSpilloverTail() const noexcept override { return true; }
    bool processesWhileBypassed() const noexcept override { return true; }
    void setParameter(int32_t param, float value) noexcept override { setRack80LiveParam(param, value); }

    // Non-finite values and unknown parameters are ignored.
    void setRack80LiveParam(int32_t param, float value) noexcept;

    int32_t presetIndex() const noexcept { return m_presetIndex; }
    float mix() const noexcept { return m_mix; }
    float tempoBpm() const noexcept { return m_tempoBpm; }
    bool glide() const noexcept { return m_glide; }
    const Rack80PresetTable& presets() const noexcept { return m_presets; }
    const Rack80Node& rack() const noexcept { return m_rack; }

private:
    Rack80ParameterBlock effectiveBlock() const noexcept;

    Rack80Node m_rack;
    Rack80PresetTable m_presets;
    int32_t m_presetIndex = 13;  // "Studio Lead 80"
    float m_mix = 1.0f;
    float m_tempoBpm = 120.0f;
    bool m_glide = false;
};

}  // namespace quillo::dsp::nodes
