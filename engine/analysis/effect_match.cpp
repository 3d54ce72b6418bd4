#include "effect_match.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "effect_match_chorus.h"
#include "effect_match_delay.h"
#include "effect_match_reverb_paths.h"
#include "effect_match_spectra.h"

namespace quillo::analysis {

namespace {
constexpr char kTooShort[] = "Áudio curto demais: grave pelo menos 10 segundos tocando.";
constexpr char kQuietReference[] = "A referência quase não tem som (ou está muito baixa).";
constexpr char kQuietPlayed[] = "O som da QUILLO quase não tem som: toque mais tempo.";
constexpr char kNothingFound[] = "Não achei delay, chorus nem reverb claros na referência.";
constexpr char kRateTooLow[] = "Taxa de amostragem baixa demais para a análise: use pelo menos 8000 Hz.";
// Below this the effects' bands and filters pass Nyquist and the measures come out
// as NaN; no recording worth matching is made at such a rate.
constexpr double kLowestRate = 8000.0;

// trunc(rate × seconds); a negative or NaN rate gives a length no recording reaches.
bool longEnough(size_t count, double rate, double seconds)
{
    if (!(rate >= 0) || !std::isfinite(rate)) return false;
    return static_cast<double>(count) >= std::trunc(rate * seconds);
}

size_t samples(double v) { return v > 0 ? static_cast<size_t>(v) : 0; }

// The first `keep` samples, a non-finite sample heard as silence (as in tone matching):
// one bad sample must not turn every spectrum into NaN.
std::vector<float> cleanCopy(const float* x, size_t count, size_t keep)
{
    std::vector<float> out(x, x + std::min(count, keep));
    for (float& v : out)
        if (!std::isfinite(v)) v = 0.0f;
    return out;
}

// The RMS of no samples is 0, so a take cut to nothing is reported as silent.
double rms(const std::vector<float>& x)
{
    if (x.empty()) return 0.0;
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

int32_t frameLength(size_t n, bool paired)
{
    if (!paired) return n < 786432 ? 131072 : 262144;
    return n < 655360 ? 131072 : (n < 1310720 ? 262144 : 524288);
}

void readTempo(double timeMs, EffectMatchResult& result)
{
    struct NoteValue { int code; double factor; };
    static constexpr NoteValue kNotes[] = {{2, 0.75}, {1, 1.0}, {3, 0.5}, {4, 2.0 / 3.0}, {5, 1.5}, {6, 2.0}};
    result.setMetric(5, 0);
    result.setMetric(6, 0);
    for (const NoteValue& n : kNotes) {
        const double bpm = n.factor * 60000.0 / timeMs;
        // The time comes from a fractional lag: 1000.0001 ms is still a quarter at 60.
        if (bpm < 60 * (1 - 1e-6) || bpm > 160 * (1 + 1e-6)) continue;
        const double rounded = std::round(bpm);
        if (std::fabs(n.factor * 60000.0 / rounded - timeMs) / timeMs < 0.01) {
            result.setMetric(5, rounded);
            result.setMetric(6, n.code);
            return;
        }
    }
}

// Whether the played take shows a periodicity at `timeMs` about as plainly as the
// reference: then the lag is the music's (notes whose pitches share a subharmonic), not
// an echo of it. A played take through a delay already set there proves nothing.
bool playedShowsLag(std::span<const float> played, double playRate, int32_t length, double timeMs, double strength,
                    const EffectMatchParams& current)
{
    if (current.delayOn && std::fabs(current.delayTimeMs - timeMs) < 0.02 * timeMs) return false;
    const EffectSpectra spectra = averageLogSpectrum(played, playRate, length);
    const double own = cepstralStrengthNear(spectra, timeMs, 0.5);
    emDebugPrint("[em] delay %.2f ms na tomada tocada: z=%.1f (referência %.1f)\n", timeMs, own, strength);
    return own >= std::max(4.0, 0.35 * strength);
}

// Unpaired, the reference's own notes leave cepstral peaks of their own: the common
// periods of notes a fourth or a fifth apart (60.7 ms = five periods of the low E), and a
// room its discrete reflections. Over a development population of unpaired pairs made
// outside the engine (tests/effect_match/take_population_test.cpp) the strongest such
// peak that the fit accepted stood at z = 51.9 over 96 dry and 96 room analyses (takes
// of 15 and 20 s; 40.5 at 20 s), while pedal echoes (80–800 ms, feedback 0–50 %, mix
// 15–50 %, high cut 3–12 kHz; 48 pairs) stood at z = 98.9 and above in 15 s takes (122
// at 20 s). The bar lies 1.35 times over the one and 1.41 times under the other;
// fainter, darker echoes (mix 10–15 %, high cut 1.2–3 kHz) still pass in 22 of 24 at
// 15 s (z 50–342).
constexpr double kUnpairedEchoStrength = 70;

struct PlayedTake {
    std::span<const float> samples;  // empty when the takes are paired
    double rate;
    const EffectMatchParams& current;
};

void delayStage(const EffectSpectra& spectra, double refRate, const PlayedTake& played, EffectMatchParams& working,
                EffectMatchResult& result, AnalysisClock::time_point start)
{
    const DelayDetection detection = detectDelay(spectra, 60.0);
    if (!detection.detected || detection.bands.empty() || detection.taps <= 0) return;
    const int32_t length = spectra.frameLength;
    const DelayFit fit = fitDelay(detection, refRate, length, working.delayFeedbackLowCutHz);
    const double gain = fit.baselineCost > 0 ? 1.0 - fit.bestCost / fit.baselineCost : 0.0;
    emDebugPrint("[em] delay T=%.2f ms z=%.1f taps=%d mix=%.1f fb=%.1f hc=%.0f ganho=%.2f (%lld ms)\n",
                 detection.lag * 1000.0 / refRate, detection.strength, detection.taps, fit.mixPercent,
                 fit.feedbackPercent, fit.highCutHz, gain, elapsedMs(start));
    if (emDebugEnabled()) {
        DelayModel model(detection, refRate, length, working.delayFeedbackLowCutHz);
        const auto predicted = model.evaluate(fit.mixPercent, fit.feedbackPercent, fit.highCutHz);
        for (size_t b = 0; b < detection.bands.size(); ++b) {
            emDebugPrint("[em]   faixa %zu peso %.2f:", b, detection.bands[b].bandWeight);
            for (int m = 0; m < detection.taps; ++m)
                emDebugPrint(" %.4f/%.4f(+-%.4f)", detection.measured[b][static_cast<size_t>(m)],
                             predicted[b][static_cast<size_t>(m)], std::sqrt(detection.noise[b][static_cast<size_t>(m)]));
            emDebugPrint("\n");
        }
    }
    const double timeMs = std::clamp(detection.lag * 1000.0 / refRate, 1.0, 2000.0);
    const bool unpaired = !played.samples.empty();
    if (fit.mixPercent >= 4 && gain > 0.3 && (!unpaired || detection.strength >= kUnpairedEchoStrength) &&
        (!unpaired ||
         !playedShowsLag(played.samples, played.rate, length, timeMs, detection.strength, played.current))) {
        working.delayOn = true;
        working.delayTimeMs = timeMs;
        working.delayMixPercent = fit.mixPercent;
        working.delayFeedbackPercent = fit.feedbackPercent;
        working.delayFeedbackHighCutHz = fit.highCutHz;
        result.setMetric(3, timeMs);
        result.setMetric(0, 0.5 * std::clamp((detection.strength - 10.0) / 20.0, 0.0, 1.0) + 0.5 * std::clamp(gain, 0.0, 1.0));
        readTempo(timeMs, result);
    }
    if (detection.secondLag > 0) result.setMetric(4, detection.secondLag * 1000.0 / refRate);
}
}  // namespace

EffectMatchResult analyzeEffects(const float* reference, size_t referenceCount, const float* played,
                                 size_t playedCount, const EffectMatchOptions& options)
{
    EffectMatchResult result;
    result.suggested = options.current;
    const double refRate = options.referenceRate, playRate = options.playedRate;
    if (reference == nullptr || played == nullptr || !longEnough(referenceCount, refRate, 8) ||
        !longEnough(playedCount, playRate, 8)) {
        result.message = kTooShort;
        return result;
    }
    const auto start = AnalysisClock::now();
    const bool paired = options.live && refRate == playRate;

    std::vector<float> ref = cleanCopy(reference, referenceCount, samples(refRate * 90));
    std::vector<float> play = cleanCopy(played, playedCount, samples(playRate * 90));
    if (paired) {
        const size_t common = std::min(ref.size(), play.size());
        ref.resize(common);
        play.resize(common);
    }
    if (rms(ref) < 0.00001) {
        result.message = kQuietReference;
        return result;
    }
    if (rms(play) < 0.00001) {
        result.message = kQuietPlayed;
        return result;
    }
    if (refRate < kLowestRate || playRate < kLowestRate) {
        result.message = kRateTooLow;
        return result;
    }

    EffectMatchParams working = options.current;
    working.delayOn = working.chorusOn = working.reverbOn = false;
    working.delayLevelDb = working.chorusLevelDb = working.reverbLevelDb = 0;

    const size_t n = ref.size();
    const int32_t length = frameLength(n, paired);
    std::vector<float> refExcerpt, playExcerpt;
    if (paired) {
        const size_t at = findLoudestWindow(play, playRate, 25);
        refExcerpt = excerptAt(ref, at, refRate, 25);
        playExcerpt = excerptAt(play, at, playRate, 25);
    } else {
        refExcerpt = loudestExcerpt(ref, refRate, 40);
        playExcerpt = loudestExcerpt(play, playRate, 30);
    }

    const EffectSpectra spectra = paired ? transferSpectrum(ref, play, n, refRate, length)
                                         : averageLogSpectrum(ref, refRate, length);
    emDebugPrint("[em] L=%d quadros=%d espectro %lld ms\n", length, spectra.frameCount, elapsedMs(start));

    const PlayedTake playedTake{paired ? std::span<const float>() : std::span<const float>(play), playRate, options.current};
    delayStage(spectra, refRate, playedTake, working, result, start);

    ReferenceSwing referenceSwing;
    const ChorusContext chorus{working, playExcerpt, playRate, paired, refExcerpt, refRate, start, result, &referenceSwing};
    const bool chorusFound = estimateChorus(chorus);

    const ReverbPathContext late{refRate, playRate, refExcerpt, playExcerpt, &spectra, working, result, start};
    if (paired) measuredReverbPath(late);
    else fileReverbPath(late);

    if (!chorusFound && working.reverbOn) estimateChorus(chorus);
    if (paired) finalRefinement(late);

    emDebugPrint("[em] fim (%lld ms)\n", elapsedMs(start));
    result.suggested = working;
    result.ok = true;
    if (!working.delayOn && !working.chorusOn && !working.reverbOn) result.message = kNothingFound;
    return result;
}

}  // namespace quillo::analysis
