#include "ir_merge.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace quillo::analysis {

namespace {
constexpr int64_t kMaxMergedLength = 8192;  // the longest response the cabinet slot takes
constexpr int64_t kMaxFade = 512;
// Up to this many products beyond the cut the tail is summed directly (the
// app's own merges, 8192 × 2048, stay well within); longer ones by transform.
constexpr int64_t kDirectTailProducts = int64_t{1} << 25;

using Complex = std::complex<double>;

// In-place radix-2 transform of a power-of-two length; `inverse` without the 1/n.
void transform(std::vector<Complex>& x, bool inverse)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(len);
        const size_t half = len / 2;
        std::vector<Complex> twiddle(half);
        for (size_t k = 0; k < half; ++k) twiddle[k] = std::polar(1.0, angle * static_cast<double>(k));
        for (size_t start = 0; start < n; start += len)
            for (size_t k = 0; k < half; ++k) {
                const Complex u = x[start + k];
                const Complex v = x[start + k + half] * twiddle[k];
                x[start + k] = u + v;
                x[start + k + half] = u - v;
            }
    }
}

// The energy of the convolution's samples from `cut` on, by one transform of
// both responses packed together and one inverse (double precision).
double tailEnergyByTransform(const float* a, int64_t na, const float* b, int64_t nb, int64_t cut)
{
    const int64_t full = na + nb - 1;
    size_t n = 1;
    while (static_cast<int64_t>(n) < full) n <<= 1;
    std::vector<Complex> z(n);
    for (int64_t i = 0; i < na; ++i) z[static_cast<size_t>(i)].real(a[i]);
    for (int64_t i = 0; i < nb; ++i) z[static_cast<size_t>(i)].imag(b[i]);
    transform(z, false);
    // A and B from the packed spectrum; their product goes back in place.
    std::vector<Complex> product(n);
    for (size_t k = 0; k < n; ++k) {
        const Complex zk = z[k];
        const Complex zm = std::conj(z[(n - k) % n]);
        const Complex ak = 0.5 * (zk + zm);
        const Complex bk = Complex(0.0, -0.5) * (zk - zm);
        product[k] = ak * bk;
    }
    transform(product, true);
    double energy = 0.0;
    const double scale = 1.0 / static_cast<double>(n);
    for (int64_t i = cut; i < full; ++i) {
        const double y = product[static_cast<size_t>(i)].real() * scale;
        energy += y * y;
    }
    return energy;
}

// y[n] for n in [from, to): the direct sum, first sample by first sample.
std::vector<double> convolveRange(const float* a, int64_t na, const float* b, int64_t nb, int64_t from, int64_t to)
{
    std::vector<double> y(static_cast<size_t>(to - from), 0.0);
    for (int64_t i = std::max<int64_t>(0, from - nb + 1); i < std::min(na, to); ++i) {
        const double ai = a[i];
        if (ai == 0.0) continue;
        const int64_t jFrom = std::max<int64_t>(0, from - i);
        const int64_t jTo = std::min(nb, to - i);
        double* row = y.data() + (i + jFrom - from);
        for (int64_t j = jFrom; j < jTo; ++j) row[j - jFrom] += ai * b[j];
    }
    return y;
}

double energyOf(const std::vector<double>& y)
{
    double e = 0.0;
    for (const double v : y) e += v * v;
    return e;
}

}  // namespace

int32_t mergeImpulseResponses(const float* first, int32_t firstLength, const float* second, int32_t secondLength,
                              float* out, int32_t outLength, double* tailDb)
{
    if (second == nullptr || out == nullptr || secondLength <= 0 || outLength <= 0) return 0;
    if (first == nullptr || firstLength <= 0) {
        const int32_t n = std::min(outLength, secondLength);
        std::copy_n(second, n, out);
        return n;
    }

    // Only the samples kept are computed directly; the whole convolution is
    // needed only for the energy report, and then only as an energy.
    const int64_t na = firstLength;
    const int64_t nb = secondLength;
    const int64_t full = na + nb - 1;
    const int64_t cut = std::min({int64_t{outLength}, kMaxMergedLength, full});
    std::vector<double> y = convolveRange(first, na, second, nb, 0, cut);

    if (tailDb != nullptr) {
        double beyond = 0.0;
        if (cut < full) {
            int64_t headProducts = 0;
            for (int64_t i = 0; i < std::min(na, cut); ++i) headProducts += std::min(nb, cut - i);
            beyond = na * nb - headProducts <= kDirectTailProducts
                         ? energyOf(convolveRange(first, na, second, nb, cut, full))
                         : tailEnergyByTransform(first, na, second, nb, cut);
        }
        const double total = energyOf(y) + beyond;
        *tailDb = (beyond > 0.0 && total > 0.0) ? 10.0 * std::log10(beyond / total) : -200.0;
    }
    if (cut < full) {
        // The first faded sample keeps its value; the gain falls towards 0 at the last kept one.
        const int64_t fade = std::min(cut / 4, kMaxFade);
        for (int64_t j = cut - fade; j < cut; ++j)
            y[static_cast<size_t>(j)] *= 0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(j - cut + fade) /
                                                               static_cast<double>(fade));
    }
    // Limited before narrowing: a sum past the float range stays the largest float, not infinity.
    constexpr double kMax = std::numeric_limits<float>::max();
    for (int64_t i = 0; i < cut; ++i) out[i] = static_cast<float>(std::clamp(y[static_cast<size_t>(i)], -kMax, kMax));
    return static_cast<int32_t>(cut);
}

}  // namespace quillo::analysis
