#include "complex_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace quillo::dsp {

template <typename T>
void ComplexFft<T>::prepare(int64_t size)
{
    if (size < 1 || (size & (size - 1)) != 0)
        throw std::invalid_argument("FFT length " + std::to_string(size) + " is not a power of two");
    m_size = size;
    const int64_t half = size / 2;
    const int64_t quarter = size / 4;
    m_twiddles.resize(static_cast<size_t>(half));
    // Angles are computed for the first quarter only; the second quarter is the
    // first turned by −90°, which is exact, so both halves are equally accurate.
    const int64_t direct = quarter > 0 ? quarter : half;
    for (int64_t k = 0; k < direct; ++k) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
        m_twiddles[static_cast<size_t>(k)] = {static_cast<T>(std::cos(angle)), static_cast<T>(std::sin(angle))};
    }
    for (int64_t k = direct; k < half; ++k) {
        const std::complex<T> w = m_twiddles[static_cast<size_t>(k - quarter)];
        m_twiddles[static_cast<size_t>(k)] = {w.imag(), -w.real()};
    }
}

template <typename T>
void ComplexFft<T>::transform(std::complex<T>* data, bool inverse) const noexcept
{
    const int64_t n = m_size;
    for (int64_t i = 1, j = 0; i < n; ++i) {  // bit-reversed order, with a reversed counter
        int64_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    const T sign = inverse ? T(-1) : T(1);  // the inverse turns the other way
    // The stages up to a cache-sized span run block by block, so a long
    // transform sweeps memory only for its last few stages. The butterflies
    // are the same, so the result is too.
    const int64_t block = std::min<int64_t>(n, kCacheBlock);
    for (int64_t first = 0; first < n; first += block)
        for (int64_t span = 2; span <= block; span <<= 1) stage(data + first, block, span, sign);
    for (int64_t span = block * 2; span <= n; span <<= 1) stage(data, n, span, sign);
}

template <typename T>
void ComplexFft<T>::stage(std::complex<T>* data, int64_t count, int64_t span, T sign) const noexcept
{
    const int64_t half = span / 2;
    const int64_t stride = m_size / span;
    for (int64_t start = 0; start < count; start += span) {
        std::complex<T>* low = data + start;
        std::complex<T>* high = low + half;
        for (int64_t k = 0; k < half; ++k) {
            const std::complex<T> w = m_twiddles[static_cast<size_t>(k * stride)];
            const T wr = w.real();
            const T wi = sign * w.imag();
            // Written out: std::complex's operator* takes a slow path for NaN checks.
            const T tr = high[k].real() * wr - high[k].imag() * wi;
            const T ti = high[k].real() * wi + high[k].imag() * wr;
            const T ar = low[k].real();
            const T ai = low[k].imag();
            low[k] = {ar + tr, ai + ti};
            high[k] = {ar - tr, ai - ti};
        }
    }
}

template <typename T>
void ComplexFft<T>::inverse(std::complex<T>* data) const noexcept
{
    transform(data, true);
    const T scale = T(1) / static_cast<T>(m_size);
    for (int64_t i = 0; i < m_size; ++i) data[i] *= scale;
}

template class ComplexFft<float>;
template class ComplexFft<double>;

}  // namespace quillo::dsp
