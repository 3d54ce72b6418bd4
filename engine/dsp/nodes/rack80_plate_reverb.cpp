/*
 * Runs a plate reverb one sample at a time. A pre-delay, a one-pole bandwidth filter and four
 * input allpasses feed two cross-coupled halves of a tank. Each half holds a modulated allpass, a
 * delay, damping, a two-band decay, a second allpass and a second delay. prepare sizes every
 * buffer for the largest size at the given rate, so update can change size, decay, filters and
 * output taps later without allocating. process runs both halves from the previous sample's
 * opposite output, sums seven signed taps per side from the tank's lines, and narrows the pair by
 * the width.
 */
#include "rack80_plate_reverb.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp::nodes {

using rack80::clampValue;
using rack80::flush;

namespace {

// The published tank is given at this rate; lengths and taps scale from it.
constexpr double kReferenceRate = 29761.0;
constexpr double kTwoPi = 6.283185307179586;
// Input allpass lengths in reference samples; the first two use m_diffusion1 and the last two
// m_diffusion2.
constexpr int32_t kDiffuserLengths[4] = {142, 107, 379, 277};
struct HalfLengths { int32_t modulated, delay1, allpass2, delay2; };
// Per half, in reference samples: the modulated allpass, first delay, second allpass and second
// delay; half A comes first.
constexpr HalfLengths kHalfLengths[2] = {{672, 4453, 1800, 3720}, {908, 4217, 2656, 3163}};

// Output taps: sign, half (0 A, 1 B), buffer (1 delay 1, 2 allpass 2, 3 delay 2),
// position at the reference rate.
struct OutputTapSpec { float sign; int32_t half; int32_t buffer; int32_t position; };
constexpr OutputTapSpec kLeftTaps[7] = {
    {+1, 1, 1, 266}, {+1, 1, 1, 2974}, {-1, 1, 2, 1913}, {+1, 1, 3, 1996},
    {-1, 0, 1, 1990}, {-1, 0, 2, 187}, {-1, 0, 3, 1066}};
constexpr OutputTapSpec kRightTaps[7] = {
    {+1, 0, 1, 353}, {+1, 0, 1, 3627}, {-1, 0, 2, 1228}, {+1, 0, 3, 2673},
    {-1, 1, 1, 2111}, {-1, 1, 2, 335}, {-1, 1, 3, 121}};

// Rounds up, so a buffer is never shorter than the scaled length.
int32_t ceilLength(double nominal, double scale) { return static_cast<int32_t>(std::ceil(nominal * scale)); }

// g / (1 + g) of a trapezoidal one-pole at hz, after the two ranges.
float onePoleCoefficient(float hz, double lo, double hi, double rate) noexcept
{
    // First the caller's range, then 10 Hz to 0.45 of the rate, which keeps tan away from its pole
    // at half the rate.
    const double f = clampValue(clampValue(hz, lo, hi), 10.0, 0.45 * rate);
    // Example: 1000 Hz at 48 kHz gives g ≈ 0.0655 and a coefficient of about 0.0615.
    const double g = std::tan(M_PI * f / rate);
    return static_cast<float>(g / (1.0 + g));
}

// Wraps an index that is at most one size out of range, in either direction: −3 with size 100
// becomes 97.
int32_t wrap(int32_t i, int32_t size) noexcept { return i < 0 ? i + size : (i >= size ? i - size : i); }

}  // namespace

