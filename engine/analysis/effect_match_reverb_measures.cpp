/*
 * Measures how sound decays and how spectra differ, for comparing effect renders with recordings.
 * Band-passed level envelopes in 10 ms hops feed decayProfile, which finds attacks and note ends
 * on the widest band and summarises the level drops after them per band; decayProfileDistance
 * compares two such profiles. bandSpectrumFrames and bandSpectrumDistance compare third-octave
 * spectra frame by frame, and tailEmphasisWeights weights frames by how far they sit below recent
 * loud ones. analyzeTailEnvelope and estimateDecayTime measure an impulse response's wet level,
 * decay and peak per octave band. onsetFallBack counts sharp spectral onsets and how many of them
 * fall away quickly.
 */
#include "effect_match_reverb_measures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "effect_match_fft.h"
#include "effect_match_spectra.h"

namespace quillo::analysis {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The third and widest band is also the one decayProfile uses to find attacks and note ends.
constexpr double kBandEdges[DecayProfile::kBands][2] = {{250, 1000}, {1000, 3500}, {150, 7000}};
// Offsets in envelope hops of 10 ms after each attack, from 60 ms to 1.8 s.
constexpr int kDropSteps[DecayProfile::kDelays] = {6, 12, 20, 30, 45, 65, 90, 130, 180};
// The upper and lower edges lie at each centre times and divided by 2^(1/6), which makes
// third-octave bands.
constexpr double kCentres[20] = {100, 125, 160, 200, 250, 315, 400, 500, 630, 800,
                                 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000};

// Truncates a sample count, mapping zero, negative and NaN values to 0.
size_t samples(double v) { return v > 0 ? static_cast<size_t>(v) : 0; }

// A biquad in direct form I, whose state fields carry one stream from sample to sample. d divides
// sin(w0), so it plays the role of 2Q.
struct Section {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    Section(bool highPass, double frequency, double d, double sampleRate)
    {
        const double w0 = kTwoPi * frequency / sampleRate;
        const double alpha = std::sin(w0) / d, c = std::cos(w0);
        const double a0 = 1.0 + alpha;
        b0 = b2 = (highPass ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
        b1 = (highPass ? -(1.0 + c) : (1.0 - c)) / a0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double process(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        return y;
    }
};

// For an even count it returns the upper of the two middle values, so {1, 2, 3, 4} gives 3. An
// empty list gives 0. The copy taken by value keeps nth_element from reordering the caller's data.
double upperMedian(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// An attack is a hop at least 6 dB above the minimum of the previous five hops and within 25 dB of
// top. The loudest of it and the next two hops is taken. It must lie 20 hops after the previous
// attack, and the scan then skips 6 hops past it. The loop bound keeps l + 2 inside the envelope.
std::vector<size_t> findAttacks(const std::vector<double>& e, double top)
{
    std::vector<size_t> attacks;
    size_t l = 5;
    while (l + 3 < e.size()) {
        const double before = *std::min_element(e.begin() + static_cast<ptrdiff_t>(l - 5), e.begin() + static_cast<ptrdiff_t>(l));
        if (e[l] - before < 6 || e[l] < top - 25) {
            ++l;
            continue;
        }
        size_t i = l;
        for (size_t j = l + 1; j <= l + 2; ++j)
            if (e[j] > e[i]) i = j;
        if (attacks.empty() || i >= attacks.back() + 20) {
            attacks.push_back(i);
            l = i + 6;
        } else {
            ++l;
        }
    }
    return attacks;
}

// Rises of 4 dB or more over the last 50 ms's minimum.
bool risesAt(const std::vector<double>& e, size_t n)
{
    // n must be at least 5; findNoteEnds only passes n ≥ m + 5 ≥ 8.
    const double before = *std::min_element(e.begin() + static_cast<ptrdiff_t>(n - 5), e.begin() + static_cast<ptrdiff_t>(n));
    return e[n] - before >= 4;
}

// A note end is a local maximum over ±3 hops, within 30 dB of top. It must be 12 dB or more lower
// 100 hops later, with no rise from 5 to 100 hops after. Accepted ends are at least 101 hops
// apart.
std::vector<size_t> findNoteEnds(const std::vector<double>& e, double top)
{
    std::vector<size_t> ends;
    size_t m = 3;
    while (m + 101 < e.size()) {
        bool candidate = e[m] >= top - 30;
        for (size_t j = m - 3; j <= m + 3 && candidate; ++j) candidate = e[m] >= e[j];
        if (candidate) {
            bool rejected = e[m + 100] > e[m] - 12;
            for (size_t n = m + 5; n <= m + 100 && !rejected; ++n) rejected = risesAt(e, n);
            if (!rejected) {
                ends.push_back(m);
                m += 101;
                continue;
            }
        }
        ++m;
    }
    return ends;
}
}  // namespace

std::vector<float> butterworthBandPass(std::span<const float> x, double lowHz, double highHz, double sampleRate)
{
    const double top = std::min(highHz, 0.45 * sampleRate);
    // Two high-pass and two low-pass sections with 2Q of 1.0824 and 2.613, that is Q 0.541 and
    // 1.307. These are the stages of a fourth-order Butterworth on each edge. The upper edge is
    // held to 0.45 of the rate, so 7000 Hz at an 8000 Hz rate becomes 3600 Hz.
    Section sections[4] = {Section(true, lowHz, 1.0824, sampleRate), Section(true, lowHz, 2.613, sampleRate),
                           Section(false, top, 1.0824, sampleRate), Section(false, top, 2.613, sampleRate)};
    std::vector<float> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double v = x[i];
        for (Section& s : sections) v = s.process(v);
        out[i] = static_cast<float>(v);
    }
    return out;
}

std::vector<double> levelEnvelopeDb(std::span<const float> x, double sampleRate)
{
    // Hops of 10 ms over 20 ms windows, which is 480 and 960 samples at 48000 Hz. Only full
    // windows produce values, so input shorter than one window gives an empty envelope. Silence
    // reads as −200 dB through the 1e-20 floor.
    const size_t hop = std::max<size_t>(1, samples(0.01 * sampleRate));
    const size_t window = 2 * hop;
    std::vector<double> out;
    for (size_t start = 0; start + window <= x.size(); start += hop) {
        double sum = 0.0;
        for (size_t i = start; i < start + window; ++i) sum += static_cast<double>(x[i]) * x[i];
        out.push_back(10.0 * std::log10(sum / static_cast<double>(window) + 1e-20));
    }
    return out;
}

// Interpolates linearly between sorted neighbours. For {0, 10, 20, 30, 40} with q = 0.3, p = 1.2,
// giving 12. An empty list gives 0.
double percentile(std::vector<double> v, double q)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    q = std::clamp(q, 0.0, 1.0);
    const double p = q * static_cast<double>(v.size() - 1);
    const auto i = static_cast<size_t>(p);
    return v[i] + (v[std::min(i + 1, v.size() - 1)] - v[i]) * (p - static_cast<double>(i));
}

DecayProfile decayProfile(std::span<const float> x, double sampleRate)
{
    DecayProfile profile;
    std::vector<double> envelopes[DecayProfile::kBands];
    for (int b = 0; b < DecayProfile::kBands; ++b)
        envelopes[b] = levelEnvelopeDb(butterworthBandPass(x, kBandEdges[b][0], kBandEdges[b][1], sampleRate), sampleRate);
    const std::vector<double>& e = envelopes[2];
    // Fewer than 300 hops, about three seconds, returns the profile untouched.
    if (e.size() < 300) return profile;
    const double top = *std::max_element(e.begin(), e.end());

    const std::vector<size_t> attacks = findAttacks(e, top);
    for (int b = 0; b < DecayProfile::kBands; ++b) {
        const std::vector<double>& env = envelopes[b];
        for (int d = 0; d < DecayProfile::kDelays; ++d) {
            std::vector<double> drops;
            for (size_t a : attacks)
                if (a + static_cast<size_t>(kDropSteps[d]) < env.size())
                    drops.push_back(std::max(env[a + static_cast<size_t>(kDropSteps[d])] - env[a], -60.0));
            profile.attackDrops[static_cast<size_t>(d + 9 * b)] = drops.size() < 4 ? -60.0 : percentile(drops, 0.3);
        }

        std::vector<double> below;
        if (env.size() > 50) {
            const double z = *std::max_element(env.begin(), env.end());
            // For each hop, w is the loudest level over the previous half second, sampled every
            // second hop and including the hop itself, so each entry is at most 0. Only hops whose
            // w is within 35 dB of the band's maximum count, and entries are floored at −50.
            for (size_t j = 50; j < env.size(); ++j) {
                double w = env[j - 50];
                for (size_t k = j - 48; k <= j; k += 2) w = std::max(w, env[k]);
                if (w >= z - 35) below.push_back(std::max(env[j] - w, -50.0));
            }
        }
        profile.levelStats[static_cast<size_t>(2 * b)] = below.empty() ? -50.0 : percentile(below, 0.1);
        profile.levelStats[static_cast<size_t>(2 * b + 1)] = below.empty() ? -50.0 : percentile(below, 0.3);
    }
    profile.attackCount = static_cast<int32_t>(attacks.size());

    const std::vector<size_t> ends = findNoteEnds(e, top);
    profile.noteEndCount = static_cast<int32_t>(ends.size());
    for (int b = 0; b < DecayProfile::kBands; ++b) {
        const std::vector<double>& w = envelopes[b];
        // The band's noise floor, taken as the 5th percentile of its envelope.
        const double floor = percentile(w, 0.05);
        std::vector<double> decays, drops200, drops500, drops1000;
        for (size_t t : ends) {
            if (t + 100 >= w.size()) continue;
            drops200.push_back(w[t + 20] - w[t]);
            drops500.push_back(w[t + 50] - w[t]);
            drops1000.push_back(w[t + 100] - w[t]);
            size_t a = t + 5;
            while (a + 1 < w.size() && a < t + 200 && w[a] > w[t] - 30 && w[a] > floor + 6) ++a;
            // A fit needs at least 25 hops of span and a fall of at least 10 dB across it.
            if (a >= t + 30 && w[t + 5] - w[a] >= 10) {
                double sx = 0, sy = 0, sxx = 0, sxy = 0;
                const auto count = static_cast<double>(a - t - 4);
                for (size_t n = t + 5; n <= a; ++n) {
                    const double px = static_cast<double>(n - t) * 0.01, py = w[n];
                    sx += px; sy += py; sxx += px * px; sxy += px * py;
                }
                const double denominator = count * sxx - sx * sx;
                if (denominator != 0.0) {
                    const double slope = (count * sxy - sx * sy) / denominator;
                    // The slope is in dB per second; the value stored is the time in ms to fall 60
                    // dB, so −30 dB/s gives 2000 ms. Slopes of −1 dB/s or flatter are dropped.
                    if (slope < -1.0) decays.push_back(-60.0 / slope * 1000.0);
                }
            }
        }
        // Each entry is the upper median across note ends, or 0 when a band produced none.
        profile.tails[static_cast<size_t>(b)] = {upperMedian(decays), upperMedian(drops200), upperMedian(drops500),
                                                 upperMedian(drops1000)};
    }
    return profile;
}

// Attack drops count in 3 dB units and level statistics in 2 dB units. If either profile has fewer
// than two note ends, only that level term is returned.
double decayProfileDistance(const DecayProfile& a, const DecayProfile& b)
{
    double level = 0.0;
    for (size_t k = 0; k < a.attackDrops.size(); ++k) {
        const double d = (a.attackDrops[k] - b.attackDrops[k]) / 3.0;
        level += d * d;
    }
    for (size_t k = 0; k < a.levelStats.size(); ++k) {
        const double d = (a.levelStats[k] - b.levelStats[k]) / 2.0;
        level += d * d;
    }
    if (a.noteEndCount < 2 || b.noteEndCount < 2) return level;
    double total = 0.25 * level;
    for (size_t k = 0; k < a.tails.size(); ++k) {
        const DecayProfile::Tail& ta = a.tails[k];
        const DecayProfile::Tail& tb = b.tails[k];
        if (ta.decayMs > 0 && tb.decayMs > 0) {
            // The decay ratio counts in log units of 0.1, so a 10.5% difference is 1. A decay
            // present on one side only costs 25. Each drop difference counts in 2 dB units.
            const double r = std::log(ta.decayMs / tb.decayMs) / 0.1;
            total += r * r;
        } else if (ta.decayMs > 0 || tb.decayMs > 0) {
            total += 25.0;
        }
        for (double d : {ta.drop200 - tb.drop200, ta.drop500 - tb.drop500, ta.drop1000 - tb.drop1000})
            total += (d * 0.5) * (d * 0.5);
    }
    return total;
}

std::vector<BandFrame> bandSpectrumFrames(std::span<const float> x, double sampleRate)
{
    constexpr int32_t kLength = 1024;
    std::vector<BandFrame> frames;
    if (x.size() < static_cast<size_t>(kLength)) return frames;
    const std::vector<double> window = hannWindow(kLength);
    // Hop is 0.0107 s, which is 513 samples at 48000 Hz. At this length low bands share bins: at
    // 48000 Hz the 100 Hz band sums bins 1–2 and the 125 Hz band bin 2 alone, while the 1000 Hz
    // band spans bins 19–23. Input shorter than 1024 samples gives no frames.
    const size_t hop = std::max<size_t>(1, samples(0.0107 * sampleRate));
    const double r = std::pow(2.0, 1.0 / 6.0);
    int32_t lo[20], hi[20];
    for (int c = 0; c < 20; ++c) {
        lo[c] = std::max(1, static_cast<int32_t>(kCentres[c] / r * kLength / sampleRate));
        hi[c] = std::min(512, std::max(lo[c], static_cast<int32_t>(kCentres[c] * r * kLength / sampleRate)));
    }
    std::vector<float> frame(kLength);
    std::vector<std::complex<double>> bins(kLength / 2 + 1);
    for (size_t start = 0; start + kLength <= x.size(); start += hop) {
        for (int32_t i = 0; i < kLength; ++i) frame[static_cast<size_t>(i)] = static_cast<float>(x[start + static_cast<size_t>(i)] * window[static_cast<size_t>(i)]);
        realForward(frame.data(), kLength, bins.data());
        BandFrame levels;
        for (int c = 0; c < 20; ++c) {
            double sum = 0.0;
            for (int32_t k = lo[c]; k <= hi[c]; ++k) sum += std::norm(bins[static_cast<size_t>(k)]);
            levels[static_cast<size_t>(c)] = 10.0 * std::log10(sum + 1e-20);
        }
        frames.push_back(levels);
    }
    return frames;
}

// Only the frames both sequences have are compared, and nine or fewer give 0. Each side is floored
// 60 dB below its own loudest band value. The mean difference per band is removed, so a constant
// level difference in a band costs nothing. The result is the weighted RMS of what remains, with
// frames beyond the weights counting 1.
double bandSpectrumDistance(const std::vector<BandFrame>& reference, const std::vector<BandFrame>& candidate,
                            std::span<const double> weights)
{
    const size_t n = std::min(reference.size(), candidate.size());
    if (n <= 9) return 0.0;
    constexpr size_t kBands = std::tuple_size_v<BandFrame>;
    double topR = -1e300, topC = -1e300;
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < kBands; ++k) {
            topR = std::max(topR, reference[i][k]);
            topC = std::max(topC, candidate[i][k]);
        }
    const double floorR = topR - 60, floorC = topC - 60;
    const auto difference = [&](size_t i, size_t k) {
        return std::max(floorR, reference[i][k]) - std::max(floorC, candidate[i][k]);
    };
    std::array<double, kBands> offset{};
    for (size_t k = 0; k < kBands; ++k) {
        for (size_t i = 0; i < n; ++i) offset[k] += difference(i, k);
        offset[k] /= static_cast<double>(n);
    }
    double sum = 0.0, total = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = i < weights.size() ? weights[i] : 1.0;
        for (size_t k = 0; k < kBands; ++k) {
            const double d = difference(i, k) - offset[k];
            sum += w * d * d;
        }
        total += static_cast<double>(kBands) * w;
    }
    return total > 0 ? std::sqrt(sum / total) : 0.0;
}

