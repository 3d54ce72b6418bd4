#include "effect_match_reverb_paths.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "effect_match_delay.h"
#include "effect_match_fft.h"
#include "effect_match_renderer.h"
#include "effect_match_reverb.h"
#include "effect_match_reverb_measures.h"

namespace quillo::analysis {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The unpaired reverb is decided by how the reference falls back after its onsets
// (onsetFallBack): the share of its risen points that fall 25 dB within 107 ms. The
// bars were set on a development population of unpaired pairs made outside the engine
// (tests/effect_match/take_population_test.cpp, seeds apart from the test's: four string
// models, single-note lines, notes on six strings and strummed chords, their notes faded,
// cut, damped or ringing, 82–660 Hz, varied tempos and noise floors; rooms of RT60
// 0.4–2.5 s at 15–40 % mix, as noise responses and as feedback networks; 48 dry pairs and
// 48 rooms, in takes of 20 s and of 15 s) and on the table of the earlier issue
// (tests/effect_match/unpaired_takes_test.cpp: 5 dry takes, 3 rooms):
// - the reference's share over the played take's (rendered with the chorus found): dry
//   references 0.67 and up (0.71 in the earlier table), rooms 0.19 and below (0.29 in the
//   earlier table: 0.6 s at 15 % over long-ringing strums). The bar 0.45 lies 1.49 times
//   under the driest-looking dry pair and 1.55 times over the faintest room.
// - and the reference's own share, whatever the played take's: no room reached 0.09
//   (0.045 in the population; 0.090 for 0.4 s at 20 % over long-ringing plucks), while dry
//   references lie between 0.10 and 0.61. The bar 0.12 (1.33 times over the rooms) only
//   keeps a reference that falls back like many dry ones from being called a room when
//   the played take is of a much more percussive kind.
constexpr double kOwnFallBackShare = 0.45;
constexpr double kDryFallBack = 0.12;
// With fewer risen points the share says nothing (a take of a few soft notes).
constexpr size_t kLeastRisen = 200;
// When the decay profiles find no room that the onsets show (4 of 96 rooms in the
// population), or have too few attacks to compare (1 of 96), the mix is read from the
// onsets instead: the played take through these mixes, the one whose share is nearest.
constexpr double kCalibrationMixes[] = {10, 20, 32, 46};
constexpr double kCalibrationDecayMs = 1200;

size_t samples(double v) { return v > 0 ? static_cast<size_t>(v) : 0; }

std::span<const float> firstSeconds(std::span<const float> x, double rate, double seconds)
{
    return x.first(std::min(x.size(), samples(rate * seconds)));
}

}  // namespace

std::vector<float> measuredImpulseResponse(const EffectSpectra& spectra, double sampleRate,
                                           const EffectMatchParams& working)
{
    const int32_t length = spectra.frameLength;
    const auto half = static_cast<size_t>(length / 2);
    std::vector<double> x(static_cast<size_t>(length));
    realInverse(spectra.transfer.data(), length, x.data());

    // Undo the Hann frames' bias at each lag, keep 50 ms of negative time, drop the rest.
    const size_t preRoll = samples(sampleRate * 0.05);
    for (size_t j = 0; j < half; ++j) x[j] /= std::max(hannLagWeight(static_cast<double>(j), length), 0.1);
    for (size_t j = half; j + preRoll < static_cast<size_t>(length); ++j) x[j] = 0.0;
    std::vector<float> frame(x.begin(), x.end());
    std::vector<std::complex<double>> bins(half + 1);
    realForward(frame.data(), length, bins.data());

    if (working.delayOn) {
        const double lag = working.delayTimeMs * 0.001 * sampleRate;
        const double m = working.delayMixPercent / 100.0, g = working.delayFeedbackPercent / 100.0;
        for (size_t k = 0; k <= half; ++k) {
            const double f = static_cast<double>(k) * sampleRate / length;
            const std::complex<double> hp = biquadResponse(BiquadKind::kHighPass, working.delayFeedbackLowCutHz, 0.707, sampleRate, f);
            const std::complex<double> lp = biquadResponse(BiquadKind::kLowPass, working.delayFeedbackHighCutHz, 0.707, sampleRate, f);
            const std::complex<double> e = std::polar(1.0, -kTwoPi * f * lag / sampleRate);
            const std::complex<double> d = (1.0 - m) + m * e / (1.0 - e * (hp * lp * g));
            bins[k] *= std::conj(d) / (std::norm(d) + 0.001);
        }
    }
    realInverse(bins.data(), length, x.data());
    std::vector<float> response;
    response.reserve(preRoll + half);
    for (size_t j = static_cast<size_t>(length) - preRoll; j < static_cast<size_t>(length); ++j) response.push_back(static_cast<float>(x[j]));
    for (size_t j = 0; j < half; ++j) response.push_back(static_cast<float>(x[j]));
    return response;
}

