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
constexpr double kDryTakeSpread = 8.0;  // decay-profile distance
// A reverb whose decays explain this much more than the dry render's is no string's own
// (a long room at a good mix), ringing strings or not.
constexpr double kClearOfDryTakes = 4 * kDryTakeSpread;
constexpr double kValleysHz[2] = {2000, 6000};
// Long enough to part the close partials of a chord's strings, short enough to fall
// mostly between quick plucks.
constexpr double kValleyFrameSeconds = 0.17;
constexpr double kFilledValleysDb = 4.0;
// A take whose level falls less than this below the last half second's peak nine tenths
// of the time has strings ringing on: damped notes fall to the noise between them.
constexpr double kRingingDipDb = -20.0;
constexpr size_t kBroadband = 2;  // the decay profile's 150-7000 Hz band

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
    if (!(target.attackCount > 5 || target.noteEndCount > 1)) return;

    const ProfileContext profile{c.played, c.playRate};
    const auto distance = [&](const EffectMatchParams& p) {
        return decayProfileDistance(target, profileOfRender(profile, p));
    };
    EffectMatchParams off = c.working;
    off.reverbOn = false;
    const DecayProfile dry = profileOfRender(profile, off);
    const double d0 = decayProfileDistance(target, dry);

    EffectMatchParams candidate = c.working;
    candidate.reverbOn = true;
    double best = 1e300, bestDecay = 1800, bestMix = 0, bestDamping = c.working.reverbDampingPercent;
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

    const double gain = d0 > 0 ? 1.0 - best / d0 : 0.0;
    emDebugPrint("[em] reverb arquivo: decay=%.0f mix=%.1f damp=%.0f dist %.2f -> %.2f ganho=%.2f (%lld ms)\n", bestDecay,
                 bestMix, bestDamping, d0, best, gain, elapsedMs(c.start));
    const bool fewEnds = target.noteEndCount < 2;
    // Two dry takes of the same kind of playing already differ (other notes, other
    // decays): their profiles lie up to about 8 apart, and a short faint reverb can take
    // half of that away by smoothing the strings' own decays. A reverb must explain more
    // than the dry material's decay does.
    const bool beyondDryTakes = d0 - best > kDryTakeSpread;
    bool accepted = beyondDryTakes && (fewEnds ? (gain > 0.45 && bestMix >= 6) : (gain > 0.3 && bestMix >= 4));
    // When the played take's strings ring on through its notes, the decays the profile
    // sees are the strings' own, which differ from take to take (other notes): it takes
    // them for a room as readily as it misses a small one, with or without note ends
    // (a quiet stretch between strums passes for one). Without a chorus or a delay
    // (they fill the valleys too), the valleys between the upper partials decide then.
    const bool stringsRingOn = dry.levelStats[2 * kBroadband] > kRingingDipDb;
    if (stringsRingOn && !c.working.chorusOn && !c.working.delayOn) {
        // What a room adds that strings do not is energy between the upper partials,
        // which a string does not make once plucked: the onsets smeared, the old notes
        // lingering. Dry takes of the same playing differ by about 1 dB in how deep
        // those valleys are; small rooms give 5 dB (0.6 s at 15 % over strummed chords)
        // to 15 dB and more (over plucked notes).
        const double filled = partialValleyDepthDb(c.played, c.playRate, kValleysHz[0], kValleysHz[1], kValleyFrameSeconds) -
                              partialValleyDepthDb(reference, c.refRate, kValleysHz[0], kValleysHz[1], kValleyFrameSeconds);
        emDebugPrint("[em] vales preenchidos: %.1f dB\n", filled);
        const bool clearRoom = accepted && d0 - best > kClearOfDryTakes;
        accepted = clearRoom || (gain > 0 && bestMix >= 4 && filled > kFilledValleysDb);
    }
    if (accepted) {
        c.working.reverbOn = true;
        c.working.reverbDecayMs = bestDecay;
        c.working.reverbMixPercent = bestMix;
        c.working.reverbDampingPercent = bestDamping;
        c.result.setMetric(7, bestDecay);
        c.result.setMetric(2, std::clamp(target.attackCount / 60.0, 0.4, 1.0) * std::clamp(gain, 0.0, 1.0));
    }
    c.result.setMetric(10, d0);
    c.result.setMetric(11, accepted ? best : d0);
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
