#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "rack80_plate_reverb.h"

namespace quillo::dsp::nodes {

// One delay tap of the rack. Taps 0 to 2 read the left line, 3 to 5 the right one.
struct Rack80TapParams {
    float timeMs = 0.0f;                // used when beats is 0
    float beats = 0.0f;                 // above 0 replaces timeMs
    float levelDb = -96.0f;             // at or below -90 the tap is silent
    bool invert = false;
    float pan = 0.0f;                   // -50 left .. +50 right
    float feedbackPercent = 0.0f;       // into the tap's own line
    float crossFeedbackPercent = 0.0f;  // into the other line
    float lowCutHz = 0.0f;              // high-pass corner; 0 off
    float highCutHz = 0.0f;             // low-pass corner; 0 off
    float modDepthMs = 0.0f;
    float lfoPhase = 0.0f;              // cycles
};

// Everything that configures the rack. Stores what it is given; the ranges are
// applied when it is compiled into the node's processing values.
struct Rack80ParameterBlock {
    std::array<Rack80TapParams, 6> taps{};
    float inputLeftDb = 0.0f;             // at or below -90 muted
    float inputRightDb = 0.0f;
    float timeScalePercent = 100.0f;      // 0..200
    float feedbackScalePercent = 100.0f;  // 0..100
    float highCutShiftSemitones = 0.0f;
    float lowCutShiftSemitones = 0.0f;
    float diffusionPercent = 0.0f;        // 0..100
    float glidePercent = 50.0f;           // 0 slowest .. 100 fastest
    float glideJumpMs = 1365.0f;          // a larger change crossfades instead of gliding
    float bpm = 120.0f;                   // 40..400
    int32_t lfoWaveform = 0;              // 0 sine, 1 cosine, 2 square, 3 ramp, 4 pulse, 5 triangle, else 0
    float lfoRateHz = 0.0f;               // used when lfoBeats is 0
    float lfoBeats = 0.0f;
    float pulseWidth = 0.5f;
    float duckDepthDb = 0.0f;             // 0 off
    float duckThresholdDb = -40.0f;
    float duckReleaseMs = 400.0f;         // at least 10
    float delayMix = 0.35f;               // 0..1.5
    float outputDb = 0.0f;                // at or below -90 silent
    bool lofi = false;                    // triangular dither, steps of 2^-17
    bool reverbOn = false;
    bool reverbAfterDelays = true;        // false: the reverb hears the input alone
    float reverbMix = 0.25f;              // 0..1.5
    Rack80ReverbParams reverb{};
};

// A built-in preset. The texts view constant storage, so a record copies without
// allocating.
struct Rack80Preset {
    std::string_view id;
    std::string_view name;
    std::string_view macroLabel;
    Rack80ParameterBlock params;
};

inline constexpr int32_t kRack80PresetCount = 15;
using Rack80PresetTable = std::array<Rack80Preset, kRack80PresetCount>;

// The fifteen built-in presets, index 0 to 14.
Rack80PresetTable buildRack80Presets();

// A second-order state-variable filter of a tap (Q 0.7071).
struct Rack80TapFilter {
    bool on = false;
    float frequency = 0.0f;  // the corner the coefficients were computed for; 0 none yet
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, k = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
    bool highPass = false;
};

// What the per-sample loop uses of one tap: compiled values plus the glide state.
struct Rack80TapState {
    bool active = false;
    float gain = 0.0f;          // level and polarity
    float leftGain = 0.0f;      // pan
    float rightGain = 0.0f;
    float ownFeedback = 0.0f;
    float crossFeedback = 0.0f;
    Rack80TapFilter highPass{};
    Rack80TapFilter lowPass{};
    float modDepth = 0.0f;      // samples
    float phaseOffset = 0.0f;   // cycles
    float smoothedMod = 0.0f;
    // Glide, in samples of delay (double: a glide step is far below a float's
    // resolution at delays of a few hundred thousand samples).
    double current = 0.0, target = 0.0, velocity = 0.0, maxSpeed = 0.0, acceleration = 0.0;
    double jumpThreshold = 0.0, previous = 0.0;
    int32_t crossfadeCounter = 0;
    int32_t crossfadeLength = 1;
};

// Values shared by the taps.
struct Rack80SharedValues {
    float inputLeftGain = 0.0f, inputRightGain = 0.0f;
    float diffusion = 0.0f;
    float modPhaseIncrement = 0.0f;
    float modSmoothing = 0.0f;
    float envelopeAttack = 0.0f, envelopeRelease = 0.0f;
    int32_t envelopeHold = 0;   // samples
    float duckDepthDb = 0.0f;
    float duckAttack = 0.0f, duckRelease = 0.0f;
    float delayMixGain = 0.0f, outputGain = 0.0f, reverbMixGain = 0.0f;
};

// Turns a block into processing values at `sampleRate`. reset: every glide at its
// target and the tap filters cleared (prepare). jumpOnly: every changed delay time
// crossfades at once; otherwise a change within glideJumpMs glides. Recompiling the
// same block changes no glide, crossfade or filter state. Audio thread; no allocation.
void compileRack80Values(const Rack80ParameterBlock& block, float sampleRate, bool reset, bool jumpOnly,
                         std::array<Rack80TapState, 6>& taps, Rack80SharedValues& shared) noexcept;

}  // namespace quillo::dsp::nodes
