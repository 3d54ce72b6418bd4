// The whole unpaired analysis, through the exported function, over populations of pairs
// made here and on nothing of the engine's (take_population.h: string models, playing,
// rooms, echoes and choruses written for these tests). The reference is always another
// take than the played one, of the same playing. The tests draw fixed seeds and keep
// every pair they draw: 24 dry references must show no effect but in one at most, 12
// small rooms must be found but in one at most. The analysis's thresholds were set on a
// development population of other seeds, read with the measuring tool at the end of
// this file (heavy: release only).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "analysis/effect_match.h"
#include "analysis/effect_match_chorus.h"
#include "analysis/effect_match_delay.h"
#include "analysis/effect_match_spectra.h"
#include "analysis/effect_match_reverb_measures.h"
#include "quillo_engine.h"
#include "unpaired_analysis.h"
#include "take_population.h"

using namespace quillo::analysis;
namespace pop = quillo::test::population;

namespace {

struct Pair {
    std::string name;
    pop::Playing playing, playedPlaying;
    bool hasRoom = false;
    pop::Room room;
    bool hasEcho = false, hasChorus = false;
    pop::Echo echo;
    pop::Chorus chorus;
    uint32_t referenceSeed = 1, playedSeed = 2;
};

Pair dryPair(uint32_t variant, uint32_t seed)
{
    Pair p;
    p.playing = pop::drawPlaying(variant, seed);
    p.referenceSeed = 2 * seed + 1;
    p.playedSeed = 2 * seed + 2;
    p.playedPlaying = pop::playedLikewise(p.playing, seed);
    p.name = "dry " + std::to_string(seed) + " " + pop::describe(p.playing);
    return p;
}

// Plucked and strummed in turn, the ends of the notes in turn for both, the two kinds
// of room in turn for each; RT60 0.4–2.5 s, mix 15–40 %.
Pair roomPair(uint32_t variant, uint32_t seed)
{
    Pair p;
    p.playing = pop::drawPlaying(variant, seed, variant % 2 == 0);
    p.hasRoom = true;
    p.room = pop::drawRoom(variant / 2 + variant / 8, seed, 0.4, 2.5, 15, 40);
    p.referenceSeed = 2 * seed + 1;
    p.playedSeed = 2 * seed + 2;
    p.playedPlaying = pop::playedLikewise(p.playing, seed);
    p.name = "room " + std::to_string(seed) + " " + pop::describe(p.room) + " " + pop::describe(p.playing);
    return p;
}

// ---- The populations the tests draw -------------------------------------------------

// Shorter than a whole song, long enough for every stage (the analysis needs 8 s, the
// chorus search an 8 s window): the two populations cost a few minutes of CPU.
constexpr double kTakeSeconds = 15;
// The test's own seeds, apart from the development population's (1000+, 3000+, 5000+,
// 7000+), each pair drawn once and kept whatever it gives.
constexpr uint32_t kDryPairs = 24, kFirstDrySeed = 1;
constexpr uint32_t kRoomPairs = 12, kFirstRoomSeed = 101;
constexpr unsigned kMostThreads = 4;  // the ctest entries say PROCESSORS 4

using Outcome = quillo::test::UnpairedOutcome;

Outcome analyzeUnpaired(const std::vector<float>& reference, const std::vector<float>& played)
{
    return quillo::test::analyzeUnpaired(reference, played, pop::kRate);
}

std::vector<float> referenceOf(const Pair& pair, double seconds);

// Every pair analysed, on up to four threads (the analysis keeps nothing between calls).
std::vector<Outcome> analyzeAll(const std::vector<Pair>& pairs)
{
    std::vector<Outcome> outcomes(pairs.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < pairs.size(); i = next++) {
            const std::vector<float> reference = referenceOf(pairs[i], kTakeSeconds);
            const std::vector<float> played = pop::take(pairs[i].playedPlaying, kTakeSeconds, pairs[i].playedSeed);
            outcomes[i] = analyzeUnpaired(reference, played);
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    return outcomes;
}

void report(const Pair& pair, const Outcome& o)
{
    const EffectMatchParams& p = o.params;
    std::printf("| %s | ok %d | delay %d | chorus %d | reverb %d %.0f ms mix %.1f | %.1f s |\n", pair.name.c_str(), o.ok,
                p.delayOn, p.chorusOn, p.reverbOn, p.reverbDecayMs, p.reverbMixPercent, o.metrics[13] / 1000.0);
}

// Dry references of varied playing (the four string models, lines, notes on six strings
// and strummed chords, their notes faded, cut, damped or ringing, registers, tempos and
// noise floors drawn), each against another take of the same playing: at most one of
// the 24 shows any effect.
TEST(TakePopulation, DryReferencesOfVariedPlayingShowNoEffect)
{
    std::vector<Pair> pairs;
    for (uint32_t v = 0; v < kDryPairs; ++v) pairs.push_back(dryPair(v, kFirstDrySeed + v));
    const std::vector<Outcome> outcomes = analyzeAll(pairs);
    int withEffect = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        report(pairs[i], outcomes[i]);
        EXPECT_EQ(outcomes[i].ok, 1) << pairs[i].name << ": " << outcomes[i].message;
        const EffectMatchParams& p = outcomes[i].params;
        if (p.delayOn || p.chorusOn || p.reverbOn) ++withEffect;
    }
    std::printf("dry pairs with an effect found: %d of %zu\n", withEffect, pairs.size());
    EXPECT_LE(withEffect, 1);
}

// Small rooms (RT60 0.4–2.5 s, mix 15–40 %, as noise responses and as feedback
// networks) over plucked and strummed takes: at least 11 of the 12 are found as a
// reverb, with neither a delay nor a chorus beside it.
TEST(TakePopulation, SmallRoomsAreFound)
{
    std::vector<Pair> pairs;
    for (uint32_t v = 0; v < kRoomPairs; ++v) pairs.push_back(roomPair(v, kFirstRoomSeed + v));
    const std::vector<Outcome> outcomes = analyzeAll(pairs);
    int found = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        report(pairs[i], outcomes[i]);
        EXPECT_EQ(outcomes[i].ok, 1) << pairs[i].name << ": " << outcomes[i].message;
        const EffectMatchParams& p = outcomes[i].params;
        if (p.reverbOn && !p.delayOn && !p.chorusOn) ++found;
    }
    std::printf("rooms found: %d of %zu\n", found, pairs.size());
    EXPECT_GE(found, 11);
}

