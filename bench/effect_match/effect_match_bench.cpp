// Effect-match stages on a 30 s pair at 48 kHz, one core.
#include <benchmark/benchmark.h>

#include "analysis/effect_match.h"
#include "analysis/effect_match_chorus.h"
#include "analysis/effect_match_delay.h"
#include "analysis/effect_match_renderer.h"
#include "analysis/effect_match_reverb.h"
#include "guitar_kit.h"
#include "signal_kit.h"
#include "take_population.h"

using namespace quillo::analysis;
using namespace quillo::test;

namespace {

constexpr double kRate = 48000;

struct Pair {
    std::vector<float> played, reference;
};

// A 30 s take and the same take through a 375 ms delay.
const Pair& delayPair()
{
    static const Pair pair = [] {
        Pair p;
        p.played = pluckPhrase(30, kRate, 2, PhraseStyle::kBusy);
        EffectMatchParams delay;
        delay.delayOn = true;
        delay.delayTimeMs = 375;
        p.reference = renderThroughEffects(p.played, kRate, delay);
        return p;
    }();
    return pair;
}

void BM_EffectMatch_FrontEndUnpaired30s(benchmark::State& state)
{
    const Pair& pair = delayPair();
    for (auto _ : state) benchmark::DoNotOptimize(averageLogSpectrum(pair.reference, kRate, 262144));
}
BENCHMARK(BM_EffectMatch_FrontEndUnpaired30s)->Unit(benchmark::kMillisecond);

void BM_EffectMatch_FrontEndPaired30s(benchmark::State& state)
{
    const Pair& pair = delayPair();
    for (auto _ : state)
        benchmark::DoNotOptimize(transferSpectrum(pair.reference, pair.played, pair.played.size(), kRate, 524288));
}
BENCHMARK(BM_EffectMatch_FrontEndPaired30s)->Unit(benchmark::kMillisecond);

void BM_EffectMatch_DelayStage30s(benchmark::State& state)
{
    const EffectSpectra spectra = averageLogSpectrum(delayPair().reference, kRate, 262144);
    for (auto _ : state) {
        const DelayDetection detection = detectDelay(spectra, 60);
        benchmark::DoNotOptimize(fitDelay(detection, kRate, 262144, 60));
    }
}
BENCHMARK(BM_EffectMatch_DelayStage30s)->Unit(benchmark::kMillisecond);

void BM_EffectMatch_RenderAllEffects15s(benchmark::State& state)
{
    const std::vector<float> x(delayPair().played.begin(), delayPair().played.begin() + 15 * 48000);
    EffectMatchParams all;
    all.delayOn = all.chorusOn = all.reverbOn = true;
    for (auto _ : state) benchmark::DoNotOptimize(renderThroughEffects(x, kRate, all));
}
BENCHMARK(BM_EffectMatch_RenderAllEffects15s)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

EffectMatchParams reverb2500()
{
    EffectMatchParams p;
    p.reverbOn = true;
    p.reverbDecayMs = 2500;
    p.reverbPreDelayMs = 0;
    return p;
}

// The measured path's impulse fit on a response as long as a 30 s pair gives (L/2 at L = 524288).
void BM_EffectMatch_ReverbImpulseFit(benchmark::State& state)
{
    const std::vector<float> measured = renderEffectsImpulse(reverb2500(), kRate, 262144 / kRate);
    ImpulseContext context;
    context.sampleRate = kRate;
    context.durationSeconds = static_cast<double>(measured.size()) / kRate;
    for (size_t i = 0; i < 240; ++i) context.directEnergy += measured[i] * measured[i];
    context.measured = analyzeTailEnvelope(measured, 0, measured.size(), kRate);
    for (auto _ : state) {
        EffectMatchParams guess = reverb2500();
        guess.reverbDecayMs = 1200;
        guess.reverbMixPercent = 15;
        benchmark::DoNotOptimize(fitReverbToImpulse(guess, context, 2, 1.0, 3));
    }
}
BENCHMARK(BM_EffectMatch_ReverbImpulseFit)->Unit(benchmark::kMillisecond);

// The measured path's fit against the recording: 15 s of the played take, 3 passes.
void BM_EffectMatch_ReverbRecordingFit15s(benchmark::State& state)
{
    const std::span<const float> played(delayPair().played.data(), 15 * 48000);
    const std::vector<float> reference = renderThroughEffects(played, kRate, reverb2500());
    const std::vector<BandFrame> referenceFrames = bandSpectrumFrames(reference, kRate);
    const std::vector<double> weights = tailEmphasisWeights(bandSpectrumFrames(played, kRate));
    RenderContext context{reverb2500(), &referenceFrames, played, kRate, weights};
    for (auto _ : state) {
        EffectMatchParams guess = reverb2500();
        guess.reverbDecayMs = 1600;
        benchmark::DoNotOptimize(fitReverbToRecording(guess, context, 3, 0.6, 3));
    }
}
BENCHMARK(BM_EffectMatch_ReverbRecordingFit15s)->Unit(benchmark::kMillisecond);

// One candidate of the unpaired search (at most 40 per analysis): a 30 s render and its profile.
void BM_EffectMatch_ReverbProfileCandidate30s(benchmark::State& state)
{
    const ProfileContext context{delayPair().played, kRate};
    for (auto _ : state) benchmark::DoNotOptimize(profileOfRender(context, reverb2500()));
}
BENCHMARK(BM_EffectMatch_ReverbProfileCandidate30s)->Unit(benchmark::kMillisecond);

// The unpaired reverb decision's reading of both 30 s takes' onsets.
void BM_EffectMatch_OnsetFallBack30s(benchmark::State& state)
{
    const Pair& pair = delayPair();
    for (auto _ : state)
        for (const std::vector<float>* take : {&pair.played, &pair.reference})
            benchmark::DoNotOptimize(onsetFallBack(*take, kRate));
}
BENCHMARK(BM_EffectMatch_OnsetFallBack30s)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One unpaired chorus estimate: a 30 s reference with a chorus, a 30 s played take.
void BM_EffectMatch_ChorusStage30s(benchmark::State& state)
{
    const auto dark = [](uint32_t seed) { return darkNoise(30, kRate, seed); };
    const std::vector<float> played = dark(1);
    EffectMatchParams effect;
    effect.chorusOn = true;
    effect.chorusStereoWidthPercent = 0;
    const std::vector<float> reference = renderThroughEffects(dark(2), kRate, effect);
    for (auto _ : state) {
        EffectMatchParams working;
        working.chorusStereoWidthPercent = 0;
        EffectMatchResult result;
        ChorusContext context{working, played, kRate, false, reference, kRate, AnalysisClock::now(), result};
        benchmark::DoNotOptimize(estimateChorus(context));
    }
}
BENCHMARK(BM_EffectMatch_ChorusStage30s)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The whole analysis of a 30 s paired take with a delay and a reverb on the reference.
void BM_EffectMatch_AnalyzePaired30s(benchmark::State& state)
{
    const std::vector<float>& played = delayPair().played;
    EffectMatchParams effect;
    effect.delayOn = true;
    effect.delayTimeMs = 375;
    effect.reverbOn = true;
    const std::vector<float> reference = renderThroughEffects(played, kRate, effect);
    EffectMatchOptions options;
    options.live = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(analyzeEffects(reference.data(), reference.size(), played.data(), played.size(), options));
}
BENCHMARK(BM_EffectMatch_AnalyzePaired30s)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same unpaired: the reference is another take.
void BM_EffectMatch_AnalyzeUnpaired30s(benchmark::State& state)
{
    const std::vector<float> other = pluckPhrase(30, kRate, 1, PhraseStyle::kBusy);
    EffectMatchParams effect;
    effect.delayOn = true;
    effect.delayTimeMs = 375;
    const std::vector<float> reference = renderThroughEffects(other, kRate, effect);
    const std::vector<float>& played = delayPair().played;
    const EffectMatchOptions options;
    for (auto _ : state)
        benchmark::DoNotOptimize(analyzeEffects(reference.data(), reference.size(), played.data(), played.size(), options));
}
BENCHMARK(BM_EffectMatch_AnalyzeUnpaired30s)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

namespace {

// A 30 s guitar take played, another take through `effect` as the reference.
struct GuitarPair {
    std::vector<float> played, reference;
};
GuitarPair unpairedGuitarPair(const EffectMatchParams& effect)
{
    GuitarTake take;
    GuitarPair pair;
    pair.played = guitarTake(take);
    take.seed = 2;
    pair.reference = renderThroughEffects(guitarTake(take), kRate, effect);
    return pair;
}

EffectMatchResult analyzeUnpaired(const GuitarPair& pair)
{
    return analyzeEffects(pair.reference.data(), pair.reference.size(), pair.played.data(), pair.played.size(),
                          EffectMatchOptions{});
}

// The whole unpaired analysis of a 30 s guitar reference with the rig's default chorus
// (width 70): the chorus search runs in full, the reverb path on plucked notes.
void BM_EffectMatch_AnalyzeUnpairedGuitarChorus30s(benchmark::State& state)
{
    EffectMatchParams effect;
    effect.chorusOn = true;
    const GuitarPair pair = unpairedGuitarPair(effect);
    for (auto _ : state) benchmark::DoNotOptimize(analyzeUnpaired(pair));
}
BENCHMARK(BM_EffectMatch_AnalyzeUnpairedGuitarChorus30s)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same with the rig's reverb on the reference instead: the chorus is estimated again
// once the reverb is found.
void BM_EffectMatch_AnalyzeUnpairedGuitarReverb30s(benchmark::State& state)
{
    EffectMatchParams effect;
    effect.reverbOn = true;
    const GuitarPair pair = unpairedGuitarPair(effect);
    for (auto _ : state) state.counters["reverbOn"] = analyzeUnpaired(pair).suggested.reverbOn ? 1 : 0;
}
BENCHMARK(BM_EffectMatch_AnalyzeUnpairedGuitarReverb30s)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

namespace {

// The whole unpaired analysis of a 30 s pair of the population the unpaired decisions
// were set on (tests/effect_match/take_population.h): strummed ringing strings through a
// faint long room (RT60 2.1 s at 16 %), whose decay profiles found no room at 20 s, so
// the mix is also read from the onsets (four renders more than any other path).
void BM_EffectMatch_AnalyzeUnpairedPopulationRoom30s(benchmark::State& state)
{
    namespace pop = quillo::test::population;
    const pop::Playing playing = pop::drawPlaying(23, 3023, false);
    const pop::Room room = pop::drawRoom(23 / 2 + 23 / 8, 3023, 0.4, 2.5, 15, 40);
    const std::vector<float> reference = pop::take(playing, 30, 2 * 3023 + 1, &room);
    const std::vector<float> played = pop::take(pop::playedLikewise(playing, 3023), 30, 2 * 3023 + 2);
    for (auto _ : state) {
        const EffectMatchResult r =
            analyzeEffects(reference.data(), reference.size(), played.data(), played.size(), EffectMatchOptions{});
        state.counters["reverbOn"] = r.suggested.reverbOn ? 1 : 0;
        state.counters["decayMs"] = r.suggested.reverbDecayMs;
    }
}
BENCHMARK(BM_EffectMatch_AnalyzeUnpairedPopulationRoom30s)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same playing, dry: the reverb search is not run once the onsets show no room.
void BM_EffectMatch_AnalyzeUnpairedPopulationDry30s(benchmark::State& state)
{
    namespace pop = quillo::test::population;
    const pop::Playing playing = pop::drawPlaying(23, 3023, false);
    const std::vector<float> reference = pop::take(playing, 30, 2 * 3023 + 1);
    const std::vector<float> played = pop::take(pop::playedLikewise(playing, 3023), 30, 2 * 3023 + 2);
    for (auto _ : state) {
        const EffectMatchResult r =
            analyzeEffects(reference.data(), reference.size(), played.data(), played.size(), EffectMatchOptions{});
        state.counters["anyEffect"] = r.suggested.reverbOn || r.suggested.chorusOn || r.suggested.delayOn ? 1 : 0;
    }
}
BENCHMARK(BM_EffectMatch_AnalyzeUnpairedPopulationDry30s)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
