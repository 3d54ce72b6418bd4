#include "real_fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace quillo::dsp {

namespace {
// Written out: std::complex's operator* takes a slow path for NaN checks.
inline std::complex<float> multiply(std::complex<float> a, std::complex<float> b) noexcept
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

std::complex<float> unitRoot(double k, double n)
{
    const double angle = -2.0 * std::numbers::pi * k / n;
    return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}
}  // namespace

void RealFft::prepare(int32_t size)
{
    m_size = size;
    m_half = size / 2;
    int32_t bits = 0;
    while ((1 << bits) < m_half) ++bits;

    m_bitReverse.assign(static_cast<size_t>(m_half), 0);
    for (int32_t i = 0; i < m_half; ++i) {
        int32_t r = 0;
        for (int32_t b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1 << (bits - 1 - b);
        m_bitReverse[static_cast<size_t>(i)] = r;
    }

    m_twiddleForward.resize(static_cast<size_t>(m_half / 2));
    m_twiddleInverse.resize(static_cast<size_t>(m_half / 2));
    for (int32_t k = 0; k < m_half / 2; ++k) {
        m_twiddleForward[static_cast<size_t>(k)] = unitRoot(k, m_half);
        m_twiddleInverse[static_cast<size_t>(k)] = std::conj(m_twiddleForward[static_cast<size_t>(k)]);
    }
    m_split.resize(static_cast<size_t>(m_half) + 1);
    for (int32_t k = 0; k <= m_half; ++k) m_split[static_cast<size_t>(k)] = unitRoot(k, m_size);
}

void RealFft::transform(std::complex<float>* data, bool inverse) const noexcept
{
    const int32_t n = m_half;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = m_bitReverse[static_cast<size_t>(i)];
        if (i < j) std::swap(data[i], data[j]);
    }
    const std::complex<float>* twiddles = inverse ? m_twiddleInverse.data() : m_twiddleForward.data();
    for (int32_t span = 2; span <= n; span <<= 1) {
        const int32_t half = span / 2;
        const int32_t stride = n / span;
        for (int32_t start = 0; start < n; start += span) {
            for (int32_t k = 0; k < half; ++k) {
                const std::complex<float> a = data[start + k];
                const std::complex<float> b = multiply(data[start + k + half], twiddles[k * stride]);
                data[start + k] = a + b;
                data[start + k + half] = a - b;
            }
        }
    }
}

void RealFft::forward(const float* in, float* re, float* im, std::complex<float>* work) const noexcept
{
    const int32_t m = m_half;
    for (int32_t i = 0; i < m; ++i) work[i] = {in[2 * i], in[2 * i + 1]};
    transform(work, false);
    // Even and odd samples were packed as one complex sequence; unpack their
    // spectra and combine them into the spectrum of the whole sequence.
    for (int32_t k = 0; k <= m; ++k) {
        const std::complex<float> zk = work[k == m ? 0 : k];
        const std::complex<float> zc = std::conj(work[k == 0 ? 0 : m - k]);
        const std::complex<float> even = 0.5f * (zk + zc);
        const std::complex<float> diff = zk - zc;
        const std::complex<float> odd{0.5f * diff.imag(), -0.5f * diff.real()};
        const std::complex<float> x = even + multiply(m_split[static_cast<size_t>(k)], odd);
        re[k] = x.real();
        im[k] = x.imag();
    }
}

void RealFft::inverse(const float* re, const float* im, float* out, std::complex<float>* work) const noexcept
{
    const int32_t m = m_half;
    for (int32_t k = 0; k < m; ++k) {
        const std::complex<float> xk{re[k], im[k]};
        const std::complex<float> xc{re[m - k], -im[m - k]};
        const std::complex<float> even = xk + xc;
        const std::complex<float> odd = multiply(xk - xc, std::conj(m_split[static_cast<size_t>(k)]));
        work[k] = {even.real() - odd.imag(), even.imag() + odd.real()};
    }
    transform(work, true);
    for (int32_t i = 0; i < m; ++i) {
        out[2 * i] = work[i].real();
        out[2 * i + 1] = work[i].imag();
    }
}

}  // namespace quillo::dsp