void Rack80PlateReverb::prepare(float sampleRate)
{
    if (!(std::isfinite(sampleRate) && sampleRate > 0.0f)) {
        m_sampleRate = 0.0f;  // stays unprepared: process returns silence
        return;
    }
    m_sampleRate = sampleRate;
    const double sr = sampleRate;
    // update clamps size to at most 2, so buffers sized at twice the reference scale hold every
    // size. At 48 kHz, x ≈ 3.226, and the first diffuser gets 459 + 8 = 467 points.
    const double x = sr / kReferenceRate * 2.0;  // every buffer holds the largest size
    // Room for 0.93 s of pre-delay; update clamps the delay to the line's size − 2.
    m_preDelayLine.assign(static_cast<size_t>(std::ceil(0.93 * sr)) + 8, 0.0f);
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t n = ceilLength(kDiffuserLengths[i], x) + 8;
        m_diffusers[i].buffer.assign(static_cast<size_t>(std::max(2, n)), 0.0f);
        // Until update runs, each diffuser cycles through n points; update then sets the length
        // for the current size.
        m_diffusers[i].active = n;
    }
    for (int32_t h = 0; h < 2; ++h) {
        Half& half = m_halves[h];
        const HalfLengths& l = kHalfLengths[h];
        // The modulated line also gets 4 ms beyond its scaled length for the excursion, which
        // update caps at 2 ms.
        half.modulated.buffer.assign(static_cast<size_t>(ceilLength(l.modulated, x) + static_cast<int32_t>(0.004 * sr) + 8), 0.0f);
        half.delay1.buffer.assign(static_cast<size_t>(ceilLength(l.delay1, x) + 8), 0.0f);
        half.allpass2.buffer.assign(static_cast<size_t>(ceilLength(l.allpass2, x) + 8), 0.0f);
        half.delay2.buffer.assign(static_cast<size_t>(ceilLength(l.delay2, x) + 8), 0.0f);
        for (Line* line : {&half.modulated, &half.delay1, &half.allpass2, &half.delay2})
            line->size = static_cast<int32_t>(line->buffer.size());
    }
    // reset clears the new buffers and indices, then update reapplies the last parameters at the
    // new rate.
    reset();
    update(m_params);
}

void Rack80PlateReverb::reset() noexcept
{
    std::fill(m_preDelayLine.begin(), m_preDelayLine.end(), 0.0f);
    m_preDelayIndex = 0;
    for (Diffuser& d : m_diffusers) {
        std::fill(d.buffer.begin(), d.buffer.end(), 0.0f);
        d.index = 0;
    }
    for (Half& half : m_halves) {
        for (Line* line : {&half.modulated, &half.delay1, &half.allpass2, &half.delay2}) {
            std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
            line->index = 0;
        }
        half.damping = 0.0f;
        half.crossoverLow = 0.0f;
    }
    m_bandwidthState = 0.0f;
    m_lastA = m_lastB = 0.0f;
}

