/*
 * Finds an echo in an averaged log spectrum and fits the engine's delay node to it. detectDelay
 * takes the real cepstrum and turns it into robust z-scores over 50 ms stretches. It picks the
 * strongest lag, or a third or half of it, refines it between samples, and measures the ripple
 * above a noise floor per band and per echo multiple. fitDelay builds one DelayModel from that
 * detection and searches mix, feedback and high cut for the lowest delayFitCost; the detection
 * must outlive the model. applyDelayModelSpectrum divides an accepted delay back out of a signal
 * with one long transform.
 */
#include "effect_match_delay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "effect_match_fft.h"

namespace quillo::analysis {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The one Q given to every biquad response here, so the fitted model and the removal share a
// filter shape.
constexpr double kQ = 0.707;

// The element at index ⌊n/2⌋ of the ascending order (the upper median).
double upperMedian(std::vector<double>& values)
{
    // nth_element reorders the caller's vector in place; for four values this returns the third
    // smallest, for five the third.
    const auto middle = values.begin() + static_cast<ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Truncates toward zero and turns zero, negative and NaN values into 0: 2.7 gives 2, −1 gives 0.
size_t samples(double v) { return v > 0 ? static_cast<size_t>(v) : 0; }
}  // namespace

// The log spectrum goes in as purely real bins, so the inverse is an even real sequence; only lags
// 0..N/2−1 are kept. Spectrum entries past bin N/2 are ignored and missing ones stay 0.
std::vector<double> realCepstrum(std::span<const double> logSpectrum, int32_t frameLength)
{
    std::vector<std::complex<double>> bins(static_cast<size_t>(frameLength / 2 + 1));
    for (size_t k = 0; k < bins.size() && k < logSpectrum.size(); ++k) bins[k] = logSpectrum[k];
    std::vector<double> full(static_cast<size_t>(frameLength));
    realInverse(bins.data(), frameLength, full.data());
    full.resize(static_cast<size_t>(frameLength / 2));
    return full;
}

std::vector<double> robustLagScores(std::span<const double> cepstrum, int32_t fromLag, int32_t toLag, double sampleRate)
{
    std::vector<double> scores(cepstrum.size(), 0.0);
    // At 48 kHz a stretch is 2400 lags; the 64 floor takes over only below 1280 Hz.
    const auto window = static_cast<int32_t>(std::max<size_t>(64, samples(0.05 * sampleRate)));
    toLag = std::min<int32_t>(toLag, static_cast<int32_t>(cepstrum.size()));
    std::vector<double> values;
    for (int32_t start = std::max(fromLag, 0); start < toLag; start += window) {
        const int32_t end = std::min(start + window, toLag);
        values.assign(cepstrum.begin() + start, cepstrum.begin() + end);
        const double median = upperMedian(values);
        // The buffer is reused to hold absolute deviations from the median, whose median is the
        // spread; 1e-12 keeps a flat stretch from dividing by zero.
        for (int32_t i = start; i < end; ++i) values[static_cast<size_t>(i - start)] = std::fabs(cepstrum[static_cast<size_t>(i)] - median);
        const double mad = upperMedian(values);
        for (int32_t i = start; i < end; ++i)
            scores[static_cast<size_t>(i)] = (cepstrum[static_cast<size_t>(i)] - median) / (1.4826 * mad + 1e-12);
    }
    return scores;
}

// Builds up to three Hann-weighted bands (150–600, 600–2000, 2000–6000 Hz), each capped at 0.45 of
// the sample rate. A band's weight comes from its level below the spectrum's peak.
std::vector<DelayBand> buildDelayBands(const EffectSpectra& spectra)
{
    static constexpr double kEdges[3][2] = {{150, 600}, {600, 2000}, {2000, 6000}};
    const double sr = spectra.sampleRate;
    const double binWidth = sr / spectra.frameLength;
    // The bands are scored against the loudest audible bin. Below 20 Hz a
    // reference's rumble over an output whose low cut removed it makes a ratio
    // that no echo can reach, and would drop every band.
    const auto lastIndex = static_cast<int32_t>(spectra.logSpectrum.size()) - 1;
    // Capped at the last index so a very coarse spectrum still has one bin to search: at 48 kHz
    // with 4096-point frames, bins are 11.7 Hz wide and the search starts at bin 2.
    const auto firstAudible = std::min(static_cast<int32_t>(std::ceil(20.0 / binWidth)), std::max(lastIndex, 0));
    const double peak = spectra.logSpectrum.empty()
                            ? 0.0
                            : *std::max_element(spectra.logSpectrum.begin() + firstAudible, spectra.logSpectrum.end());
    std::vector<DelayBand> bands;
    for (const auto& edge : kEdges) {
        const double hi = std::min(edge[1], 0.45 * sr);
        // A band is skipped when the cap leaves less than half an octave above its low edge. At 4
        // kHz the cap is 1800 Hz, so the top band is dropped while 600–1800 Hz stays. The negated
        // test also rejects NaN.
        if (!(1.5 * edge[0] < hi)) continue;
        DelayBand band;
        band.firstBin = static_cast<int32_t>(std::ceil(edge[0] / binWidth));
        band.lastBin = std::min(static_cast<int32_t>(std::floor(hi / binWidth)), lastIndex);
        const int32_t count = band.lastBin - band.firstBin + 1;
        if (count <= 0) continue;
        band.weights.resize(static_cast<size_t>(count));
        double level = 0.0;
        for (int32_t i = 0; i < count; ++i) {
            // Sampled at bin centres, so end bins keep some weight and a one-bin band gets weight
            // 1.
            const double w = 0.5 - 0.5 * std::cos(kTwoPi * (i + 0.5) / count);
            band.weights[static_cast<size_t>(i)] = w;
            band.weightSum += w;
            level += w * spectra.logSpectrum[static_cast<size_t>(band.firstBin + i)];
        }
        // The natural-log power difference in decibels; the band weight is 0 at −55 dB, 1 from −35
        // dB up, and 0.5 at −45 dB. Weight-0 bands are dropped.
        const double levelDb = (level / band.weightSum - peak) * 10.0 / std::numbers::ln10;
        band.bandWeight = std::clamp((levelDb + 55.0) / 20.0, 0.0, 1.0);
        if (band.bandWeight > 0) bands.push_back(std::move(band));
    }
    return bands;
}

// One Fourier coefficient of the band's values at a fractional quefrency. The weighted mean is
// taken out first so the band's overall level does not count, and the phase uses the absolute bin
// index. Normalised by the weight sum, matching the tap phasors in DelayModel.
std::complex<double> bandQuefrencyCoefficient(std::span<const double> values, const DelayBand& band, double lag,
                                              int32_t frameLength)
{
    const auto count = static_cast<int32_t>(band.weights.size());
    double mean = 0.0;
    for (int32_t i = 0; i < count; ++i) mean += band.weights[static_cast<size_t>(i)] * values[static_cast<size_t>(band.firstBin + i)];
    mean /= band.weightSum;
    double re = 0.0, im = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = band.firstBin + i;
        const double v = (values[static_cast<size_t>(k)] - mean) * band.weights[static_cast<size_t>(i)];
        const double angle = kTwoPi * k * lag / frameLength;
        re += v * std::cos(angle);
        im += v * std::sin(angle);
    }
    return {re / band.weightSum, im / band.weightSum};
}

