/*
 * Fits the six reverb settings of an EffectMatchParams by coordinate search against a pluggable
 * cost. coordinateSearch walks each kRows entry down and then up with clamped steps, keeping a
 * move only when the cost drops. reverbImpulseCost scores a rendered impulse response against a
 * measured TailAnalysis. renderDistance scores the played excerpt, rendered with the context's
 * other settings, against reference band frames. fitReverbToImpulse and fitReverbToRecording bind
 * these costs to the search, and profileOfRender renders with the delay off for decay-profile
 * comparison.
 */
#include "effect_match_reverb.h"

#include <algorithm>
#include <cmath>

#include "effect_match_renderer.h"

namespace quillo::analysis {

namespace {
// One searchable field, chosen through a pointer to member, with the range every step is clamped
// to.
struct SearchRow {
    double EffectMatchParams::*field;
    double low, high;
    bool multiplicative;
    double step;  // factor (1 + step·d) or offset step·d
};

constexpr SearchRow kRows[] = {
    {&EffectMatchParams::reverbDecayMs, 200, 8000, true, 0.35},
    {&EffectMatchParams::reverbMixPercent, 1, 100, false, 8},
    {&EffectMatchParams::reverbDampingPercent, 0, 100, false, 20},
    {&EffectMatchParams::reverbHighCutHz, 1000, 20000, true, 0.5},
    {&EffectMatchParams::reverbLowCutHz, 20, 1000, true, 0.6},
    {&EffectMatchParams::reverbPreDelayMs, 0, 100, false, 8},
};

// Multiplicative rows divide on the way down, so a down step undoes an up step exactly before
// clamping. For example, decay 1800 with step 0.35 and d = 1 goes up to 2430 or down to 1333.3.
double stepped(const SearchRow& row, double value, double d, bool up)
{
    double next;
    if (row.multiplicative) next = up ? value * (1.0 + row.step * d) : value / (1.0 + row.step * d);
    else next = up ? value + row.step * d : value - row.step * d;
    return std::clamp(next, row.low, row.high);
}

// These weight the four TailAnalysis bands, with the outer two counting less. A penalty replaces
// the decay term when the measurement has a band decay but the render does not.
constexpr double kBandWeight[4] = {0.6, 1, 1, 0.6};
constexpr double kBandPenalty[4] = {15, 25, 25, 15};
}  // namespace

double coordinateSearch(EffectMatchParams& settings, const ReverbCost& cost, int passes, double scale, int steps)
{
    // The search starts from the cost of the incoming settings, so the returned cost never exceeds
    // it.
    double best = cost(settings);
    for (int p = 0; p < passes; ++p) {
        // Step sizes shrink each pass. With scale 1 they run 1, 0.55, 0.3025, and so on.
        const double d = scale * std::pow(0.55, p);
        for (const SearchRow& row : kRows)
            for (bool up : {false, true})
                for (int s = 0; s < steps; ++s) {
                    const double previous = settings.*row.field;
                    settings.*row.field = stepped(row, previous, d, up);
                    const double c = cost(settings);
                    // An improving move is kept and the same direction is tried again. The first
                    // move that fails is undone and ends that direction.
                    if (c < best - 1e-6) {
                        best = c;
                        continue;
                    }
                    settings.*row.field = previous;
                    break;
                }
    }
    return best;
}

double reverbImpulseCost(const ImpulseContext& context, const EffectMatchParams& settings)
{
    const double sr = context.sampleRate;
    std::vector<float> y = renderEffectsImpulse(settings, sr, context.durationSeconds);
    // Energy of the render's first 5 ms, which is 240 samples at 48000 Hz. It sets the gain g that
    // gives the render the measured direct energy; a silent start leaves g at 1.
    const size_t direct = std::min(y.size(), static_cast<size_t>(0.005 * sr));
    double e = 0.0;
    for (size_t i = 0; i < direct; ++i) e += static_cast<double>(y[i]) * y[i];
    const double g = e > 0 ? std::sqrt(context.directEnergy / e) : 1.0;
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = static_cast<float>(g * y[i] + (i < context.noiseBed.size() ? context.noiseBed[i] : 0.0f));
    const TailAnalysis r = analyzeTailEnvelope(y, 0, y.size(), sr);
    // An unanalysable render costs 1e9, so the search never keeps it.
    if (!r.valid) return 1e9;
    const TailAnalysis& m = context.measured;
    double cost = 0.0;
    for (size_t b = 0; b < 4; ++b) {
        if (!m.bandValid[b]) continue;
        double decay = kBandPenalty[b];
        if (r.bandValid[b] && r.decayMs[b] > 0) {
            // Decay is compared as a log ratio in units of 0.08. For example, measured 2000 ms
            // against rendered 1846 ms gives log 1.0834 ≈ 0.08, so 1 unit before weighting.
            const double ratio = std::log(m.decayMs[b] / r.decayMs[b]) / 0.08;
            decay = kBandWeight[b] * ratio * ratio;
        }
        const double wet = (m.wetDb[b] - r.wetDb[b]) / 1.5;
        cost += decay + kBandWeight[b] * wet * wet;
    }
    // The peak offset is counted in 8 ms units. An 8 ms difference adds 0.3.
    const double peak = 0.125 * (m.peakMs - r.peakMs);
    return cost + 0.3 * peak * peak;
}

double fitReverbToImpulse(EffectMatchParams& settings, const ImpulseContext& context, int passes, double scale,
                          int steps)
{
    return coordinateSearch(
        settings, [&](const EffectMatchParams& s) { return reverbImpulseCost(context, s); }, passes, scale, steps);
}

double renderDistance(const RenderContext& context, const EffectMatchParams& settings)
{
    // Only the six searched reverb fields come from the candidate; delay, chorus and switches stay
    // as in base.
    EffectMatchParams p = context.base;
    p.reverbDecayMs = settings.reverbDecayMs;
    p.reverbPreDelayMs = settings.reverbPreDelayMs;
    p.reverbMixPercent = settings.reverbMixPercent;
    p.reverbDampingPercent = settings.reverbDampingPercent;
    p.reverbHighCutHz = settings.reverbHighCutHz;
    p.reverbLowCutHz = settings.reverbLowCutHz;
    const std::vector<float> render = renderThroughEffects(context.played, context.playedRate, p);
    return bandSpectrumDistance(*context.referenceFrames, bandSpectrumFrames(render, context.playedRate),
                                context.frameWeights);
}

double fitReverbToRecording(EffectMatchParams& settings, const RenderContext& context, int passes, double scale,
                            int steps)
{
    return coordinateSearch(
        settings, [&](const EffectMatchParams& s) { return renderDistance(context, s); }, passes, scale, steps);
}

DecayProfile profileOfRender(const ProfileContext& context, const EffectMatchParams& settings)
{
    EffectMatchParams p = settings;
    p.delayOn = false;  // the reference had its echoes divided out
    return decayProfile(renderThroughEffects(context.played, context.playedRate, p), context.playedRate);
}

}  // namespace quillo::analysis