std::vector<float> noiseBed(std::span<const float> response, size_t length)
{
    std::vector<float> bed;
    const size_t n = response.size();
    const size_t chunk = length / 10;
    if (chunk == 0 || chunk > n) return std::vector<float>(length, 0.0f);
    bed.reserve(length);
    bool forwards = true;
    while (bed.size() < length) {
        for (size_t i = 0; i < chunk && bed.size() < length; ++i)
            bed.push_back(forwards ? response[n - chunk + i] : response[n - 1 - i]);
        forwards = !forwards;
    }
    return bed;
}

void measuredReverbPath(const ReverbPathContext& c)
{
    const double sr = c.refRate;
    const std::vector<float> response = measuredImpulseResponse(*c.spectra, sr, c.working);
    const size_t preRoll = samples(sr * 0.05);
    const size_t length = response.size();
    size_t peak = 0;
    const size_t searched = std::min(samples(sr * 0.03) + preRoll, length);
    for (size_t i = 0; i < searched; ++i)
        if (std::fabs(response[i]) > std::fabs(response[peak])) peak = i;

    const TailAnalysis measured = analyzeTailEnvelope(response, peak, length, sr);
    int validBands = 0;
    double rt = 0, wet = -100;
    bool chosen = false;
    for (size_t b : {size_t{1}, size_t{2}, size_t{0}, size_t{3}}) {
        if (!measured.bandValid[b]) continue;
        ++validBands;
        if (!chosen) {
            rt = measured.decayMs[b];
            wet = measured.wetDb[b];
            chosen = true;
        }
    }
    emDebugPrint("[em] reverb medido: bandas=%d rt=%.0f %.0f %.0f %.0f wet=%.1f %.1f %.1f %.1f pico=%.1f ms (%lld ms)\n",
                 validBands, measured.decayMs[0], measured.decayMs[1], measured.decayMs[2], measured.decayMs[3],
                 measured.wetDb[0], measured.wetDb[1], measured.wetDb[2], measured.wetDb[3], measured.peakMs,
                 elapsedMs(c.start));
    if (!(measured.valid && validBands >= 2 && rt > 250 && wet > -30)) return;

    c.result.setMetric(7, rt);
    EffectMatchParams guess = c.working;
    guess.delayOn = false;
    guess.chorusOn = false;
    guess.reverbOn = true;
    guess.reverbDecayMs = std::clamp(rt, 200.0, 8000.0);
    guess.reverbMixPercent = 30;
    EffectMatchParams noPreDelay = guess;
    noPreDelay.reverbPreDelayMs = 0;
    const std::vector<float> rendered = renderEffectsImpulse(noPreDelay, sr, 1.0);
    const TailAnalysis renderedTail = analyzeTailEnvelope(rendered, 0, rendered.size(), sr);
    guess.reverbPreDelayMs = std::clamp(measured.peakMs - renderedTail.peakMs, 0.0, 100.0);

    ImpulseContext impulse;
    impulse.sampleRate = sr;
    impulse.durationSeconds = static_cast<double>(length - peak) / sr;
    const size_t directFrom = peak >= samples(0.002 * sr) ? peak - samples(0.002 * sr) : 0;
    const size_t directTo = std::min(peak + samples(0.005 * sr), length);
    for (size_t i = directFrom; i < directTo; ++i) impulse.directEnergy += static_cast<double>(response[i]) * response[i];
    const std::vector<float> bed = noiseBed(response, length - peak);
    impulse.noiseBed = bed;
    impulse.measured = measured;
    const double impulseCost = fitReverbToImpulse(guess, impulse, 2, 1.0, 3);
    emDebugPrint("[em] reverb palpite: decay=%.0f mix=%.1f damp=%.0f hc=%.0f lc=%.0f pre=%.1f custo=%.2f (%lld ms)\n",
                 guess.reverbDecayMs, guess.reverbMixPercent, guess.reverbDampingPercent, guess.reverbHighCutHz,
                 guess.reverbLowCutHz, guess.reverbPreDelayMs, impulseCost, elapsedMs(c.start));

    const std::vector<BandFrame> referenceFrames = bandSpectrumFrames(firstSeconds(c.reference, sr, 15), sr);
    const std::span<const float> played = firstSeconds(c.played, c.playRate, 15);
    const std::vector<double> weights = tailEmphasisWeights(bandSpectrumFrames(played, c.playRate));
    RenderContext render{c.working, &referenceFrames, played, c.playRate, weights};
    render.base.reverbOn = true;

    double best = renderDistance(render, guess);
    for (double decay : {600.0, 1000.0, 1600.0, 2500.0, 4000.0, 6000.0}) {
        EffectMatchParams candidate = guess;
        candidate.reverbDecayMs = decay;
        const double d = renderDistance(render, candidate);
        if (d < best) {
            best = d;
            guess.reverbDecayMs = decay;
        }
    }
    const double d = fitReverbToRecording(guess, render, 3, 0.6, 3);
    EffectMatchParams dry = guess;
    dry.reverbMixPercent = 0;
    const double d0 = renderDistance(render, dry);
    emDebugPrint("[em] reverb envelope: decay=%.0f mix=%.1f damp=%.0f hc=%.0f lc=%.0f pre=%.1f dist=%.3f dB (sem reverb %.3f) (%lld ms)\n",
                 guess.reverbDecayMs, guess.reverbMixPercent, guess.reverbDampingPercent, guess.reverbHighCutHz,
                 guess.reverbLowCutHz, guess.reverbPreDelayMs, d, d0, elapsedMs(c.start));

    if (guess.reverbMixPercent >= 3 && d < 0.85 * d0) {
        c.working.reverbOn = true;
        c.working.reverbDecayMs = guess.reverbDecayMs;
        c.working.reverbPreDelayMs = guess.reverbPreDelayMs;
        c.working.reverbMixPercent = guess.reverbMixPercent;
        c.working.reverbDampingPercent = guess.reverbDampingPercent;
        c.working.reverbHighCutHz = guess.reverbHighCutHz;
        c.working.reverbLowCutHz = guess.reverbLowCutHz;
        c.result.setMetric(8, guess.reverbPreDelayMs);
        c.result.setMetric(2, std::clamp(1.0 - d / d0, 0.0, 1.0) * std::clamp(0.25 * validBands, 0.5, 1.0));
    } else {
        c.result.setMetric(7, 0.0);
    }
}

