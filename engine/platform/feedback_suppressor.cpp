/*
 * Detects acoustic feedback in a stereo stream and answers it with notch filters and gain changes.
 * process() mixes each input sample to mono into a 1024-sample ring and, every 512 samples, calls
 * analyseFrame(), which windows and transforms the ring, follows the strongest narrow peak over
 * successive frames and tests three detectors against that history. A detection goes to
 * addOrDeepenNotch(), which adds or deepens a notch and sets the duck or mute counters that
 * process() turns into a smoothed gain. m_sampleClock, counted in process(), is the single time
 * base for notch lifetimes and for spacing detections.
 */
#include "feedback_suppressor.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp::platform {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

// Prepared at 48 kHz from the start, so process() works even if prepare() is never called.
FeedbackSuppressor::FeedbackSuppressor() noexcept { prepare(48000); }

void FeedbackSuppressor::prepare(int32_t sampleRate) noexcept
{
    // A non-positive rate falls back to 48000.
    m_sampleRate = sampleRate > 0 ? sampleRate : 48000;
    m_hop = 512;
    for (int32_t i = 0; i < kFrameSize; ++i)
        m_window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * i / (kFrameSize - 1)));
    m_ring.fill(0.0f);
    // One twiddle factor per butterfly offset, half the frame size, each a unit complex number
    // with a negative angle.
    for (int32_t k = 0; k < kFrameSize / 2; ++k) m_twiddles[k] = std::polar(1.0, -2.0 * kPi * k / kFrameSize);
    // One-pole smoothing coefficients with 5 ms (falling) and 500 ms (rising) time constants; at
    // 48000 Hz the attack is 1 - exp(-1/240), about 0.0042.
    m_attack = 1.0f - std::exp(-1.0f / (0.005f * static_cast<float>(m_sampleRate)));
    m_release = 1.0f - std::exp(-1.0f / (0.5f * static_cast<float>(m_sampleRate)));
    m_ringIndex = 0;
    m_sinceAnalysis = 0;
    m_candidateBin = -1;
    clearTrack();
    m_gain = m_gainTarget = 1.0f;
    m_duckSamples = m_muteSamples = 0;
    m_notches.fill(Notch{});
    m_notchCount = 0;
    // -1e9 marks an empty slot so far in the past that it never counts as within the last 10 s.
    std::fill(std::begin(m_detectionTimes), std::end(m_detectionTimes), -1e9);
    m_detectionCounter = 0;
    m_sampleClock = 0.0;
}

void FeedbackSuppressor::process(float* left, float* right, int32_t frames) noexcept
{
    // When both pointers alias, only the left write is made; the right path then filters the same
    // input and would write the same value.
    const bool sameBuffer = left == right;
    for (int32_t i = 0; i < frames; ++i) {
        // The ring is fed before the notches, so analysis always sees the unfiltered signal.
        m_ring[m_ringIndex] = (left[i] + right[i]) * 0.5f;
        m_ringIndex = (m_ringIndex + 1) % kFrameSize;
        // One analysis every 512 samples with a 1024-sample frame: each frame overlaps the
        // previous one by half.
        if (++m_sinceAnalysis >= m_hop) {
            m_sinceAnalysis = 0;
            analyseFrame();
        }

        float l = left[i];
        float r = right[i];
        // Notches run in series; each keeps separate state per channel, index 0 left and 1 right.
        for (int32_t n = 0; n < m_notchCount; ++n) {
            Notch& f = m_notches[n];
            const float yl = f.b0 * l + f.z1[0];
            f.z1[0] = f.b1 * l - f.a1 * yl + f.z2[0];
            f.z2[0] = f.b2 * l - f.a2 * yl;
            l = yl;
            const float yr = f.b0 * r + f.z1[1];
            f.z1[1] = f.b1 * r - f.a1 * yr + f.z2[1];
            f.z2[1] = f.b2 * r - f.a2 * yr;
            r = yr;
        }

        // Muting holds the target at 0 until its count runs out; ducking only counts down, its 0.1
        // target having been set by addOrDeepenNotch.
        if (m_muteSamples > 0) {
            m_gainTarget = 0.0f;
            if (--m_muteSamples == 0) m_gainTarget = 1.0f;
        } else if (m_duckSamples > 0) {
            if (--m_duckSamples == 0) m_gainTarget = 1.0f;
        }
        // Falling uses the fast attack coefficient and rising the slow release one, so ducks bite
        // in milliseconds and recover over about half a second.
        m_gain += (m_gainTarget - m_gain) * (m_gainTarget < m_gain ? m_attack : m_release);

        left[i] = m_gain * l;
        if (!sameBuffer) right[i] = m_gain * r;
        m_sampleClock += 1.0;
    }
}