// ---- The development population -----------------------------------------------------

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

double envDouble(const char* name, double fallback)
{
    const char* v = std::getenv(name);
    return v ? std::atof(v) : fallback;
}

Pair echoPair(uint32_t variant, uint32_t seed, bool faint)
{
    Pair p = dryPair(variant, seed);
    p.echo = pop::drawEcho(seed, faint);
    p.hasEcho = true;
    p.name = "echo " + std::to_string(seed) + " " + pop::describe(p.echo) + " " + pop::describe(p.playing);
    return p;
}

Pair chorusPair(uint32_t variant, uint32_t seed)
{
    Pair p = dryPair(variant, seed);
    p.chorus = pop::drawChorus(variant, seed);
    p.hasChorus = true;
    p.name = "chorus " + std::to_string(seed) + " " + pop::describe(p.chorus) + " " + pop::describe(p.playing);
    return p;
}

std::vector<float> referenceOf(const Pair& pair, double seconds)
{
    std::vector<float> x = pop::take(pair.playing, seconds, pair.referenceSeed, pair.hasRoom ? &pair.room : nullptr);
    if (pair.hasEcho) x = pop::withEcho(x, pair.echo);
    if (pair.hasChorus) x = pop::withChorus(x, pair.chorus);
    return x;
}

std::string delayStage(const std::vector<float>& reference, const std::vector<float>& played)
{
    const double sr = pop::kRate;
    const int32_t length = reference.size() < 786432 ? 131072 : 262144;
    const EffectSpectra spectra = averageLogSpectrum(reference, sr, length);
    const DelayDetection d = detectDelay(spectra, 60.0);
    char text[300];
    if (!d.detected || d.bands.empty() || d.taps <= 0) {
        std::snprintf(text, sizeof text, " | delay none z=%.1f", d.strength);
        return text;
    }
    const DelayFit fit = fitDelay(d, sr, length, EffectMatchParams{}.delayFeedbackLowCutHz);
    const double gain = fit.baselineCost > 0 ? 1.0 - fit.bestCost / fit.baselineCost : 0.0;
    const double timeMs = d.lag * 1000.0 / sr;
    const double own = cepstralStrengthNear(averageLogSpectrum(played, sr, length), timeMs, 0.5);
    std::snprintf(text, sizeof text, " | delay T=%.2f z=%.1f mix=%.1f fb=%.1f gain=%.2f own=%.1f", timeMs, d.strength,
                  fit.mixPercent, fit.feedbackPercent, gain, own);
    return text;
}