void Rack80PlateReverb::update(const Rack80ReverbParams& params) noexcept
{
    m_params = params;
    // Before a valid prepare, only the parameters are kept.
    if (m_sampleRate <= 0.0f) return;
    const double sr = m_sampleRate;
    const double size = clampValue(params.size, 0.5, 2.0);
    const double s = sr / kReferenceRate * size;
    m_scale = static_cast<float>(s);

    for (int32_t i = 0; i < 4; ++i) {
        Diffuser& d = m_diffusers[i];
        // Nominal lengths at the current size, each at least 1 and never longer than the buffer.
        // An index already past the new length restarts at 0.
        d.nominal = std::max(1, static_cast<int32_t>(kDiffuserLengths[i] * s));
        d.active = std::min(static_cast<int32_t>(d.buffer.size()), d.nominal);
        if (d.index >= d.active) d.index = 0;
    }
    // The same rule for the tank's fixed delays: scaled, at least 1, and at most the buffer.
    const auto length = [s](int32_t nominal, const Line& line) {
        return std::min(std::max(1, static_cast<int32_t>(nominal * s)), static_cast<int32_t>(line.buffer.size()));
    };
    for (int32_t h = 0; h < 2; ++h) {
        Half& half = m_halves[h];
        const HalfLengths& l = kHalfLengths[h];
        // The modulated allpass gets no length here; runHalf reads it at this fractional base
        // delay plus the modulation.
        half.baseDelay = static_cast<float>(l.modulated * s);
        half.delay1.length = length(l.delay1, half.delay1);
        half.allpass2.length = length(l.allpass2, half.allpass2);
        half.delay2.length = length(l.delay2, half.delay2);
        half.dampingCoefficient = onePoleCoefficient(params.dampingHz, 500.0, 20000.0, sr);
    }
    // Pre-delay is truncated to whole samples and clamped to [0, line size − 2].
    m_preDelay = static_cast<int32_t>(clampValue(sr * params.preDelayMs / 1000.0, 0.0,
                                                 static_cast<double>(m_preDelayLine.size()) - 2.0));
    m_bandwidthCoefficient = onePoleCoefficient(params.bandwidthHz, 1000.0, 20000.0, sr);
    const double diffusion = clampValue(params.diffusion, 0.0, 1.0);
    // Input allpass gains scale with diffusion: at full diffusion, 0.75 for the first two and
    // 0.625 for the last two.
    m_diffusion1 = static_cast<float>(0.75 * diffusion);
    m_diffusion2 = static_cast<float>(0.625 * diffusion);

    // One pass through a half multiplies by its gain; both halves together last
    // 21589 reference samples, so this falls 60 dB in the decay time.
    const double c = -3.0 * size * 21589.0 / kReferenceRate;
    const double decay = clampValue(params.decaySeconds, 0.05, 1.0e9);
    // bassRatio scales the decay time of the band below the crossover.
    const double lowDecay = clampValue(clampValue(params.bassRatio, 0.2, 4.0) * decay, 0.05, 1.0e9);
    // Each half has gain 10^(c / (2·decay)), and two halves make one loop, so after decay seconds
    // the level has fallen 60 dB. Example: size 1 and 2 s give c ≈ −2.176 and about 0.286 per
    // half. Both gains stop at 0.9995.
    m_highGain = static_cast<float>(std::min(0.9995, std::pow(10.0, c / (2.0 * decay))));
    m_lowGain = static_cast<float>(std::min(0.9995, std::pow(10.0, c / (2.0 * lowDecay))));
    // Freeze replaces both gains with a fixed near-unity gain; process also mutes the input, and
    // runHalf skips damping.
    if (params.freeze) m_highGain = m_lowGain = 0.99998f;
    // One-pole low-pass coefficient 1 − e^(−2π·fc/sr) for the crossover.
    m_crossoverCoefficient = static_cast<float>(1.0 - std::exp(-kTwoPi * clampValue(params.crossoverHz, 50.0, 5000.0) / sr));
    const double rate = clampValue(params.modRateHz, 0.0, 5.0);
    m_halves[0].phaseIncrement = static_cast<float>(rate / sr);
    // Half B's modulation rate is 1.37 times half A's, so the two sines drift apart.
    m_halves[1].phaseIncrement = static_cast<float>(1.37 * rate / sr);
    for (Half& half : m_halves) {
        half.stepSine = static_cast<float>(std::sin(kTwoPi * half.phaseIncrement));
        half.stepCosine = static_cast<float>(std::cos(kTwoPi * half.phaseIncrement));
        // Zero makes modulation recompute sin and cos on its next call, since the step pair has
        // changed.
        half.resync = 0;
    }
    // Excursion in samples: 2 ms at 48 kHz is 96.
    m_excursion = static_cast<float>(clampValue(params.modExcursionMs, 0.0, 2.0) * 0.001 * sr);

    const auto place = [this](const OutputTapSpec (&specs)[7], std::array<OutputTap, 7>& taps) {
        for (size_t i = 0; i < 7; ++i) {
            const OutputTapSpec& t = specs[i];
            const Half& half = m_halves[static_cast<size_t>(t.half)];
            const Line& line = t.buffer == 1 ? half.delay1 : (t.buffer == 2 ? half.allpass2 : half.delay2);
            // Positions scale with size like the lines and stop at size − 1: 266 at a scale of
            // about 1.613 becomes 429.
            const int32_t behind = std::min(static_cast<int32_t>(static_cast<float>(t.position) * m_scale), line.size - 1);
            // line is the tap's slot in sumTaps' arrays, 3·half + buffer − 1, so half B's first
            // delay is slot 3.
            taps[i] = {3 * t.half + t.buffer - 1, behind, t.sign};
        }
    };
    place(kLeftTaps, m_leftTaps);
    place(kRightTaps, m_rightTaps);
    m_width = static_cast<float>(clampValue(params.width, 0.0, 1.0));
}