// 1 at c ≤ 0 and 0 at c ≥ 1, continuous between: at c = 0.5 the cosine term gives 0.5 × 0.5 and
// the sine term vanishes, so 2/3 × 0.25 = 1/6.
double echoOverlapFactor(double c) noexcept
{
    if (c <= 0) return 1.0;
    if (c >= 1) return 0.0;
    return (2.0 / 3.0) * ((1.0 + 0.5 * std::cos(kTwoPi * c)) * (1.0 - c) + 0.238732414637843 * std::sin(kTwoPi * c));
}

DelayDetection detectDelay(const EffectSpectra& spectra, double minLagMs)
{
    DelayDetection out;
    // Empty or degenerate spectra return an undetected result with zero strength.
    if (spectra.frameCount <= 0 || spectra.frameLength < 4) return out;
    const int32_t n = spectra.frameLength;
    const double sr = spectra.sampleRate;
    const std::vector<double> c = realCepstrum(spectra.logSpectrum, n);
    const auto lagMin = static_cast<int32_t>(samples(sr * minLagMs * 0.001));
    // The search never passes half the frame or 2 s; at 48 kHz with 65536-point frames it ends at
    // 32768 lags.
    const auto lagMax = static_cast<int32_t>(std::min({samples(0.6 * n), samples(2.0 * sr), static_cast<size_t>(n / 2)}));
    // Fewer than about ten lags in range leave nothing to rank.
    if (lagMin + 10 >= lagMax) return out;
    const std::vector<double> z = robustLagScores(c, lagMin, lagMax, sr);

    int32_t g = -1;
    double e = 0.0;
    for (int32_t i = lagMin; i < lagMax; ++i)
        if (z[static_cast<size_t>(i)] > 0 && z[static_cast<size_t>(i)] > e) {
            e = z[static_cast<size_t>(i)];
            g = i;
        }
    // Below a z-score of 10 nothing is detected, but the best score is still reported as the
    // strength.
    if (g < 0 || e < 10) {
        out.strength = e;
        return out;
    }

    // An echo also shows at its multiples; a strong peak at a third or a half of the
    // strongest one is the echo itself.
    int32_t chosen = g;
    double chosenScore = e;
    // Thirds are tried before halves, and the first that passes wins. With g = 1200 and e = 30,
    // lags 397..403 are searched, and a score of 12 there (at least 10.5) makes that lag the echo.
    for (int divisor : {3, 2}) {
        const double q = static_cast<double>(g) / divisor;
        if (q < lagMin) continue;
        const int32_t from = std::max(lagMin, static_cast<int32_t>(q) - 3);
        const int32_t to = std::min(static_cast<int32_t>(q) + 3, lagMax - 1);
        int32_t best = -1;
        double bestScore = -std::numeric_limits<double>::infinity();
        for (int32_t i = from; i <= to; ++i)
            if (z[static_cast<size_t>(i)] > bestScore) {
                bestScore = z[static_cast<size_t>(i)];
                best = i;
            }
        if (best >= 0 && bestScore >= std::max(0.35 * e, 10.0)) {
            chosen = best;
            chosenScore = bestScore;
            break;
        }
    }

    double lag = chosen;
    // Parabolic peak through three cepstral values, the offset held to half a sample. With 1, 3, 2
    // the curvature is −3 and the lag moves +0.167. The bound keeps chosen+1 inside the cepstrum's
    // N/2 entries.
    if (chosen > 0 && chosen + 1 < n / 2) {
        const double cm = c[static_cast<size_t>(chosen - 1)], c0 = c[static_cast<size_t>(chosen)],
                     cp = c[static_cast<size_t>(chosen + 1)];
        const double d = cm - 2.0 * c0 + cp;
        if (std::fabs(d) > 1e-12) lag = chosen + std::clamp(0.5 * (cm - cp) / d, -0.5, 0.5);
    }
    out.detected = true;
    out.lag = lag;
    out.strength = chosenScore;

    // A second lag must lie outside widening windows around the first eight multiples: at 48 kHz,
    // 72 samples around the lag itself and 144 around its double. It counts only at half the
    // chosen strength or at least 9, and is a whole sample.
    const double tolerance = 0.0015 * sr;
    int32_t second = -1;
    double secondScore = 0.0;
    for (int32_t i = lagMin; i < lagMax; ++i) {
        bool eligible = true;
        for (int l = 1; l <= 8 && eligible; ++l) eligible = std::fabs(i - l * lag) >= l * tolerance;
        if (eligible && z[static_cast<size_t>(i)] > 0 && z[static_cast<size_t>(i)] > secondScore) {
            secondScore = z[static_cast<size_t>(i)];
            second = i;
        }
    }
    if (second > 0 && secondScore >= std::max(0.5 * out.strength, 9.0)) out.secondLag = second;

    out.bands = buildDelayBands(spectra);
    // The chosen lag stays below lagMax, so there is at least one tap; only multiples still inside
    // the search range count.
    for (int m = 1; m <= DelayDetection::kMaxTaps && m * lag < lagMax; ++m) out.taps = m;
    for (int m = 1; m <= 16; ++m) out.overlap[static_cast<size_t>(m - 1)] = echoOverlapFactor(m * lag / n);

    // The noise floor at each multiple is the mean power at ±5, ±8 and ±11 ms around it. The
    // measured amplitude is what rises above it: a = 0.03 with p = 0.0005 gives √0.0004 = 0.02,
    // and it is 0 when the floor is higher.
    static constexpr double kNoiseOffsetsMs[6] = {-11, -8, -5, 5, 8, 11};
    for (const DelayBand& band : out.bands) {
        std::array<double, DelayDetection::kMaxTaps> measured{}, noise{};
        for (int m = 1; m <= out.taps; ++m) {
            const double a = std::abs(bandQuefrencyCoefficient(spectra.logSpectrum, band, m * lag, n));
            double p = 0.0;
            for (double d : kNoiseOffsetsMs)
                p += std::norm(bandQuefrencyCoefficient(spectra.logSpectrum, band, m * lag + d * 0.001 * sr, n));
            p /= 6.0;
            measured[static_cast<size_t>(m - 1)] = std::sqrt(std::max(a * a - p, 0.0));
            noise[static_cast<size_t>(m - 1)] = p;
        }
        // Pushed in band order, so measured[b] and noise[b] belong to bands[b], as delayFitCost
        // expects.
        out.measured.push_back(measured);
        out.noise.push_back(noise);
    }
    return out;
}