void fileReverbPath(const ReverbPathContext& c)
{
    const std::vector<float> reference = applyDelayModelSpectrum(c.reference, c.refRate, c.working);
    const DecayProfile target = decayProfile(reference, c.refRate);
    if (emDebugEnabled()) {
        emDebugPrint("[em] quedas ref: ataques=%d fins=%d cauda:", target.attackCount, target.noteEndCount);
        for (const DecayProfile::Tail& t : target.tails)
            emDebugPrint(" %.1f %.1f %.1f %.1f", t.decayMs, t.drop200, t.drop500, t.drop1000);
        emDebugPrint("\n");
    }
    // Whether the profiles have anything to compare: enough attacks or note ends.
    const bool profiled = target.attackCount > 5 || target.noteEndCount > 1;

    const ProfileContext profile{c.played, c.playRate};
    const auto distance = [&](const EffectMatchParams& p) {
        return decayProfileDistance(target, profileOfRender(profile, p));
    };
    // The played take as the reference would sound without a reverb: with the chorus
    // found, without the delay (divided out of the reference).
    EffectMatchParams off = c.working;
    off.reverbOn = false;
    off.delayOn = false;
    const std::vector<float> dryRender = renderThroughEffects(c.played, c.playRate, off);
    const double d0 = profiled ? decayProfileDistance(target, decayProfile(dryRender, c.playRate)) : 0.0;
    if (profiled) {
        c.result.setMetric(10, d0);
        c.result.setMetric(11, d0);
    }

    const OnsetFallBack heard = onsetFallBack(reference, c.refRate);
    const OnsetFallBack own = onsetFallBack(dryRender, c.playRate);
    const double bar = std::min(kDryFallBack, kOwnFallBackShare * own.share);
    emDebugPrint("[em] recaídas: referência %.4f (%zu pontos) tocada %.4f (%zu) limite %.4f (%lld ms)\n", heard.share,
                 heard.points, own.share, own.points, bar, elapsedMs(c.start));
    if (heard.points < kLeastRisen || own.points < kLeastRisen || !(heard.share < bar)) return;

    EffectMatchParams candidate = c.working;
    candidate.reverbOn = true;
    double best = 1e300, bestDecay = 1800, bestMix = 0, bestDamping = c.working.reverbDampingPercent, gain = 0.0;
    if (profiled) {
        const auto trial = [&](double decay, double mix, double damping) {
            candidate.reverbDecayMs = decay;
            candidate.reverbMixPercent = mix;
            candidate.reverbDampingPercent = damping;
            const double d = distance(candidate);
            if (d < best) {
                best = d;
                bestDecay = decay;
                bestMix = mix;
                bestDamping = damping;
            }
        };
        for (double decay : {700.0, 1200.0, 2000.0, 3200.0, 5000.0, 7500.0})
            for (double mix : {10.0, 20.0, 32.0, 46.0}) trial(decay, mix, bestDamping);
        for (double k : {1.6, 0.8, 0.4}) {
            const double step = 1.0 + 0.18 * k;
            trial(std::clamp(bestDecay / step, 200.0, 8000.0), bestMix, bestDamping);
            trial(std::clamp(bestDecay * step, 200.0, 8000.0), bestMix, bestDamping);
            trial(bestDecay, std::clamp(bestMix - 4 * k, 2.0, 80.0), bestDamping);
            trial(bestDecay, std::clamp(bestMix + 4 * k, 2.0, 80.0), bestDamping);
        }
        for (double damping : {15.0, 40.0, 65.0}) trial(bestDecay, bestMix, damping);
        gain = d0 > 0 ? 1.0 - best / d0 : 0.0;
        emDebugPrint("[em] reverb arquivo: decay=%.0f mix=%.1f damp=%.0f dist %.2f -> %.2f ganho=%.2f (%lld ms)\n",
                     bestDecay, bestMix, bestDamping, d0, best, gain, elapsedMs(c.start));
    }

    if (!(gain > 0) || bestMix < 4) {
        // The profiles explain nothing a room adds (too few attacks to compare, or none
        // of their drops a room changes): the mix whose onsets fall back as the
        // reference's do, at the profiles' decay when they found one.
        candidate.reverbDecayMs = gain > 0 ? bestDecay : kCalibrationDecayMs;
        candidate.reverbDampingPercent = c.working.reverbDampingPercent;
        double nearest = 1e300;
        for (double mix : kCalibrationMixes) {
            candidate.reverbMixPercent = mix;
            off = candidate;
            off.delayOn = false;
            const double share = onsetFallBack(renderThroughEffects(c.played, c.playRate, off), c.playRate).share;
            const double apart = std::fabs(std::log((share + 1e-3) / (heard.share + 1e-3)));
            if (apart < nearest) {
                nearest = apart;
                bestMix = mix;
            }
        }
        bestDecay = candidate.reverbDecayMs;
        bestDamping = candidate.reverbDampingPercent;
        candidate.reverbMixPercent = bestMix;
        if (profiled) best = distance(candidate);
        emDebugPrint("[em] reverb pelas recaídas: decay=%.0f mix=%.1f (%lld ms)\n", bestDecay, bestMix, elapsedMs(c.start));
    }
    c.working.reverbOn = true;
    c.working.reverbDecayMs = bestDecay;
    c.working.reverbMixPercent = bestMix;
    c.working.reverbDampingPercent = bestDamping;
    c.result.setMetric(7, bestDecay);
    c.result.setMetric(2, std::clamp(target.attackCount / 60.0, 0.4, 1.0) * std::clamp(1.0 - heard.share / bar, 0.0, 1.0));
    if (profiled) c.result.setMetric(11, best);
}