Rack80PlateReverb::Output Rack80PlateReverb::sumTaps() const noexcept
{
    const float* data[6];
    int32_t index[6], size[6];
    for (size_t h = 0; h < 2; ++h) {
        const Line* lines[3] = {&m_halves[h].delay1, &m_halves[h].allpass2, &m_halves[h].delay2};
        for (size_t b = 0; b < 3; ++b) {
            data[3 * h + b] = lines[b]->buffer.data();
            index[3 * h + b] = lines[b]->index;
            size[3 * h + b] = lines[b]->size;
        }
    }
    // Each tap `behind` + 1 samples before its line's index (behind < size).
    const auto sum = [&](const std::array<OutputTap, 7>& taps) {
        float total = 0.0f;
        for (const OutputTap& t : taps) {
            // behind < size keeps i above −size, so a single wrap is enough.
            int32_t i = index[t.line] - t.behind - 1;
            if (i < 0) i += size[t.line];
            total += t.sign * data[t.line][i];
        }
        // Each side's signed tap total is scaled by 0.6.
        return 0.6f * total;
    };
    return {sum(m_leftTaps), sum(m_rightTaps)};
}

float Rack80PlateReverb::modulation(Half& half, int32_t h) noexcept
{
    half.phase += half.phaseIncrement;
    if (half.phase >= 1.0f) half.phase -= 1.0f;
    if (--half.countdown <= 0) {
        m_generator = m_generator * 1664525u + 1013904223u;
        // The top 24 bits scaled by 2^-23 give [0, 2), shifted to a random target in [−1, 1).
        half.randomTarget = static_cast<float>(m_generator >> 8) * 0x1p-23f - 1.0f;
        // A new target every 0.35 s for half A and 0.55 s for half B.
        half.countdown = std::max(1, static_cast<int32_t>((0.35 + 0.2 * h) * m_sampleRate));
    }
    // The random part moves toward its target by 5e-5 of the gap per sample.
    half.random += (half.randomTarget - half.random) * 5e-5f;
    constexpr int32_t kResync = 64;
    if (--half.resync <= 0) {
        half.sine = std::sin(static_cast<float>(kTwoPi) * half.phase);
        half.cosine = std::cos(static_cast<float>(kTwoPi) * half.phase);
        half.resync = kResync;
    } else {
        const float s = half.sine * half.stepCosine + half.cosine * half.stepSine;
        half.cosine = half.cosine * half.stepCosine - half.sine * half.stepSine;
        half.sine = s;
    }
    // 0.6 of the sine plus 0.4 of the random part, both within [−1, 1], scaled to at most the
    // excursion in samples.
    return (half.sine * 0.6f + half.random * 0.4f) * m_excursion;
}