// The swing the unpaired chorus search reads in the reference alone, and how high its
// path stands over most of the track.
std::string swingStage(const std::vector<float>& reference)
{
    LagTrack t = trackCepstralLag(reference, pop::kRate);
    removeHeldLines(t);
    const LagModulationFit fit = fitSwingInReference(t);
    if (fit.score < -1e8) return " | swing none";
    char text[200];
    std::snprintf(text, sizeof text, " | swing c=%.2f a=%.2f r=%.3f score=%.3f bulk=%.3f", fit.centreMs, fit.depthMs,
                  fit.rateHz, fit.score, pathBulk(t, fit.centreMs, fit.depthMs, fit.rateHz));
    return text;
}

// The measuring tool: what each pair of a development population shows, one line a
// pair (seeds apart from the tests'; run by hand with --gtest_also_run_disabled_tests).
//   QUILLO_POP_KIND    dry | room | echo | faintecho | chorus
//   QUILLO_POP_FIRST, QUILLO_POP_COUNT   which variants (0, 8)
//   QUILLO_POP_SECONDS the takes' length (20)
//   QUILLO_POP_STAGE   any of features (the onsets' fall-back share of both takes),
//                      delay (the unpaired delay stage's detection and fit), swing (the
//                      reference's swing and its path's bulk), chorus (the unpaired
//                      chorus estimate), full (the whole analysis); comma-separated
// With QUILLO_EM_DEBUG set the analysis's own lines go to standard error, each pair's
// after a "=== variant name" line.
TEST(TakePopulation, DISABLED_DumpFeatures)
{
    const std::string kind = std::getenv("QUILLO_POP_KIND") ? std::getenv("QUILLO_POP_KIND") : "dry";
    const std::string stages = std::getenv("QUILLO_POP_STAGE") ? std::getenv("QUILLO_POP_STAGE") : "features";
    const int first = envInt("QUILLO_POP_FIRST", 0), count = envInt("QUILLO_POP_COUNT", 8);
    const double seconds = envDouble("QUILLO_POP_SECONDS", 20);
    for (int i = first; i < first + count; ++i) {
        const auto v = static_cast<uint32_t>(i);
        const Pair pair = kind == "room"        ? roomPair(v, 3000 + v)
                          : kind == "echo"      ? echoPair(v, 5000 + v, false)
                          : kind == "faintecho" ? echoPair(v, 5000 + v, true)
                          : kind == "chorus"    ? chorusPair(v, 7000 + v)
                                                : dryPair(v, 1000 + v);
        const std::vector<float> reference = referenceOf(pair, seconds);
        const std::vector<float> played = pop::take(pair.playedPlaying, seconds, pair.playedSeed);
        std::fprintf(stderr, "=== %d %s\n", i, pair.name.c_str());
        std::string line;
        char text[300];
        if (stages.find("features") != std::string::npos) {
            const OnsetFallBack fr = onsetFallBack(reference, pop::kRate), fp = onsetFallBack(played, pop::kRate);
            std::snprintf(text, sizeof text, " | fallback %.4f %.4f points %zu %zu", fr.share, fp.share, fr.points, fp.points);
            line += text;
        }
        if (stages.find("delay") != std::string::npos) line += delayStage(reference, played);
        if (stages.find("chorus") != std::string::npos) {
            EffectMatchParams working;
            EffectMatchResult result;
            const ChorusContext context{working, played, pop::kRate, false, reference, pop::kRate, AnalysisClock::now(), result};
            const bool found = estimateChorus(context);
            std::snprintf(text, sizeof text, " | chorus %d %.3f Hz %.0f %% mix %.0f", found, working.chorusRateHz,
                          working.chorusDepthPercent, working.chorusMixPercent);
            line += text;
        }
        if (stages.find("swing") != std::string::npos) line += swingStage(reference);
        if (stages.find("full") != std::string::npos) {
            const EffectMatchResult r = analyzeEffects(reference.data(), reference.size(), played.data(), played.size(),
                                                       EffectMatchOptions{});
            std::snprintf(text, sizeof text, " | rev %d %.0f ms %.0f %% chorus %d delay %d d0 %.1f best %.1f",
                          r.suggested.reverbOn, r.suggested.reverbDecayMs, r.suggested.reverbMixPercent,
                          r.suggested.chorusOn, r.suggested.delayOn, r.metric(10), r.metric(11));
            line += text;
        }
        std::printf("%3d %s |%s|%s\n", i, pair.name.c_str(), pop::describe(pair.playedPlaying).c_str(), line.c_str());
        std::fflush(stdout);
    }
}

}  // namespace