double cepstralStrengthNear(const EffectSpectra& spectra, double lagMs, double toleranceMs)
{
    if (spectra.frameCount <= 0 || spectra.frameLength < 4) return 0.0;
    const double sr = spectra.sampleRate;
    const std::vector<double> c = realCepstrum(spectra.logSpectrum, spectra.frameLength);
    const auto centre = static_cast<int32_t>(std::lround(lagMs * 0.001 * sr));
    const auto reach = static_cast<int32_t>(std::ceil(toleranceMs * 0.001 * sr));
    // Scored over the same 50 ms stretches as the detection, around the lag.
    const auto window = static_cast<int32_t>(std::max<size_t>(64, samples(0.05 * sr)));
    // Widened by one stretch on each side so the stretches that hold the lag have neighbours to
    // take a median from; the result is never below 0.
    const int32_t from = std::max(0, centre - reach - window), to = std::min<int32_t>(centre + reach + window, static_cast<int32_t>(c.size()));
    if (from + 10 >= to) return 0.0;
    const std::vector<double> z = robustLagScores(c, from, to, sr);
    double best = 0.0;
    for (int32_t i = std::max(from, centre - reach); i <= std::min(to - 1, centre + reach); ++i)
        best = std::max(best, z[static_cast<size_t>(i)]);
    return best;
}