float Rack80PlateReverb::runHalf(Half& half, float u, float m) noexcept
{
    // Modulated allpass, read through a Catmull-Rom cubic.
    Line& ap = half.modulated;
    const int32_t size = ap.size;
    // The clamp keeps the four points n − 1 to n + 2 between index − size + 1 and index.
    const float delay = std::clamp(half.baseDelay + m, 2.0f, static_cast<float>(size - 3));
    const float q = static_cast<float>(ap.index) - delay;
    const float floorQ = std::floor(q);
    const auto n = static_cast<int32_t>(floorQ);
    const float f = q - floorQ;
    const float* b = ap.buffer.data();
    // q may be negative; since q ≥ index − size + 3, n − 1 stays above −size, and one wrap brings
    // it into range.
    const int32_t first = wrap(n - 1, size);
    float p0, p1, p2, p3;
    // When the four points do not cross the buffer's end they are read directly; otherwise each
    // one is wrapped.
    if (first + 3 < size) {
        p0 = b[first], p1 = b[first + 1], p2 = b[first + 2], p3 = b[first + 3];
    } else {
        p0 = b[first], p1 = b[wrap(n, size)], p2 = b[wrap(n + 1, size)], p3 = b[wrap(n + 2, size)];
    }
    // Catmull-Rom cubic through p0…p3, evaluated at f between p1 and p2; f = 0 gives p1 exactly.
    const float d = p1 + f * (0.5f * (p2 - p0)
                              + f * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)
                                     + f * (1.5f * (p1 - p2) + 0.5f * (p3 - p0))));
    // Allpass with gain 0.7: the stored value adds 0.7 of the delayed output, and the output
    // subtracts 0.7 of what was stored.
    const float w = u + 0.7f * d;
    ap.write(w);
    const float y = d - 0.7f * w;

    float r = half.delay1.read();
    half.delay1.write(y);
    if (!m_params.freeze) {
        // Trapezoidal one-pole low-pass for damping, skipped under freeze.
        const float v = (r - half.damping) * half.dampingCoefficient;
        r = half.damping + v;
        half.damping = flush(r + v);
    }
    half.crossoverLow = flush(half.crossoverLow + (r - half.crossoverLow) * m_crossoverCoefficient);
    // With r split into low and high bands, this equals lowGain·low + highGain·high, so the band
    // below the crossover decays with lowGain.
    const float t = m_highGain * r + (m_lowGain - m_highGain) * half.crossoverLow;

    const float d2 = half.allpass2.read();
    const float w2 = t + 0.5f * d2;
    half.allpass2.write(w2);
    const float y2 = d2 - 0.5f * w2;

    const float out = half.delay2.read();
    half.delay2.write(y2);
    return out;
}

Rack80PlateReverb::Output Rack80PlateReverb::process(float a, float b) noexcept
{
    if (m_sampleRate <= 0.0f) return {};
    // Mono sum of the two inputs; freeze mutes it, so only the tank keeps sounding.
    const float input = m_params.freeze ? 0.0f : (a + b) * 0.5f;

    const auto preSize = static_cast<int32_t>(m_preDelayLine.size());
    m_preDelayLine[static_cast<size_t>(m_preDelayIndex)] = flush(input);
    // Write first, then read m_preDelay behind: a pre-delay of 0 returns this very sample.
    float y = m_preDelayLine[static_cast<size_t>(wrap(m_preDelayIndex - m_preDelay, preSize))];
    if (++m_preDelayIndex >= preSize) m_preDelayIndex = 0;

    // The same trapezoidal one-pole low-pass as the damping, here limiting the input bandwidth.
    const float v = (y - m_bandwidthState) * m_bandwidthCoefficient;
    y = m_bandwidthState + v;
    m_bandwidthState = flush(y + v);

    for (int32_t i = 0; i < 4; ++i) {
        Diffuser& dif = m_diffusers[i];
        const float g = i < 2 ? m_diffusion1 : m_diffusion2;
        const float d = dif.buffer[static_cast<size_t>(dif.index)];
        // The input allpasses use the opposite sign convention to the tank's: the stored value is
        // y − g·d and the output d + g·w.
        const float w = y - g * d;
        dif.buffer[static_cast<size_t>(dif.index)] = flush(w);
        y = d + g * w;
        if (++dif.index >= dif.active) dif.index = 0;
    }

    const float modA = modulation(m_halves[0], 0);
    const float modB = modulation(m_halves[1], 1);
    // Each half takes the diffused input plus the other half's output from the previous sample;
    // m_lastA and m_lastB change only after both halves have run.
    const float outA = runHalf(m_halves[0], y + m_lastB, modA);
    const float outB = runHalf(m_halves[1], y + m_lastA, modB);
    m_lastA = outA;
    m_lastB = outB;

    const Output taps = sumTaps();
    const float yL = taps.left;
    const float yR = taps.right;
    // Mid/side width: width 0 gives both sides the mid, 1 leaves them as tapped. Example: left 1,
    // right 0 and width 0.5 give 0.75 and 0.25.
    const float mid = (yL + yR) * 0.5f;
    const float side = (yL - yR) * 0.5f * m_width;
    Output out{mid + side, mid - side};
    if (!std::isfinite(out.left)) out.left = 0.0f;
    if (!std::isfinite(out.right)) out.right = 0.0f;
    return out;
}

}  // namespace quillo::dsp::nodes
