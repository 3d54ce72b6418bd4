/*
 * Tunes by running YIN pitch detection on non-overlapping 2048-sample windows. push fills m_window
 * on the audio thread and calls detectPitch each time it is full. detectPitch works in stages: a
 * silence gate, a squared-difference function over lags below 1024, a cumulative-mean
 * normalisation, a threshold search for the first dip, then parabolic refinement and conversion to
 * note and cents. Each result goes out through relaxed atomics that reading() collects. Every
 * rejected window clears only `valid` and leaves the last published values in place.
 */
#include "pitch_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillo::dsp {

namespace {
using Float4 = float __attribute__((vector_size(16)));

Float4 load4(const float* p) noexcept
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store4(float* p, Float4 v) noexcept { std::memcpy(p, &v, sizeof v); }

// d(τ) = Σ_{k<1024} (x[k] − x[k+τ])² for τ < tauMax. Four lags at a time in
// vector registers, four terms per pass; every d(τ) still adds its terms in k
// order, as the plain sum does. The analysis runs
// inside one audio block, so its cost is the tuner's block-time spike.
void computeDifference(const float* x, float* d, int32_t tauMax) noexcept
{
    constexpr int32_t kTerms = PitchTracker::kWindowSize - PitchTracker::kMaxLag;
    // tauMax rounded down to a multiple of 4; the lags above it take the scalar loop below. For
    // example, tauMax 872 gives vectorEnd 872 and no tail.
    const int32_t vectorEnd = tauMax - tauMax % 4;
    std::fill_n(d, tauMax, 0.0f);
    // k stops at 1024 terms, so the largest index read is 1020 + 3 + 1023 = 2046, inside the
    // 2048-sample window.
    for (int32_t k = 0; k < kTerms; k += 4) {
        const float x0 = x[k], x1 = x[k + 1], x2 = x[k + 2], x3 = x[k + 3];
        for (int32_t tau = 0; tau < vectorEnd; tau += 4) {
            Float4 acc = load4(d + tau);
            const Float4 e0 = x0 - load4(x + k + tau);
            acc += e0 * e0;
            const Float4 e1 = x1 - load4(x + k + 1 + tau);
            acc += e1 * e1;
            const Float4 e2 = x2 - load4(x + k + 2 + tau);
            acc += e2 * e2;
            const Float4 e3 = x3 - load4(x + k + 3 + tau);
            acc += e3 * e3;
            store4(d + tau, acc);
        }
        for (int32_t tau = vectorEnd; tau < tauMax; ++tau) {
            float acc = d[tau];
            for (int32_t j = 0; j < 4; ++j) {
                const float e = x[k + j] - x[k + j + tau];
                acc += e * e;
            }
            d[tau] = acc;
        }
    }
}
}  // namespace

void PitchTracker::prepare(double sampleRate) noexcept
{
    m_sampleRate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    m_fill = 0;
    publishInvalid();
}

void PitchTracker::push(const float* samples, int32_t count) noexcept
{
    if (samples == nullptr) return;
    // A count of 0 or less appends nothing. One call may complete several windows, and each is
    // analysed before refilling starts.
    for (int32_t i = 0; i < count; ++i) {
        m_window[static_cast<size_t>(m_fill)] = samples[i];
        if (++m_fill == kWindowSize) {
            detectPitch();
            m_fill = 0;
        }
    }
}

TunerReading PitchTracker::reading() const noexcept
{
    TunerReading r;
    r.hz = m_hz.load(std::memory_order_relaxed);
    r.cents = m_cents.load(std::memory_order_relaxed);
    r.note = m_note.load(std::memory_order_relaxed);
    r.octave = m_octave.load(std::memory_order_relaxed);
    r.valid = m_valid.load(std::memory_order_relaxed);
    return r;
}

void PitchTracker::publish(float hz, float cents, int32_t note, int32_t octave) noexcept
{
    m_hz.store(hz, std::memory_order_relaxed);
    m_cents.store(cents, std::memory_order_relaxed);
    m_note.store(note, std::memory_order_relaxed);
    m_octave.store(octave, std::memory_order_relaxed);
    m_valid.store(true, std::memory_order_relaxed);
}