// Sums each frame's band powers into one level. Its weight is 1 plus 3 × (dB below the loudest of
// the previous 28 frames) / 20, capped at 4. For example, 10 dB below gives 2.5.
std::vector<double> tailEmphasisWeights(const std::vector<BandFrame>& frames)
{
    std::vector<double> levels(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        double sum = 0.0;
        for (double level : frames[i]) sum += std::pow(10.0, level / 10.0);
        levels[i] = 10.0 * std::log10(sum + 1e-20);
    }
    std::vector<double> weights(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        double loudest = levels[i];
        for (size_t j = i >= 28 ? i - 28 : 0; j < i; ++j) loudest = std::max(loudest, levels[j]);
        weights[i] = 1.0 + 3.0 * std::clamp((loudest - levels[i]) / 20.0, 0.0, 1.0);
    }
    return weights;
}

// Needs at least 200 ms between s and e. Early energy spans 2 ms before to 5 ms after s. The late
// sum runs from 20 ms after s to the last tenth, with the last tenth's mean power subtracted from
// every sample as noise. Bands whose upper edge 1.41·f exceeds 0.45 of the rate keep
// TailAnalysis's defaults; the 4000 Hz band needs a rate of about 12533 Hz or more.
TailAnalysis analyzeTailEnvelope(std::span<const float> x, size_t s, size_t e, double sampleRate)
{
    TailAnalysis out;
    e = std::min(e, x.size());
    if (s + samples(0.2 * sampleRate) >= e) return out;
    const size_t earlyBegin = s >= samples(0.002 * sampleRate) ? s - samples(0.002 * sampleRate) : 0;
    const size_t earlyEnd = std::min(s + samples(0.005 * sampleRate), e);
    const size_t lateStart = s + samples(0.02 * sampleRate);
    const size_t w = (e - s) / 10;
    static constexpr double kCentresHz[4] = {500, 1000, 2000, 4000};
    for (size_t b = 0; b < 4; ++b) {
        const double f = kCentresHz[b];
        if (0.45 * sampleRate < 1.41 * f) continue;
        const std::vector<float> y = butterworthBandPass(x, f / 1.41, 1.41 * f, sampleRate);
        double early = 0.0, noise = 0.0, late = 0.0;
        for (size_t i = earlyBegin; i < earlyEnd; ++i) early += static_cast<double>(y[i]) * y[i];
        for (size_t i = e - w; i < e; ++i) noise += static_cast<double>(y[i]) * y[i];
        noise = w > 0 ? noise / static_cast<double>(w) : 0.0;
        for (size_t i = lateStart; i < e - w; ++i) late += static_cast<double>(y[i]) * y[i] - noise;
        out.wetDb[b] = 10.0 * std::log10(std::max(1e-20, late) / (early + 1e-20));
        if (late > 0) {
            // The decay is measured only when energy remains above the noise estimate.
            const auto [valid, decay] = estimateDecayTime(y, lateStart, e, sampleRate);
            out.bandValid[b] = valid;
            out.decayMs[b] = valid ? decay : 0.0;
        }
    }
    const size_t window = std::max<size_t>(1, samples(0.01 * sampleRate));
    const size_t scanStart = s + samples(0.003 * sampleRate);
    const size_t scanEnd = std::min(s + samples(0.15 * sampleRate), e);
    size_t peak = s;
    double best = -1.0, running = 0.0;
    // A running 10 ms energy sum scanned from 3 ms to 150 ms after s. peak marks the end of the
    // first loudest window, and peakMs is its distance from s.
    for (size_t n = scanStart; n < scanEnd; ++n) {
        running += static_cast<double>(x[n]) * x[n];
        if (n >= scanStart + window) running -= static_cast<double>(x[n - window]) * x[n - window];
        if (running > best) {
            best = running;
            peak = n;
        }
    }
    out.peakMs = static_cast<double>(peak - s) * 1000.0 / sampleRate;
    out.valid = true;
    return out;
}

