/*
 * Estimates how two simultaneous recordings line up. findPlayedLag packs both signals into one
 * complex transform, forms the cross spectrum, and picks the lag with the largest absolute
 * correlation. frameCoherence then pairs frames of the two signals at that lag through
 * HannFramePair and accumulates the per-bin cross power and both auto powers into a
 * magnitude-squared coherence. The usual order is to find the lag first and then pass it to
 * frameCoherence.
 */
#include "tone_match_alignment.h"

#include <algorithm>
#include <complex>

#include "dsp/complex_fft.h"
#include "tone_match_spectrum.h"

namespace quillo::analysis {

namespace {
constexpr int64_t kLagSearchSamples = int64_t{1} << 20;
}

int64_t findPlayedLag(std::span<const float> reference, std::span<const float> played, int64_t maxLag)
{
    const auto used = std::min({static_cast<int64_t>(reference.size()), static_cast<int64_t>(played.size()),
                                kLagSearchSamples});
    if (used <= 0 || maxLag < 0) return 0;
    // Padding to at least twice `used` keeps the circular correlation free of wrap-around for
    // every lag within ±(used − 1); used = 1000 gives n = 2048.
    int64_t n = 1;
    while (n < 2 * used) n <<= 1;

    // Both real signals go through one transform: the reference in the real
    // part, the played signal in the imaginary part.
    std::vector<std::complex<double>> z(static_cast<size_t>(n));
    // Samples past `used` stay zero.
    for (int64_t i = 0; i < used; ++i)
        z[static_cast<size_t>(i)] = {cleanSample(reference[static_cast<size_t>(i)]),
                                     cleanSample(played[static_cast<size_t>(i)])};
    const dsp::ComplexFft<double> fft(n);
    fft.forward(z.data());
    // Cross spectrum conj(X)·Y; it is Hermitian, so bin n−k is the conjugate of bin k.
    for (int64_t k = 0; k <= n / 2; ++k) {
        const std::complex<double> zk = z[static_cast<size_t>(k)];
        const std::complex<double> zc = std::conj(z[static_cast<size_t>((n - k) % n)]);
        // x is the reference spectrum, (Z[k] + conj Z[n−k]) / 2. y is the played spectrum, (Z[k] −
        // conj Z[n−k]) / 2i, which is written out as (d.imag/2, −d.real/2).
        const std::complex<double> x = 0.5 * (zk + zc);
        const std::complex<double> d = zk - zc;
        const std::complex<double> y{0.5 * d.imag(), -0.5 * d.real()};
        // c = conj(x)·y, written out by hand.
        const std::complex<double> c{x.real() * y.real() + x.imag() * y.imag(), x.real() * y.imag() - x.imag() * y.real()};
        // Each pass fills both bin k and bin n − k, so looping only up to n/2 covers the whole
        // spectrum.
        z[static_cast<size_t>(k)] = c;
        z[static_cast<size_t>((n - k) % n)] = std::conj(c);
    }
    // After the inverse, index m holds the correlation at lag m, and a negative lag m sits at n +
    // m. Only the relative size matters below, so the transform's scaling has no effect on the
    // choice.
    fft.inverse(z.data());

    const int64_t reach = std::min(maxLag, n - 1);
    int64_t best = 0;
    double bestValue = -1.0;
    for (int64_t m = -reach; m <= reach; ++m) {
        // The absolute value lets a played signal with inverted polarity still align.
        const double value = std::abs(z[static_cast<size_t>(m < 0 ? n + m : m)].real());
        if (value > bestValue) {  // strictly greater: the smallest of equal lags stays
            bestValue = value;
            best = m;
        }
    }
    return best;
}

// Sums x·conj(y), |x|² and |y|² per bin over the usable frames, then takes |Σx·conj(y)|² / (Σ|x|²
// · Σ|y|²). The result lies in [0, 1]. A single frame would give exactly 1 in every bin, which is
// why two usable frames are required.
std::vector<double> frameCoherence(std::span<const float> reference, std::span<const float> played,
                                   std::span<const int64_t> frames, int64_t lag)
{
    const auto n = std::min(static_cast<int64_t>(reference.size()), static_cast<int64_t>(played.size()));
    std::vector<std::complex<double>> cross(kToneMatchBins);
    std::vector<double> referencePower(kToneMatchBins, 0.0);
    std::vector<double> playedPower(kToneMatchBins, 0.0);
    HannFramePair pair;
    int32_t used = 0;
    for (const int64_t s : frames) {
        // For example, lag = −100 drops every frame that starts before sample 100, because its
        // played frame would begin before the signal does.
        if (s + lag < 0 || s + lag + kToneMatchFrame > n) continue;
        pair.transform(reference.data() + s, played.data() + s + lag);
        for (int32_t k = 0; k < kToneMatchBins; ++k) {
            const std::complex<double> x = pair.first(k);
            const std::complex<double> y = pair.second(k);
            cross[static_cast<size_t>(k)] += std::complex<double>(x.real() * y.real() + x.imag() * y.imag(),
                                                                  x.imag() * y.real() - x.real() * y.imag());  // x·conj(y)
            referencePower[static_cast<size_t>(k)] += std::norm(x);
            playedPower[static_cast<size_t>(k)] += std::norm(y);
        }
        ++used;
    }
    std::vector<double> coherence(kToneMatchBins, 0.0);
    if (used < 2) return coherence;
    for (int32_t k = 0; k < kToneMatchBins; ++k) {
        const double product = referencePower[static_cast<size_t>(k)] * playedPower[static_cast<size_t>(k)];
        // Bins where either power sums to 0 stay at coherence 0.
        if (product > 0.0) coherence[static_cast<size_t>(k)] = std::norm(cross[static_cast<size_t>(k)]) / product;
    }
    return coherence;
}

}  // namespace quillo::analysis