void PitchTracker::detectPitch() noexcept
{
    const float* x = m_window.data();

    float peak = 0.0f;
    // Windows whose largest magnitude stays under kSilencePeak are treated as no signal, not as a
    // pitch.
    for (int32_t k = 0; k < kWindowSize; ++k) peak = std::max(peak, std::fabs(x[k]));
    if (peak < kSilencePeak) {
        publishInvalid();
        return;
    }

    // Lags are compared in double first: an absurd rate must not overflow the int.
    const double sr = m_sampleRate;
    // At 48 kHz this gives 48000 / 55 = 872 (truncated). At 96 kHz 1745 is capped to kMaxLag,
    // 1024.
    const int32_t tauMax = static_cast<int32_t>(std::min(sr / kLowestHz, static_cast<double>(kMaxLag)));
    const double tauMinExact = sr / kHighestHz;
    if (tauMinExact >= tauMax) {
        publishInvalid();
        return;
    }
    // At 48 kHz the shortest lag searched is 48000 / 1200 = 40. Lags 0 and 1 are never searched,
    // because r is built from lag 1 upward.
    int32_t tauMin = static_cast<int32_t>(tauMinExact);
    if (tauMin < 3) tauMin = 2;
    if (tauMin >= tauMax) {
        publishInvalid();
        return;
    }

    computeDifference(x, m_difference.data(), tauMax);
    const float* d = m_difference.data();

    float* r = m_normalized.data();
    r[0] = 1.0f;
    float running = 0.0f;
    // Cumulative mean normalised difference: d(τ) divided by the mean of d(1..τ). It stays near 1
    // away from periodic dips, and the floor on running avoids dividing by zero on constant input.
    for (int32_t tau = 1; tau < tauMax; ++tau) {
        running += d[tau];
        r[tau] = d[tau] * static_cast<float>(tau) / std::max(running, 1e-12f);
    }

    // The first lag under kThreshold is taken, and the loop below then slides to the bottom of
    // that dip. Taking the first dip, rather than the global minimum, avoids picking multiples of
    // the period.
    int32_t tau = tauMin;
    while (tau <= tauMax - 2 && !(r[tau] < kThreshold)) ++tau;
    if (tau > tauMax - 2) {
        publishInvalid();
        return;
    }
    while (tau + 1 < tauMax && r[tau] > r[tau + 1]) ++tau;
    // Still falling at the last lag searched: the period lies beyond the range,
    // and the edge lag would read as a wrong pitch near 55 Hz (53 Hz as A1 +3 cents).
    if (tau == tauMax - 1) {
        publishInvalid();
        return;
    }

    float lag = static_cast<float>(tau);
    // Vertex of the parabola through r at tau−1, tau, tau+1. For example, a = 0.3, b = 0.1, c =
    // 0.2 gives g = 0.3 and lag = tau + 0.167.
    if (tau > 0 && tau < tauMax - 1) {
        const float a = r[tau - 1];
        const float b = r[tau];
        const float c = r[tau + 1];
        const float g = a - 2.0f * b + c;
        if (std::fabs(g) > 1e-12f) lag = static_cast<float>(tau) + 0.5f * (a - c) / g;
    }
    // Written as a negation so that a NaN lag is also rejected.
    if (!(lag > 0.0f)) {
        publishInvalid();
        return;
    }

    const float hz = static_cast<float>(sr) / lag;
    // The interpolated lag can move hz slightly past the range the lag bounds allowed, so the
    // range is checked again here.
    if (!(hz >= kLowestHz && hz <= kHighestHz)) {
        publishInvalid();
        return;
    }

    // MIDI note number, with A4 = 69. For example, 445 Hz gives 69.196, so nearest is 69, cents is
    // +19.6, note is 9 and octave is 69 / 12 − 1 = 4.
    const double semitones = 12.0 * std::log2(static_cast<double>(hz) / 440.0) + 69.0;
    const auto nearest = static_cast<int32_t>(std::lround(semitones));
    const auto cents = static_cast<float>((semitones - nearest) * 100.0);
    const int32_t note = ((nearest % 12) + 12) % 12;
    const int32_t octave = nearest / 12 - 1;
    publish(hz, cents, note, octave);
}

}  // namespace quillo::dsp
