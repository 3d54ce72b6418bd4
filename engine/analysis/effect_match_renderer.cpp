/*
 * Renders a mono signal through freshly built chorus, delay and reverb nodes so the analysis can
 * hear a candidate setting. renderThroughEffects pads the input with the tail, duplicates it into
 * two channels, configures and prepares the nodes through applyRenderParams, warms them on
 * silence, then processes the buffer block by block and averages the channels.
 * renderEffectsImpulse reuses it with only the reverb switched on and a single unit sample as
 * input. Each call builds its own nodes, so no state is shared between calls.
 */
#include "effect_match_renderer.h"

#include <algorithm>
#include <cmath>

#include "dsp/nodes/chorus_node.h"
#include "dsp/nodes/delay_node.h"
#include "dsp/nodes/reverb_node.h"

namespace quillo::analysis {

namespace {
// The spec handed to prepare announces this block size, and neither loop below passes more frames
// than this to a process call.
constexpr int32_t kBlock = 512;  // the nodes' largest block
}

void applyRenderParams(dsp::nodes::ChorusNode& chorus, dsp::nodes::DelayNode& delay, dsp::nodes::ReverbNode& reverb,
                       const EffectMatchParams& p) noexcept
{
    const auto f = [](double v) { return static_cast<float>(v); };
    chorus.setRateHz(f(p.chorusRateHz));
    chorus.setDepthPercent(f(p.chorusDepthPercent));
    chorus.setMixPercent(f(p.chorusMixPercent));
    chorus.setLevelDb(f(p.chorusLevelDb));
    chorus.setStereoWidthPercent(f(p.chorusStereoWidthPercent));
    delay.setTimeMs(f(p.delayTimeMs));
    delay.setFeedbackPercent(f(p.delayFeedbackPercent));
    delay.setMixPercent(f(p.delayMixPercent));
    delay.setLevelDb(f(p.delayLevelDb));
    delay.setFeedbackHighCutHz(f(p.delayFeedbackHighCutHz));
    delay.setFeedbackLowCutHz(f(p.delayFeedbackLowCutHz));
    reverb.setDecayMs(f(p.reverbDecayMs));
    reverb.setPreDelayMs(f(p.reverbPreDelayMs));
    reverb.setMixPercent(f(p.reverbMixPercent));
    reverb.setLevelDb(f(p.reverbLevelDb));
    reverb.setDampingPercent(f(p.reverbDampingPercent));
    reverb.setHighCutHz(f(p.reverbHighCutHz));
    reverb.setLowCutHz(f(p.reverbLowCutHz));
}

std::vector<float> renderThroughEffects(std::span<const float> input, double sampleRate,
                                        const EffectMatchParams& params, size_t tail)
{
    // The output length is input size plus tail. With every effect off, this padded copy is the
    // result, so 3 samples with a tail of 2 give 5 values, the last two zero.
    std::vector<float> left(input.size() + tail, 0.0f);
    std::copy(input.begin(), input.end(), left.begin());
    if (!params.delayOn && !params.chorusOn && !params.reverbOn) return left;
    // Both channels start as the same mono signal. The average taken at the end folds whatever
    // stereo spread chorus or reverb adds back into one channel.
    std::vector<float> right = left;

    dsp::nodes::ChorusNode chorus;
    dsp::nodes::DelayNode delay;
    dsp::nodes::ReverbNode reverb;
    const dsp::ProcessSpec spec{sampleRate, kBlock, 2};
    applyRenderParams(chorus, delay, reverb, params);
    chorus.prepare(spec);
    delay.prepare(spec);
    reverb.prepare(spec);
    // Parameters are applied both before and after prepare, so the nodes hold the block's values
    // whether prepare reads them or resets them.
    applyRenderParams(chorus, delay, reverb, params);

    // Processes one block in place, through the enabled effects only, always in the order chorus,
    // delay, reverb.
    const auto run = [&](float* l, float* r, int32_t frames) {
        float* channels[2] = {l, r};
        dsp::AudioBufferView view{channels, 2, frames};
        if (params.chorusOn) chorus.process(view);
        if (params.delayOn) delay.process(view);
        if (params.reverbOn) reverb.process(view);
    };

    // One second of silence first, so the renders start from the nodes' settled state.
    std::vector<float> scratchLeft(kBlock), scratchRight(kBlock);
    // The loop runs whole blocks until trunc(sampleRate) samples are covered, so slightly more
    // than a second. At 48000 Hz that is 94 blocks, or 48128 samples. Rates below 1 skip the
    // warm-up.
    const double warmUp = sampleRate >= 1.0 ? std::trunc(sampleRate) : 0.0;
    for (double start = 0; start < warmUp; start += kBlock) {
        // The scratch buffers are cleared every block, because processing in place leaves the
        // previous block's wet output in them.
        std::fill(scratchLeft.begin(), scratchLeft.end(), 0.0f);
        std::fill(scratchRight.begin(), scratchRight.end(), 0.0f);
        run(scratchLeft.data(), scratchRight.data(), kBlock);
    }

    for (size_t start = 0; start < left.size(); start += kBlock) {
        // Only the last block may be short. For example, 1000 samples run as 512 and then 488
        // frames.
        const auto frames = static_cast<int32_t>(std::min<size_t>(kBlock, left.size() - start));
        run(left.data() + start, right.data() + start, frames);
    }
    for (size_t i = 0; i < left.size(); ++i) left[i] = (right[i] + left[i]) * 0.5f;
    return left;
}

// Gives 1 + trunc(sampleRate × seconds) samples, for example 96001 at 48000 Hz for 2 s. A negative
// product becomes a zero tail through the max with 0.
std::vector<float> renderEffectsImpulse(const EffectMatchParams& params, double sampleRate, double seconds)
{
    EffectMatchParams reverbOnly = params;
    reverbOnly.delayOn = false;
    reverbOnly.chorusOn = false;
    reverbOnly.reverbOn = true;
    const float unit = 1.0f;
    return renderThroughEffects(std::span<const float>(&unit, 1), sampleRate, reverbOnly,
                                static_cast<size_t>(std::max(0.0, std::trunc(sampleRate * seconds))));
}

}  // namespace quillo::analysis