// Everything that does not depend on mix, feedback or high cut is computed once per bin here: the
// delay phasor, the low-cut response, and the tap phasors carrying the Hann weight over its sum.
DelayModel::DelayModel(const DelayDetection& detection, double sampleRate, int32_t frameLength, double lowCutHz)
    : m_detection(detection), m_sampleRate(sampleRate), m_frameLength(frameLength)
{
    for (const DelayBand& band : detection.bands) {
        BandState state;
        const size_t count = band.weights.size();
        state.phasor.resize(count);
        state.lowCut.resize(count);
        state.filters.resize(count);
        state.model.resize(count);
        for (int m = 0; m < detection.taps; ++m) state.tapPhasors[m].resize(count);
        for (size_t i = 0; i < count; ++i) {
            const int32_t k = band.firstBin + static_cast<int32_t>(i);
            const double f = k * sampleRate / frameLength;
            state.phasor[i] = std::polar(1.0, -kTwoPi * k * detection.lag / frameLength);
            state.lowCut[i] = biquadResponse(BiquadKind::kHighPass, lowCutHz, kQ, sampleRate, f);
            for (int m = 0; m < detection.taps; ++m)
                state.tapPhasors[m][i] = std::polar(band.weights[i] / band.weightSum,
                                                    kTwoPi * k * (m + 1) * detection.lag / frameLength);
        }
        m_bands.push_back(std::move(state));
    }
}