// Backward integration of the energy from each sample to e, with the mean power of the last tenth
// subtracted per sample. At least 100 ms must lie between a and e.
std::pair<bool, double> estimateDecayTime(std::span<const float> y, size_t a, size_t e, double sampleRate)
{
    e = std::min(e, y.size());
    if (a + samples(0.1 * sampleRate) >= e) return {false, 0.0};
    const size_t c = (e - a) / 10;
    double noise = 0.0;
    for (size_t i = e - c; i < e; ++i) noise += static_cast<double>(y[i]) * y[i];
    noise = c > 0 ? noise / static_cast<double>(c) : 0.0;
    std::vector<double> backward(e - a);
    double sum = 0.0;
    for (size_t n = e; n-- > a;) {
        sum += static_cast<double>(y[n]) * y[n] - noise;
        backward[n - a] = sum;
    }
    const double total = backward[0];
    if (total <= 0) return {false, 0.0};

    bool haveStart = false;
    size_t fitStart = 0, fitEnd = 0;
    double lowest = 0.0;
    for (size_t n = a; n < e; ++n) {
        const double b = backward[n - a];
        // Noise subtraction can drive the integral to zero or below near the end, and the scan
        // stops there.
        if (b <= 0) break;
        const double level = 10.0 * std::log10(b / total);
        if (!haveStart && level <= -5) {
            haveStart = true;
            fitStart = n;
        }
        if (haveStart && level < lowest) {
            lowest = level;
            fitEnd = n;
        }
        if (level <= -25) {
            fitEnd = n;
            break;
        }
    }
    // The fit runs from the first −5 dB point to the −25 dB point, or to the lowest level reached.
    // That lowest level must reach −15 dB.
    if (!haveStart || fitStart >= fitEnd || lowest > -15) return {false, 0.0};

    // At most about 400 points are fitted. The result is the time in ms to fall 60 dB at the
    // fitted slope.
    const size_t step = std::max<size_t>(1, (fitEnd - fitStart) / 400);
    double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
    for (size_t n = fitStart; n <= fitEnd; n += step) {
        const double px = static_cast<double>(n) / sampleRate;
        const double py = 10.0 * std::log10(std::max(1e-30, backward[n - a]) / total);
        sx += px; sy += py; sxx += px * px; sxy += px * py; count += 1;
    }
    const double denominator = count * sxx - sx * sx;
    if (count < 3 || std::fabs(denominator) < 1e-18) return {false, 0.0};
    const double slope = (count * sxy - sx * sy) / denominator;
    if (slope >= -1.0) return {false, 0.0};
    return {true, -60.0 / slope * 1000.0};
}