void finalRefinement(const ReverbPathContext& c)
{
    const std::vector<BandFrame> referenceFrames = bandSpectrumFrames(firstSeconds(c.reference, c.refRate, 15), c.refRate);
    const std::span<const float> played = firstSeconds(c.played, c.playRate, 15);
    const auto distance = [&](const EffectMatchParams& p) {
        return bandSpectrumDistance(referenceFrames, bandSpectrumFrames(renderThroughEffects(played, c.playRate, p), c.playRate));
    };
    EffectMatchParams off = c.working;
    off.delayOn = off.chorusOn = off.reverbOn = false;
    c.result.setMetric(10, distance(off));
    double current = distance(c.working);

    const auto trim = [&](double EffectMatchParams::*field, double step, double low, double high) {
        for (double direction : {-1.0, 1.0})
            for (int move = 0; move < 2; ++move) {
                const double previous = c.working.*field;
                c.working.*field = std::clamp(previous + direction * step, low, high);
                const double d = distance(c.working);
                if (d < current - 0.0001) {
                    current = d;
                    continue;
                }
                c.working.*field = previous;
                break;
            }
    };
    for (double s : {3.0, 1.5}) {
        if (c.working.delayOn) {
            trim(&EffectMatchParams::delayMixPercent, s, 1, 60);
            trim(&EffectMatchParams::delayFeedbackPercent, 1.5 * s, 0, 95);
        }
        if (c.working.reverbOn) trim(&EffectMatchParams::reverbMixPercent, s, 1, 100);
    }
    c.result.setMetric(11, current);
    c.result.setMetric(12, 1.0);
}

}  // namespace quillo::analysis
