#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "../audio_node.h"
#include "rack80_plate_reverb.h"
#include "rack80_presets.h"

namespace quillo::dsp::nodes {

struct Rack80FractionalDelayTable;

// The rack's processor: a stereo six-tap delay (free or tempo-synced times that
// glide or crossfade, polarity, pan, own and cross feedback, state-variable high-
// and low-pass, modulated reads through a 16-point windowed-sinc interpolator),
// optional input diffusers, ducking by the input level, lo-fi dither and the plate
// reverb. The dry signal always passes at full level; the rack adds its share.
//
// prepare runs on the control thread while no block runs and allocates the lines
// (about 4 MB at 48 kHz); process, setParameterBlock and clearEchoes run on the
// audio thread and never allocate. A node never prepared passes audio through.
class Rack80Node final : public IAudioNode {
public:
    Rack80Node() = default;

    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "QUILLO Rack 80"; }
    bool hasSpilloverTail() const noexcept override { return true; }

    // Copies the block and, once prepared, compiles it without resetting: with
    // jumpOnly every changed delay time crossfades; otherwise a change within the
    // block's glideJumpMs glides and a larger one crossfades.
    void setParameterBlock(const Rack80ParameterBlock& block, bool jumpOnly) noexcept;
    // Silences the repeats and the reverb at once; glides, crossfades, modulation,
    // envelopes and ducking are kept.
    void clearEchoes() noexcept;

    const Rack80ParameterBlock& parameterBlock() const noexcept { return m_block; }
    bool prepared() const noexcept { return m_prepared; }
    // Processing values, read by tests while no block runs.
    const Rack80TapState& tapState(int32_t tap) const noexcept { return m_taps[static_cast<size_t>(tap)]; }
    const Rack80SharedValues& sharedValues() const noexcept { return m_shared; }
    int32_t lineLength() const noexcept { return m_lines[0].empty() ? 0 : m_mask + 1; }
    const Rack80PlateReverb& reverb() const noexcept { return m_reverb; }

private:
    struct Envelope {
        float level = 0.0f;
        int32_t holdCounter = 0;
    };
    struct Diffuser {
        std::vector<float> buffer;
        int32_t index = 0;
        int32_t length = 1;  // buffer.size()
    };

    void compileRack80Preset(bool reset, bool jumpOnly) noexcept;
    // Inlined into the per-sample loop, their only caller.
    [[gnu::always_inline]] inline float readLine(const float* line, double position) const noexcept;
    [[gnu::always_inline]] inline void writeLine(std::vector<float>& line, int32_t index, float value) noexcept;
    // sine and cosine: the sine waveform at the rack's phase, for the taps' offsets to turn.
    [[gnu::always_inline]] inline float tapOutput(size_t k, const float* line, int32_t written, float sine,
                                                  float cosine) noexcept;

    const Rack80FractionalDelayTable* m_table = nullptr;  // shared, read-only; set by prepare
    double m_longestDelay = 0.0;  // samples a tap may reach back, with the read's headroom
    float m_sampleRate = 48000.0f;
    bool m_prepared = false;
    Rack80ParameterBlock m_block{};
    std::array<std::vector<float>, 2> m_lines;  // power-of-two lengths, then a copy of their first 16 points
    int32_t m_mask = 0;
    int32_t m_writeIndex = 0;
    std::array<Diffuser, 6> m_diffusers;  // left 1..3, right 1..3
    std::array<Rack80TapState, 6> m_taps{};
    // The taps' filters and mixes across vector lanes, tap k in lane k (lanes 6 and 7
    // stay silent), copied from m_taps whenever they are compiled. The filter states
    // live here while the rack runs.
    struct alignas(16) FilterLanes {
        float a1[8], a2[8], a3[8], k[8], s1[8], s2[8];
        uint32_t on[8];        // all ones where the filter runs (and the tap is active)
        uint32_t highPass[8];  // all ones for a high-pass
    };
    struct alignas(16) MixLanes {
        float toLeft[8], toRight[8];          // level, polarity and pan
        float feedLeft[8], feedRight[8];      // into the left and the right line
    };
    void copyTapLanes(bool reset) noexcept;
    FilterLanes m_highPass{};
    FilterLanes m_lowPass{};
    MixLanes m_mix{};
    alignas(16) float m_tapOut[8] = {};
    std::array<float, 6> m_offsetSine{}, m_offsetCosine{};  // of 2π × each tap's phase offset
    bool m_sineLfo = false;  // the sine or cosine waveform modulates some tap
    // sin and cos of 2π·m_modPhase, turned by one increment a sample and worked out
    // afresh every 64 samples, so the angle never drifts.
    float m_lfoSine = 0.0f, m_lfoCosine = 1.0f;
    float m_lfoStepSine = 0.0f, m_lfoStepCosine = 1.0f;
    int32_t m_lfoResync = 0;
    Rack80SharedValues m_shared{};
    std::array<Envelope, 2> m_envelopes{};
    float m_modPhase = 0.0f;
    uint32_t m_lofiState[2] = {0x13579BDFu, 0x13579BDFu};  // prepare keeps them running
    float m_feedback[2] = {0.0f, 0.0f};
    float m_duckDb = 0.0f;
    Rack80PlateReverb m_reverb;
};

}  // namespace quillo::dsp::nodes
