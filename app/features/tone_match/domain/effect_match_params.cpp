/*
 * Converts the effect block to and from the flat 21-value list that the engine's effect analysis
 * uses, and merges matched blocks into the player's values. toList and fromList share the Index
 * order, so a round trip keeps every field, with each flag carried as 1.0 or 0.0.
 */
#include "features/tone_match/domain/effect_match_params.h"

namespace quillo::app {

std::vector<double> EffectMatchParams::toList() const
{
    // Flags go out as exactly 1.0 or 0.0, so fromList's above-0.5 test reads them back unchanged.
    const auto flag = [](bool on) { return on ? 1.0 : 0.0; };
    // The braced order must match Index position by position; a field inserted here without moving
    // the enum would shift every later value.
    return {flag(delayOn),          delayTimeMs,        delayFeedbackPercent, delayMixPercent,      delayLevelDb,
            delayHighCutHz,         delayLowCutHz,      flag(chorusOn),       chorusRateHz,         chorusDepthPercent,
            chorusMixPercent,       chorusWidthPercent, chorusLevelDb,        flag(reverbOn),       reverbDecayMs,
            reverbPreDelayMs,       reverbMixPercent,   reverbLevelDb,        reverbDampingPercent, reverbHighCutHz,
            reverbLowCutHz};
}

EffectMatchParams EffectMatchParams::withMatchedBlocks(const EffectMatchParams& f, bool delay, bool chorus,
                                                        bool reverb) const
{
    // Starts from this block, so a block whose argument is false keeps its own flag and settings;
    // nothing here switches a block off.
    EffectMatchParams out = *this;
    // No level is copied: delayLevelDb, chorusLevelDb, reverbLevelDb and chorusWidthPercent always
    // keep this block's values.
    if (delay) {
        out.delayOn = true;
        out.delayTimeMs = f.delayTimeMs;
        out.delayFeedbackPercent = f.delayFeedbackPercent;
        out.delayMixPercent = f.delayMixPercent;
        out.delayHighCutHz = f.delayHighCutHz;
        out.delayLowCutHz = f.delayLowCutHz;
    }
    if (chorus) {
        out.chorusOn = true;
        out.chorusRateHz = f.chorusRateHz;
        out.chorusDepthPercent = f.chorusDepthPercent;
        out.chorusMixPercent = f.chorusMixPercent;
    }
    if (reverb) {
        out.reverbOn = true;
        out.reverbDecayMs = f.reverbDecayMs;
        out.reverbPreDelayMs = f.reverbPreDelayMs;
        out.reverbMixPercent = f.reverbMixPercent;
        out.reverbDampingPercent = f.reverbDampingPercent;
        out.reverbHighCutHz = f.reverbHighCutHz;
        out.reverbLowCutHz = f.reverbLowCutHz;
    }
    return out;
}

EffectMatchParams EffectMatchParams::fromList(std::span<const double> values)
{
    EffectMatchParams p;
    // A position is read only when the list reaches it, so an empty span gives the all-default
    // block, and a list of 8 fills the delay block and chorusOn while the rest keep their
    // defaults.
    const auto take = [&](int index, double& field) {
        if (static_cast<std::size_t>(index) < values.size()) field = values[static_cast<std::size_t>(index)];
    };
    const auto takeFlag = [&](int index, bool& field) {
        // A value above 0.5 turns the flag on: 0.6 is on, 0.5 is off.
        if (static_cast<std::size_t>(index) < values.size()) field = values[static_cast<std::size_t>(index)] > 0.5;
    };
    takeFlag(kDelayOn, p.delayOn);
    take(kDelayTimeMs, p.delayTimeMs);
    take(kDelayFeedbackPercent, p.delayFeedbackPercent);
    take(kDelayMixPercent, p.delayMixPercent);
    take(kDelayLevelDb, p.delayLevelDb);
    take(kDelayHighCutHz, p.delayHighCutHz);
    take(kDelayLowCutHz, p.delayLowCutHz);
    takeFlag(kChorusOn, p.chorusOn);
    take(kChorusRateHz, p.chorusRateHz);
    take(kChorusDepthPercent, p.chorusDepthPercent);
    take(kChorusMixPercent, p.chorusMixPercent);
    take(kChorusWidthPercent, p.chorusWidthPercent);
    take(kChorusLevelDb, p.chorusLevelDb);
    takeFlag(kReverbOn, p.reverbOn);
    take(kReverbDecayMs, p.reverbDecayMs);
    take(kReverbPreDelayMs, p.reverbPreDelayMs);
    take(kReverbMixPercent, p.reverbMixPercent);
    take(kReverbLevelDb, p.reverbLevelDb);
    take(kReverbDampingPercent, p.reverbDampingPercent);
    take(kReverbHighCutHz, p.reverbHighCutHz);
    take(kReverbLowCutHz, p.reverbLowCutHz);
    return p;
}

}  // namespace quillo::app