std::vector<std::array<double, DelayDetection::kMaxTaps>> DelayModel::evaluate(double mixPercent, double feedbackPercent,
                                                                               double highCutHz)
{
    // Feedback is capped at 0.98 even when a caller passes up to 95 %, so the echo series always
    // shrinks.
    const double g = std::clamp(mixPercent / 100.0, 0.0, 1.0);
    const double f = std::clamp(feedbackPercent / 100.0, 0.0, 0.98);
    // The cached high cut starts at −1, so the first call builds the filters. Later calls at the
    // same high cut, as in most of fitDelay's grid, reuse them.
    if (highCutHz != m_cachedHighCut) {
        for (size_t b = 0; b < m_bands.size(); ++b) {
            const DelayBand& band = m_detection.bands[b];
            BandState& state = m_bands[b];
            for (size_t i = 0; i < state.filters.size(); ++i) {
                const double freq = (band.firstBin + static_cast<double>(i)) * m_sampleRate / m_frameLength;
                state.filters[i] = biquadResponse(BiquadKind::kLowPass, highCutHz, kQ, m_sampleRate, freq) * state.lowCut[i];
            }
        }
        m_cachedHighCut = highCutHz;
    }
    const auto& overlap = m_detection.overlap;
    int echoes = 1;
    while (echoes < 16 && std::pow(f, echoes) * overlap[static_cast<size_t>(echoes)] > 1e-4) ++echoes;

    std::vector<std::array<double, DelayDetection::kMaxTaps>> predicted(m_bands.size());
    for (size_t b = 0; b < m_bands.size(); ++b) {
        BandState& state = m_bands[b];
        const size_t count = state.model.size();
        double mean = 0.0;
        const std::vector<double>& weights = m_detection.bands[b].weights;
        for (size_t i = 0; i < count; ++i) {
            const std::complex<double> z = state.phasor[i];
            const std::complex<double> loop = f * state.filters[i];
            // Echo j is delayed j times and passes the feedback filters j − 1 times.
            std::complex<double> term = z, sum = 0.0;
            for (int j = 0; j < echoes; ++j) {
                sum += overlap[static_cast<size_t>(j)] * term;
                term *= z * loop;
            }
            // Dry plus mixed echoes. The 1e-12 keeps the log finite in a full notch. Taking out
            // the weighted mean and projecting onto the tap phasors gives amplitudes on the same
            // scale as the measured ripple.
            const std::complex<double> h = (1.0 - g) + g * sum;
            state.model[i] = std::log(std::norm(h) + 1e-12);
            mean += weights[i] * state.model[i];
        }
        mean /= m_detection.bands[b].weightSum;
        for (int m = 0; m < m_detection.taps; ++m) {
            std::complex<double> coefficient = 0.0;
            const auto& tap = state.tapPhasors[m];
            for (size_t i = 0; i < count; ++i) coefficient += (state.model[i] - mean) * tap[i];
            predicted[b][static_cast<size_t>(m)] = std::abs(coefficient);
        }
    }
    return predicted;
}

// Squared misfit per band and tap over that tap's noise power, weighted by the band's weight; taps
// after the first count two thirds as much.
double delayFitCost(const DelayDetection& detection,
                    const std::vector<std::array<double, DelayDetection::kMaxTaps>>& predicted)
{
    double cost = 0.0;
    for (size_t b = 0; b < detection.bands.size() && b < predicted.size(); ++b)
        for (int m = 0; m < detection.taps; ++m) {
            const double d = detection.measured[b][static_cast<size_t>(m)] - predicted[b][static_cast<size_t>(m)];
            cost += detection.bands[b].bandWeight * d * d / (detection.noise[b][static_cast<size_t>(m)] + 1e-5)
                    / (m == 0 ? 1.0 : 1.5);
        }
    return cost;
}

