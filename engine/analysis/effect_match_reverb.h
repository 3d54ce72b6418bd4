#pragma once
// Reverb estimation: renders, costs and the coordinate search that fit the engine's
// reverb to a measured impulse response, to a recording, or to a decay profile.
#include <functional>
#include <span>
#include <vector>

#include "effect_match_params.h"
#include "effect_match_reverb_measures.h"

namespace quillo::analysis {

// What the impulse cost compares a render with; everything borrowed.
struct ImpulseContext {
    double sampleRate = 48000;
    double durationSeconds = 0;    // the measured response after its peak
    double directEnergy = 0;       // around the measured peak
    std::span<const float> noiseBed;
    TailAnalysis measured;
};

// What the render distance compares a render with; everything borrowed.
struct RenderContext {
    EffectMatchParams base;                          // the settings so far, reverb on
    const std::vector<BandFrame>* referenceFrames = nullptr;
    std::span<const float> played;                   // at most 15 s
    double playedRate = 48000;
    std::span<const double> frameWeights;
};

struct ProfileContext {
    std::span<const float> played;
    double playedRate = 48000;
};

using ReverbCost = std::function<double(const EffectMatchParams&)>;

// Coordinate search over decay, mix, damping, high cut, low cut and pre-delay, in that
// order, each down then up, at most `steps` moves per direction; a move is kept only
// when it lowers the cost by more than 1e-6. Pass p scales the steps by scale × 0.55^p.
// `settings` ends at the best candidate; returns its cost.
double coordinateSearch(EffectMatchParams& settings, const ReverbCost& cost, int passes, double scale, int steps);

double reverbImpulseCost(const ImpulseContext& context, const EffectMatchParams& settings);
double fitReverbToImpulse(EffectMatchParams& settings, const ImpulseContext& context, int passes, double scale,
                          int steps);

double renderDistance(const RenderContext& context, const EffectMatchParams& settings);
double fitReverbToRecording(EffectMatchParams& settings, const RenderContext& context, int passes, double scale,
                            int steps);

// The whole played excerpt rendered with the delay off, as a decay profile.
DecayProfile profileOfRender(const ProfileContext& context, const EffectMatchParams& settings);

}  // namespace quillo::analysis
