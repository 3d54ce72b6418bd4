/*
 * Runs the tone match end to end and fills one ToneMatchResult as it goes. It refuses short or
 * quiet takes. It averages each take's active-frame power spectrum onto the shared grid, levels
 * the played spectrum to the reference between 100 Hz and 5 kHz, and derives a coverage weight and
 * a smoothed dB difference. The difference becomes a tapered, clamped correction curve, then FIR
 * taps, a measured response and band errors before and after. Live captures at one rate also get a
 * lag and a coherence. A refusal returns at once with ok false.
 */
#include "tone_match_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tone_match_alignment.h"
#include "tone_match_filter.h"
#include "tone_match_grid.h"
#include "tone_match_spectrum.h"

namespace quillo::analysis {

namespace {

constexpr size_t kMinimumSamples = 32768;
constexpr size_t kMinimumFrames = 8;
constexpr int32_t kCoverageHalfWidth = 8;  // grid points, ±1/6 octave

// The result is passed in by value and moved back, so any field set before the refusal, such as
// the frame counts, is kept.
ToneMatchResult refused(ToneMatchResult result, const char* message)
{
    result.ok = false;
    result.message = message;
    return result;
}

// A NaN or infinite rate is no rate: such a recording carries no energy.
double usableRate(double rate) { return std::isfinite(rate) ? rate : 0.0; }

// log10(0) is −infinity, so callers add a floor of peak × 1e-6 before converting.
double toDb(double power) { return 10.0 * std::log10(power); }

// 0 at and below half of lowHz, 1 from lowHz to highHz, 0 from twice highHz,
// half-cosine ramps on the octave in between.
double bandTaper(double f, double lowHz, double highHz)
{
    // With lowHz = 60, f = 45 gives t = log2(1.5) ≈ 0.585 and a gain of about 0.63. At 30 Hz and
    // below, including 0, t clamps to 0 and the gain is 0.
    if (f < lowHz) {
        const double t = std::clamp(std::log2(f / (lowHz * 0.5)), 0.0, 1.0);
        return 0.5 - 0.5 * std::cos(std::numbers::pi * t);
    }
    if (f > highHz) {
        const double t = std::clamp(std::log2(f / highHz), 0.0, 1.0);
        return 0.5 + 0.5 * std::cos(std::numbers::pi * t);
    }
    return 1.0;
}

// Curve values normalised to their peak, smoothed over ±1/6 octave.
std::vector<double> smoothedBelowPeak(std::span<const double> db, double peakPower)
{
    std::vector<double> relative(db.begin(), db.end());
    // The same 1e-6 floor is used here as in the dB curves, so the peak point itself comes out at
    // exactly 0 dB.
    const double peakDb = toDb(peakPower + peakPower * 1e-6);
    for (double& v : relative) v -= peakDb;
    return movingMean(relative, kCoverageHalfWidth);
}

// The half-width in grid points covers 1/(2s) octave on each side, so the full window spans 1/s
// octave.
int32_t smoothingHalfWidth(int32_t fraction)
{
    const int32_t s = (fraction == 3 || fraction == 12) ? fraction : 6;
    return kToneMatchGridPointsPerOctave / (2 * s);
}

// At 48 kHz, maxLag is 4800 samples. A lag of 480 samples gives alignmentMs = 10. Confidence is
// the mean coherence over 100 Hz to 5 kHz.
void measureAlignment(ToneMatchResult& r, std::span<const float> reference, std::span<const float> played,
                      std::span<const int64_t> referenceFrames, double rate)
{
    // 100 ms; held in range so that no rate can overflow the conversion.
    const double maxLag = std::min(std::trunc(rate * 0.1), static_cast<double>(std::numeric_limits<int32_t>::max()));
    const int64_t lag = findPlayedLag(reference, played, static_cast<int64_t>(maxLag));
    r.alignmentMs = static_cast<double>(lag) * 1000.0 / rate;
    const std::vector<double> bins = frameCoherence(reference, played, referenceFrames, lag);
    r.coherence = spectrumOnGrid(bins, rate, r.frequencies);
    r.confidence = meanInBand(r.coherence, r.frequencies, 100.0, 5000.0);
}

}  // namespace

ToneMatchResult analyzeToneMatch(std::span<const float> reference, std::span<const float> played,
                                 const ToneMatchOptions& options)
{
    ToneMatchResult r;
    // A null buffer, or fewer than 32768 samples in either take, is refused before any spectrum is
    // computed.
    if (reference.data() == nullptr || played.data() == nullptr || reference.size() < kMinimumSamples ||
        played.size() < kMinimumSamples)
        return refused(std::move(r), kToneMatchTooShort);

    const std::vector<int64_t> referenceFrames = activeFrames(reference);
    const std::vector<int64_t> playedFrames = activeFrames(played);
    // The counts are stored before the checks below, so a quiet-take refusal still reports them.
    r.referenceFrames = static_cast<int32_t>(referenceFrames.size());
    r.playedFrames = static_cast<int32_t>(playedFrames.size());
    if (referenceFrames.size() < kMinimumFrames) return refused(std::move(r), kToneMatchQuietReference);
    if (playedFrames.size() < kMinimumFrames) return refused(std::move(r), kToneMatchQuietPlayed);

    r.frequencies = toneMatchGrid();
    const std::vector<double>& grid = r.frequencies;
    const size_t points = grid.size();
    const double referenceRate = usableRate(options.referenceRate);
    const double playedRate = usableRate(options.playedRate);
    const std::vector<double> referencePower =
        spectrumOnGrid(averagePowerSpectrum(reference, referenceFrames), referenceRate, grid);
    std::vector<double> playedPower = spectrumOnGrid(averagePowerSpectrum(played, playedFrames), playedRate, grid);

    // Level: the correction is about tone colour, so the played spectrum is
    // brought to the reference's level between 100 Hz and 5 kHz first.
    const double referenceSum = sumInBand(referencePower, grid, 100.0, 5000.0);
    const double playedSum = sumInBand(playedPower, grid, 100.0, 5000.0);
    // The division comes before the checks. Negated comparisons also reject NaN sums, and isfinite
    // rejects an overflowing ratio.
    const double levelRatio = referenceSum / playedSum;
    if (!(referenceSum > 0.0) || !(playedSum > 0.0) || !std::isfinite(levelRatio))
        return refused(std::move(r), kToneMatchNoEnergy);
    r.levelDifferenceDb = toDb(levelRatio);
    // If the reference sum is 4 times the played sum, levelDifferenceDb ≈ 6.02 dB and every played
    // power is multiplied by 4.
    for (double& p : playedPower) p *= levelRatio;

    // The played peak is taken after the levelling, so its floor follows the levelled spectrum.
    const double referencePeak = *std::max_element(referencePower.begin(), referencePower.end());
    const double playedPeak = *std::max_element(playedPower.begin(), playedPower.end());
    std::vector<double> referenceDb(points), playedDb(points), difference(points);
    for (size_t i = 0; i < points; ++i) {
        // Adding peak × 1e-6 puts a floor 60 dB below each peak, so empty bins stay finite. A
        // positive difference means the played take needs a boost there.
        referenceDb[i] = toDb(referencePower[i] + referencePeak * 1e-6);
        playedDb[i] = toDb(playedPower[i] + playedPeak * 1e-6);
        difference[i] = referenceDb[i] - playedDb[i];
    }

    // Coverage: 0 where either recording is 60 dB or more below its peak
    // (nothing there to measure), 1 from 40 dB below, 0 near the lower Nyquist.
    const std::vector<double> referenceBelowPeak = smoothedBelowPeak(referenceDb, referencePeak);
    const std::vector<double> playedBelowPeak = smoothedBelowPeak(playedDb, playedPeak);
    // With takes at 44100 Hz and 48000 Hz, coverage is 0 from 20947.5 Hz upward.
    const double coverageLimit = std::min(referenceRate, playedRate) * 0.5 * 0.95;
    r.coverage.resize(points);
    for (size_t i = 0; i < points; ++i) {
        const double m = std::min(referenceBelowPeak[i], playedBelowPeak[i]);
        // A smoothed level of −50 dB below the peak gives coverage (−50 + 60) / 20 = 0.5.
        r.coverage[i] = grid[i] >= coverageLimit ? 0.0 : std::clamp((m + 60.0) / 20.0, 0.0, 1.0);
    }

    const int32_t halfWidth = smoothingHalfWidth(options.smoothing);
    const std::vector<double> smoothedDifference = movingMean(difference, halfWidth);
    r.referenceDb = movingMean(referenceDb, halfWidth);
    r.playedDb = movingMean(playedDb, halfWidth);

    // The strength is clamped to 0..1, and NaN counts as 0.
    const double amount = std::isnan(options.amount) ? 0.0 : std::clamp(options.amount, 0.0, 1.0);
    r.correctionDb.resize(points);
    for (size_t i = 0; i < points; ++i) {
        // The clamp comes before the strength is applied. For example, a 20 dB difference with a
        // 12 dB limit and amount 0.5 gives 6 dB.
        const double wanted = smoothedDifference[i] * r.coverage[i] * bandTaper(grid[i], options.lowHz, options.highHz);
        r.correctionDb[i] = std::clamp(wanted, -options.maxCorrectionDb, options.maxCorrectionDb) * amount;
    }

    const double outputRate = std::isfinite(options.outputRate) && options.outputRate > 0.0 ? options.outputRate : 48000.0;
    r.fir = designCorrectionFilter(grid, r.correctionDb, outputRate, options.firLength);
    r.filterResponseDb = measureFilterResponse(r.fir, outputRate, grid);
    // normalizeFilterLevel lowers both the taps and filterResponseDb by q.
    const double q = normalizeFilterLevel(r.fir, r.filterResponseDb, grid, playedPower);

    std::vector<double> residual(points);
    // Adding q back restores the response before normalisation, so the residual is what remains
    // after the filter's full response, level included.
    for (size_t i = 0; i < points; ++i) residual[i] = difference[i] - (q + r.filterResponseDb[i]);
    r.errorBeforeDb = thirdOctaveBandError(difference, r.coverage, grid);
    r.errorAfterDb = thirdOctaveBandError(residual, r.coverage, grid);

    // These are coverage summaries for the low, mid and high bands.
    r.lowCoverage = meanInBand(r.coverage, grid, 80.0, 250.0);
    r.midCoverage = meanInBand(r.coverage, grid, 250.0, 2000.0);
    r.highCoverage = meanInBand(r.coverage, grid, 2000.0, 8000.0);

    // Only a simultaneous capture at one rate has a lag and a coherence to measure.
    if (options.live && referenceRate > 0.0 && referenceRate == playedRate)
        measureAlignment(r, reference, played, referenceFrames, referenceRate);

    // ok is set only on this path, after every required field has been filled.
    r.ok = true;
    return r;
}

}  // namespace quillo::analysis