// In-place radix-2 transform of m_spectrum: a bit-reversal permutation, then butterflies whose
// twiddle index steps by kFrameSize / length.
void FeedbackSuppressor::fft() noexcept
{
    auto& x = m_spectrum;
    for (int32_t i = 1, j = 0; i < kFrameSize; ++i) {
        int32_t bit = kFrameSize >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (int32_t length = 2; length <= kFrameSize; length <<= 1) {
        const int32_t stride = kFrameSize / length;
        for (int32_t start = 0; start < kFrameSize; start += length) {
            for (int32_t k = 0; k < length / 2; ++k) {
                const std::complex<double> t = m_twiddles[k * stride] * x[start + k + length / 2];
                x[start + k + length / 2] = x[start + k] - t;
                x[start + k] += t;
            }
        }
    }
}

void FeedbackSuppressor::analyseFrame() noexcept
{
    // Lifetime in samples, 30 s at 48000 Hz being 1,440,000; an expired notch is replaced by the
    // last one, so notch order is not kept.
    const double lifetime = static_cast<double>(m_thresholds.notchLifetimeS) * m_sampleRate;
    for (int32_t n = 0; n < m_notchCount;) {
        if (m_sampleClock - m_notches[n].setAt > lifetime) {
            m_notches[n] = m_notches[m_notchCount - 1];
            m_notches[m_notchCount - 1] = Notch{};
            --m_notchCount;
        } else {
            ++n;
        }
    }

    double energy = 0.0;
    for (int32_t k = 0; k < kFrameSize; ++k) {
        // Starting at the write index reads the ring oldest sample first.
        const float s = m_ring[(m_ringIndex + k) % kFrameSize];
        energy += static_cast<double>(s) * s;
        m_spectrum[k] = std::complex<double>(static_cast<double>(s) * m_window[k], 0.0);
    }
    // Mean square of the unwindowed frame in dB; the 1e-20 floor makes silence about -200 dB.
    const float level = static_cast<float>(10.0 * std::log10(energy / kFrameSize + 1e-20));
    fft();

    // At 48000 Hz each bin is 46.875 Hz: kmin is 4 (200 Hz truncated) and kmax is 213 (10 kHz);
    // the 509 cap stops the ±2-bin sum short of the frame end.
    const int32_t kmin = std::max(2, static_cast<int32_t>(m_thresholds.minFrequencyHz * kFrameSize / m_sampleRate));
    const int32_t kmax = std::min(509, static_cast<int32_t>(10000.0 * kFrameSize / m_sampleRate));
    auto power = [&](int32_t k) { return std::norm(m_spectrum[k]); };
    int32_t peak = kmin;
    double total = 0.0;
    for (int32_t k = kmin; k <= kmax; ++k) {
        total += power(k);
        if (power(k) > power(peak)) peak = k;
    }
    double around = 0.0;
    for (int32_t k = peak - 2; k <= peak + 2; ++k)
        if (k >= 0 && k < kFrameSize) around += power(k);
    // Share of the band's power lying within two bins of the peak; a pure tone gives close to 1.
    const float concentration = total > 0.0 ? static_cast<float>(around / total) : 0.0f;

    if (concentration < m_thresholds.minConcentration || level < m_thresholds.minLevelDb) {
        clearTrack();
        m_candidateBin = -1;
        return;
    }
    // A peak that moves more than one bin starts a fresh track, so the detectors only ever see one
    // stable peak.
    if (m_candidateBin < 0 || std::abs(peak - m_candidateBin) > 1) {
        clearTrack();
        m_candidateBin = peak;
    }
    // At 256 entries the oldest entry is dropped to make room.
    if (m_trackCount == kMaxTrack) {
        m_trackStart = (m_trackStart + 1) % kMaxTrack;
        --m_trackCount;
    }
    m_track[(m_trackStart + m_trackCount) % kMaxTrack] = {level, concentration};
    ++m_trackCount;

    // Window lengths in analysis frames: at 48000 Hz a frame is about 10.7 ms, so rise is 28
    // frames, hold 112 and steady 75.
    const double framesPerMs = 0.001 * m_sampleRate / m_hop;
    const int32_t w1 = std::max(4, static_cast<int32_t>(m_thresholds.riseWindowMs * framesPerMs));
    const int32_t w2 = static_cast<int32_t>(m_thresholds.holdWindowMs * framesPerMs);
    const int32_t w3 = static_cast<int32_t>(m_thresholds.steadyWindowMs * framesPerMs);
    const int32_t n = m_trackCount;

    auto spreadAndMean = [&](int32_t w, float& spread, float& meanConcentration) {
        float lo = 1e9f, hi = -1e9f;
        double sum = 0.0;
        for (int32_t i = n - w; i < n; ++i) {
            lo = std::min(lo, trackAt(i).levelDb);
            hi = std::max(hi, trackAt(i).levelDb);
            sum += trackAt(i).concentration;
        }
        spread = hi - lo;
        meanConcentration = static_cast<float>(sum / w);
    };

    bool fired = false;
    // Rise detector: within the window every step lies between -0.6 and +3 dB, the total rise
    // reaches riseMinDb, and the level is at least 2 dB above the window's midpoint.
    if (n >= w1) {
        const float first = trackAt(n - w1).levelDb;
        bool smooth = true;
        for (int32_t i = n - w1 + 1; i < n && smooth; ++i) {
            const float step = trackAt(i).levelDb - trackAt(i - 1).levelDb;
            smooth = step >= -0.6f && step <= 3.0f;
        }
        fired = smooth && level - first >= m_thresholds.riseMinDb && level >= m_thresholds.riseMinLevelDb &&
                level >= trackAt(n - w1 + w1 / 2).levelDb + 2.0f;
    }
    // Hold detector: a loud peak whose level stays within 1.5 dB, has not fallen 0.5 dB since the
    // window start and stays highly concentrated.
    if (!fired && w2 > 0 && n >= w2 && level >= m_thresholds.holdMinLevelDb) {
        float spread, mean;
        spreadAndMean(w2, spread, mean);
        fired = spread <= m_thresholds.holdMaxSpreadDb && trackAt(n - w2).levelDb - level < 0.5f &&
                mean >= m_thresholds.holdMinConcentration;
    }
    // Steady detector: the same test over a shorter window with its own limits and a 1 dB fall
    // allowance.
    if (!fired && w3 > 0 && n >= w3 && level >= m_thresholds.steadyMinLevelDb) {
        float spread, mean;
        spreadAndMean(w3, spread, mean);
        fired = spread <= m_thresholds.steadyMaxSpreadDb && trackAt(n - w3).levelDb - level < 1.0f &&
                mean >= m_thresholds.steadyMinConcentration;
    }
    if (!fired) return;

    // Parabolic fit over the log power of the peak and its neighbours; delta is a fractional bin
    // offset. Example: peak 21 with delta 0.3 at 48000 Hz gives 21.3 × 46.875, about 998 Hz.
    const double a = std::log(power(peak - 1) + 1e-30);
    const double b = std::log(power(peak) + 1e-30);
    const double g = std::log(power(peak + 1) + 1e-30);
    const double delta = 0.5 * (a - g) / (a - 2.0 * b + g + 1e-30);
    addOrDeepenNotch(static_cast<float>((peak + delta) * m_sampleRate / kFrameSize));
    // After a detection the track restarts, so the same peak must fill a whole window again before
    // the next one.
    clearTrack();
    m_candidateBin = -1;
}

void FeedbackSuppressor::design(Notch& notch, float frequency, float depthDb) const noexcept
{
    // A is 10^(dB/40), so -24 dB gives about 0.251; dividing sin(w) by 40 makes a very narrow cut.
    const double A = std::pow(10.0, depthDb / 40.0);
    const double w = 2.0 * kPi * frequency / m_sampleRate;
    const double alpha = std::sin(w) / 40.0;
    const double a0 = 1.0 + alpha / A;
    notch.b0 = static_cast<float>((1.0 + alpha * A) / a0);
    // b1 and a1 are equal, the same -2cos(w)/a0 term. Filter state is not reset here, so
    // redesigning a running notch does not clear it.
    notch.b1 = notch.a1 = static_cast<float>(-2.0 * std::cos(w) / a0);
    notch.b2 = static_cast<float>((1.0 - alpha * A) / a0);
    notch.a2 = static_cast<float>((1.0 - alpha / A) / a0);
    notch.frequency = frequency;
    notch.depthDb = depthDb;
}

void FeedbackSuppressor::addOrDeepenNotch(float frequency) noexcept
{
    Notch* near = nullptr;
    for (int32_t n = 0; n < m_notchCount; ++n)
        if (std::fabs(m_notches[n].frequency - frequency) < 0.04f * frequency) near = &m_notches[n];
    bool placed = true;
    if (near != nullptr) {
        // Each hit deepens by 12 dB down to -48 dB (-24, -36, -48), moves the notch to the new
        // frequency, restarts its lifetime and ducks the output to 0.1 for 0.3 s.
        design(*near, frequency, std::max(near->depthDb - 12.0f, -48.0f));
        near->setAt = m_sampleClock;
        m_gainTarget = 0.1f;
        m_duckSamples = static_cast<int32_t>(0.3 * m_sampleRate);
    } else if (m_notchCount < kMaxNotches) {
        Notch& fresh = m_notches[m_notchCount++];
        design(fresh, frequency, -24.0f);
        fresh.setAt = m_sampleClock;
    } else {
        placed = false;
    }

    // The last three detection times sit in a three-slot ring; any detection counts, whether or
    // not a notch was placed.
    m_detectionTimes[m_detectionCounter % 3] = m_sampleClock;
    ++m_detectionCounter;
    const double tenSeconds = 10.0 * m_sampleRate;
    const bool threeRecent = std::all_of(std::begin(m_detectionTimes), std::end(m_detectionTimes),
                                         [&](double t) { return m_sampleClock - t < tenSeconds; });
    // Three detections within 10 s, or no free notch slot, mute for 3 s and clear the times, so
    // the next mute needs three new detections.
    if (threeRecent || !placed) {
        m_muteSamples = static_cast<int32_t>(3.0 * m_sampleRate);
        std::fill(std::begin(m_detectionTimes), std::end(m_detectionTimes), -1e9);
    }
}

}  // namespace quillo::dsp::platform
