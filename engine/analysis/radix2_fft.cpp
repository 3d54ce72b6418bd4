/*
 * Performs an in-place radix-2 decimation-in-time complex transform: a bit-reversal reordering,
 * then log2(n) butterfly stages, with the inverse scaled by 1/n at the end. Lengths below 2 return
 * at once, and any other length that is not a power of two throws std::invalid_argument before any
 * element moves.
 */
#include "radix2_fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace quillo::analysis {
namespace {

// The textbook product; std::complex's operator* adds NaN recovery that costs a
// library call per multiply and changes nothing for finite values.
inline std::complex<double> times(std::complex<double> a, std::complex<double> b) noexcept
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace

void radix2Fft(std::vector<std::complex<double>>& data, bool inverse)
{
    const size_t n = data.size();
    if (n < 2) return;
    if ((n & (n - 1)) != 0) throw std::invalid_argument("radix2Fft: the length is not a power of two");

    // j holds the bit-reversed index of i; swapping only when i < j moves each pair exactly once.
    // For n = 8, i = 1 pairs with 4 and i = 3 with 6.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    for (size_t d = 2; d <= n; d <<= 1) {
        const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(d);
        // w starts at 1 and is multiplied by this stage root after each butterfly, so butterfly k
        // uses step^k.
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        const size_t half = d / 2;
        for (size_t b = 0; b < n; b += d) {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < half; ++k) {
                const std::complex<double> t = times(w, data[b + k + half]);
                // This line must come first, because it reads data[b + k] before the next line
                // overwrites it.
                data[b + k + half] = data[b + k] - t;
                data[b + k] += t;
                w = times(w, step);
            }
        }
    }
    if (inverse) {
        const double length = static_cast<double>(n);
        for (auto& x : data) x = {x.real() / length, x.imag() / length};
    }
}

}  // namespace quillo::analysis
