#pragma once
// Hears a candidate setting: a mono signal through fresh instances of the engine's
// own chorus, delay and reverb nodes, off the live chain and off the audio thread.
#include <cstddef>
#include <span>
#include <vector>

#include "effect_match_params.h"

namespace quillo::dsp::nodes {
class ChorusNode;
class DelayNode;
class ReverbNode;
}  // namespace quillo::dsp::nodes

namespace quillo::analysis {

// Every parameter of the three nodes from the block, through their clamping
// setters; switched-off effects are configured too.
void applyRenderParams(dsp::nodes::ChorusNode& chorus, dsp::nodes::DelayNode& delay, dsp::nodes::ReverbNode& reverb,
                       const EffectMatchParams& params) noexcept;

// The input followed by `tail` samples of silence, through the enabled effects in the
// order chorus, delay, reverb, after one second of warm-up on silence; the mean of the
// two rendered channels. With every effect off, the input and the zeros unchanged.
// Depends only on its arguments; any number may run at once.
std::vector<float> renderThroughEffects(std::span<const float> input, double sampleRate,
                                        const EffectMatchParams& params, size_t tail = 0);

// The reverb alone (delay and chorus off) answering one unit sample, followed by
// trunc(sampleRate × seconds) samples.
std::vector<float> renderEffectsImpulse(const EffectMatchParams& params, double sampleRate, double seconds);

}  // namespace quillo::analysis
