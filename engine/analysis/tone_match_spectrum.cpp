/*
 * Picks the loud frames of a recording and averages their Hann-windowed power spectra.
 * activeFrames yields frame starts that have a full 8192 samples behind them, which is what
 * averagePowerSpectrum reads. The averaging feeds frames two at a time through one HannFramePair,
 * whose single complex FFT carries a pair of real frames at once.
 */
#include "tone_match_spectrum.h"

#include <algorithm>
#include <numbers>

namespace quillo::analysis {

std::vector<int64_t> activeFrames(std::span<const float> signal)
{
    const auto count = static_cast<int64_t>(signal.size());
    std::vector<double> rms;
    // Trailing samples that do not fill a whole frame are never measured: 20000 samples give
    // starts 0, 4096 and 8192 only.
    for (int64_t start = 0; start + kToneMatchFrame <= count; start += kToneMatchHop) {
        double sum = 0.0;
        for (int64_t i = start; i < start + kToneMatchFrame; ++i) {
            const double x = cleanSample(signal[static_cast<size_t>(i)]);
            sum += x * x;
        }
        rms.push_back(std::sqrt(sum / kToneMatchFrame));
    }
    const double loudest = rms.empty() ? 0.0 : *std::max_element(rms.begin(), rms.end());
    const double threshold = std::max(std::pow(10.0, -3.5), 1e-2 * loudest);
    std::vector<int64_t> kept;
    for (size_t i = 0; i < rms.size(); ++i)
        if (rms[i] >= threshold) kept.push_back(static_cast<int64_t>(i) * kToneMatchHop);
    return kept;
}

HannFramePair::HannFramePair()
    : m_window(kToneMatchFrame), m_fft(kToneMatchFrame), m_buffer(kToneMatchFrame)
{
    for (int32_t i = 0; i < kToneMatchFrame; ++i)
        m_window[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kToneMatchFrame);
}

void HannFramePair::transform(const float* first, const float* second)
{
    for (int32_t i = 0; i < kToneMatchFrame; ++i) {
        const double w = m_window[static_cast<size_t>(i)];
        m_buffer[static_cast<size_t>(i)] = {first != nullptr ? cleanSample(first[i]) * w : 0.0,
                                            second != nullptr ? cleanSample(second[i]) * w : 0.0};
    }
    m_fft.forward(m_buffer.data());
}

// With z = a + i·b for real a and b: A[k] = (Z[k] + conj Z[N−k]) / 2 and
// B[k] = (Z[k] − conj Z[N−k]) / 2i.
std::complex<double> HannFramePair::first(int32_t k) const noexcept
{
    const std::complex<double> z = m_buffer[static_cast<size_t>(k)];
    // The modulo maps k = 0 to bin 0 itself, the one index whose mirror N−k would fall outside the
    // buffer.
    const std::complex<double> c = std::conj(m_buffer[static_cast<size_t>((kToneMatchFrame - k) % kToneMatchFrame)]);
    return 0.5 * (z + c);
}

std::complex<double> HannFramePair::second(int32_t k) const noexcept
{
    const std::complex<double> z = m_buffer[static_cast<size_t>(k)];
    const std::complex<double> c = std::conj(m_buffer[static_cast<size_t>((kToneMatchFrame - k) % kToneMatchFrame)]);
    const std::complex<double> d = z - c;
    // Dividing d by 2i is the same as multiplying it by −i/2, which swaps its parts and negates
    // one of them.
    return {0.5 * d.imag(), -0.5 * d.real()};
}

std::vector<double> averagePowerSpectrum(std::span<const float> signal, std::span<const int64_t> frames)
{
    std::vector<double> power(kToneMatchBins, 0.0);
    if (frames.empty()) return power;
    HannFramePair pair;
    for (size_t f = 0; f < frames.size(); f += 2) {
        const float* a = signal.data() + frames[f];
        // With an odd frame count, the last frame is paired with silence, and the spectrum of that
        // empty partner is not added.
        const float* b = f + 1 < frames.size() ? signal.data() + frames[f + 1] : nullptr;
        pair.transform(a, b);
        for (int32_t k = 0; k < kToneMatchBins; ++k) {
            power[static_cast<size_t>(k)] += std::norm(pair.first(k));
            if (b != nullptr) power[static_cast<size_t>(k)] += std::norm(pair.second(k));
        }
    }
    // This divides by the number of frames, not by the number of FFT calls, because each pair
    // contributes two spectra.
    for (double& p : power) p /= static_cast<double>(frames.size());
    return power;
}

}  // namespace quillo::analysis
