#include "pitch_tracker.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp {

void PitchTracker::prepare(double sampleRate) noexcept
{
    m_sampleRate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    m_fill = 0;
    publishInvalid();
}

void PitchTracker::push(const float* samples, int32_t count) noexcept
{
    if (samples == nullptr) return;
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
    // valid last, so a reader that sees it set finds at least this analysis begun.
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
    for (int32_t k = 0; k < kWindowSize; ++k) peak = std::max(peak, std::fabs(x[k]));
    if (peak < kSilencePeak) {
        publishInvalid();
        return;
    }

    // Lags are compared in double first: an absurd rate must not overflow the int.
    const double sr = m_sampleRate;
    const int32_t tauMax = static_cast<int32_t>(std::min(sr / kLowestHz, static_cast<double>(kMaxLag)));
    const double tauMinExact = sr / kHighestHz;
    if (tauMinExact >= tauMax) {
        publishInvalid();
        return;
    }
    int32_t tauMin = static_cast<int32_t>(tauMinExact);
    if (tauMin < 3) tauMin = 2;
    if (tauMin >= tauMax) {
        publishInvalid();
        return;
    }

    // d(τ) = Σ_{k<1024} (x[k] − x[k+τ])². The lag is the inner loop so the
    // compiler can vectorise it without reassociating any sum: each d(τ) still
    // adds its terms in k order.
    float* d = m_difference.data();
    std::fill_n(d, tauMax, 0.0f);
    constexpr int32_t kTerms = kWindowSize - kMaxLag;
    for (int32_t k = 0; k < kTerms; ++k) {
        const float xk = x[k];
        const float* shifted = x + k;
        for (int32_t tau = 0; tau < tauMax; ++tau) {
            const float diff = xk - shifted[tau];
            d[tau] += diff * diff;
        }
    }

    float* r = m_normalized.data();
    r[0] = 1.0f;
    float running = 0.0f;
    for (int32_t tau = 1; tau < tauMax; ++tau) {
        running += d[tau];
        r[tau] = d[tau] * static_cast<float>(tau) / std::max(running, 1e-12f);
    }

    int32_t tau = tauMin;
    while (tau <= tauMax - 2 && !(r[tau] < kThreshold)) ++tau;
    if (tau > tauMax - 2) {
        publishInvalid();
        return;
    }
    while (tau + 1 < tauMax && r[tau] > r[tau + 1]) ++tau;

    float lag = static_cast<float>(tau);
    if (tau > 0 && tau < tauMax - 1) {
        const float a = r[tau - 1];
        const float b = r[tau];
        const float c = r[tau + 1];
        const float g = a - 2.0f * b + c;
        if (std::fabs(g) > 1e-12f) lag = static_cast<float>(tau) + 0.5f * (a - c) / g;
    }
    if (!(lag > 0.0f)) {
        publishInvalid();
        return;
    }

    const float hz = static_cast<float>(sr) / lag;
    if (!(hz >= kLowestHz && hz <= kHighestHz)) {
        publishInvalid();
        return;
    }

    const double semitones = 12.0 * std::log2(static_cast<double>(hz) / 440.0) + 69.0;
    const auto nearest = static_cast<int32_t>(std::lround(semitones));
    const auto cents = static_cast<float>((semitones - nearest) * 100.0);
    const int32_t note = ((nearest % 12) + 12) % 12;
    const int32_t octave = nearest / 12 - 1;
    publish(hz, cents, note, octave);
}

}  // namespace quillo::dsp