DelayFit fitDelay(const DelayDetection& detection, double sampleRate, int32_t frameLength, double lowCutHz)
{
    DelayModel model(detection, sampleRate, frameLength, lowCutHz);
    const auto cost = [&](double mix, double feedback, double highCut) {
        return delayFitCost(detection, model.evaluate(mix, feedback, highCut));
    };
    DelayFit fit;
    // At mix 0 the model is flat and every prediction is 0, so this is the cost of the measured
    // ripple alone.
    fit.baselineCost = cost(0, 0, 12000);
    double best = 1e300, mix = 0, feedback = 0, highCut = 12000;
    // 18 mix values by 16 feedback values, 288 evaluations at a 12 kHz high cut. The mix never
    // goes below 1 %, because refinement clamps it to 1..55.
    for (int m = 3; m <= 54; m += 3)
        for (int fb = 0; fb <= 90; fb += 6) {
            const double c = cost(m, fb, 12000);
            if (c < best) {
                best = c;
                mix = m;
                feedback = fb;
            }
        }
    // The high cut is chosen for the best grid mix and feedback only; a candidate replaces the
    // best only when strictly cheaper.
    for (double hc : {1200.0, 2000.0, 3000.0, 4500.0, 6500.0, 9000.0, 12000.0, 16000.0, 20000.0}) {
        const double c = cost(mix, feedback, hc);
        if (c < best) {
            best = c;
            highCut = hc;
        }
    }
    double mixStep = 1.5, feedbackStep = 3.0, ratio = 1.25;
    // Six coordinate passes whose steps shrink by 0.6: the mix step goes from 1.5 to about 0.12,
    // and the high-cut ratio goes from 1.25 to about 1.02.
    for (int pass = 0; pass < 6; ++pass) {
        const auto tryCandidate = [&](double m, double fb, double hc) {
            const double c = cost(m, fb, hc);
            if (c < best) {
                best = c;
                mix = m;
                feedback = fb;
                highCut = hc;
            }
        };
        tryCandidate(std::clamp(mix - mixStep, 1.0, 55.0), feedback, highCut);
        tryCandidate(std::clamp(mix + mixStep, 1.0, 55.0), feedback, highCut);
        tryCandidate(mix, std::clamp(feedback - feedbackStep, 0.0, 95.0), highCut);
        tryCandidate(mix, std::clamp(feedback + feedbackStep, 0.0, 95.0), highCut);
        tryCandidate(mix, feedback, std::clamp(highCut / ratio, 800.0, 20000.0));
        tryCandidate(mix, feedback, std::clamp(highCut * ratio, 800.0, 20000.0));
        mixStep *= 0.6;
        feedbackStep *= 0.6;
        ratio = 1.0 + (ratio - 1.0) * 0.6;
    }
    fit.mixPercent = mix;
    fit.feedbackPercent = feedback;
    fit.highCutHz = highCut;
    fit.bestCost = best;
    return fit;
}

std::vector<float> applyDelayModelSpectrum(std::span<const float> signal, double sampleRate,
                                           const EffectMatchParams& params)
{
    std::vector<float> copy(signal.begin(), signal.end());
    if (!params.delayOn || signal.empty()) return copy;
    // Padded to a power of two at least 2 s longer than the signal, because the transform needs
    // that length and the inverse comb's tail then wraps into padding. One second at 48 kHz needs
    // 144000 and gets 262144.
    const size_t needed = samples(2.0 * sampleRate) + signal.size();
    int32_t length = 2;
    while (static_cast<size_t>(length) < needed) length *= 2;
    copy.resize(static_cast<size_t>(length), 0.0f);
    std::vector<std::complex<double>> bins(static_cast<size_t>(length / 2 + 1));
    realForward(copy.data(), length, bins.data());

    const double g = params.delayMixPercent / 100.0;
    const double f = params.delayFeedbackPercent / 100.0;
    const double delay = params.delayTimeMs * 0.001 * sampleRate;
    for (size_t i = 0; i < bins.size(); ++i) {
        const double freq = static_cast<double>(i) * sampleRate / length;
        const std::complex<double> lowCut =
            biquadResponse(BiquadKind::kHighPass, params.delayFeedbackLowCutHz, kQ, sampleRate, freq);
        const std::complex<double> highCut =
            biquadResponse(BiquadKind::kLowPass, params.delayFeedbackHighCutHz, kQ, sampleRate, freq);
        const std::complex<double> z = std::polar(1.0, -kTwoPi * static_cast<double>(i) * delay / length);
        // The closed-form comb with feedback filters; the parameters are used as given, without
        // the clamps the model applies.
        const std::complex<double> h = (1.0 - g) + g * z / (1.0 - z * f * lowCut * highCut);
        // The gain peaks near 15.8 where |h| is about 0.032 and falls to 0 where h is 0.
        bins[i] *= std::conj(h) / (std::norm(h) + 0.001);  // regularised: the comb's notches are not blown up
    }
    std::vector<double> out(static_cast<size_t>(length));
    realInverse(bins.data(), length, out.data());
    // The padding is dropped, so the output has the input's length.
    copy.resize(signal.size());
    for (size_t i = 0; i < copy.size(); ++i) copy[i] = static_cast<float>(out[i]);
    return copy;
}

}  // namespace quillo::analysis