OnsetFallBack onsetFallBack(std::span<const float> x, double sampleRate)
{
    constexpr double kLowHz = 500, kHighHz = 2000;
    constexpr size_t kRiseHops = 2, kFallHops = 10;
    constexpr double kRiseDb = 15, kAboveFloorDb = 30, kFallDb = 25;
    OnsetFallBack out;
    int32_t n = 2;
    while (n < 0.0853 * sampleRate) n *= 2;
    const auto hop = static_cast<size_t>(n / 8);
    const auto first = static_cast<size_t>(std::ceil(kLowHz * n / sampleRate));
    const auto last = std::min(static_cast<size_t>(n / 2), static_cast<size_t>(kHighHz * n / sampleRate));
    if (x.size() < static_cast<size_t>(n) || last <= first) return out;
    const size_t bins = last - first;
    const size_t frames = (x.size() - static_cast<size_t>(n)) / hop + 1;
    if (frames <= kFallHops + kRiseHops) return out;

    std::vector<float> window(static_cast<size_t>(n)), frame(static_cast<size_t>(n));
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / n));
    std::vector<std::complex<double>> spectrum(static_cast<size_t>(n / 2 + 1));
    std::vector<float> levels(frames * bins);  // frame-major
    float top = -1e30f;
    for (size_t f = 0; f < frames; ++f) {
        const float* at = x.data() + f * hop;
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = window[i] * at[i];
        realForward(frame.data(), n, spectrum.data());
        for (size_t k = 0; k < bins; ++k) {
            const auto level = static_cast<float>(10.0 * std::log10(std::norm(spectrum[first + k]) + 1e-30));
            levels[f * bins + k] = level;
            top = std::max(top, level);
        }
    }
    // Digital silence counts as 120 dB under the loudest point, not as −300 dB.
    for (float& v : levels) v = std::max(v, top - 120.0f);

    size_t fallen = 0;
    std::vector<float> column(frames);
    for (size_t k = 0; k < bins; ++k) {
        for (size_t f = 0; f < frames; ++f) column[f] = levels[f * bins + k];
        // Each bin's floor is the value at rank frames/20 across all frames, taken from a copy.
        const auto fifth = column.begin() + static_cast<ptrdiff_t>(frames / 20);
        std::nth_element(column.begin(), fifth, column.end());
        const float floor = *fifth;
        // An onset point is at least 30 dB above its bin's floor and 15 dB above two hops earlier.
        // It counts as fallen when it is 25 dB or more lower ten hops later. share is fallen
        // points over all points, or 0 when there are none.
        for (size_t f = kRiseHops; f + kFallHops < frames; ++f) {
            const float v = levels[f * bins + k];
            if (v < floor + kAboveFloorDb || v - levels[(f - kRiseHops) * bins + k] < kRiseDb) continue;
            ++out.points;
            if (levels[(f + kFallHops) * bins + k] - v <= -kFallDb) ++fallen;
        }
    }
    out.share = out.points > 0 ? static_cast<double>(fallen) / static_cast<double>(out.points) : 0.0;
    return out;
}

}  // namespace quillo::analysis
