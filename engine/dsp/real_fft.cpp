#include "real_fft.h"

#include <cmath>
#include <numbers>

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
    m_complex.prepare(m_half);
    m_split.resize(static_cast<size_t>(m_half) + 1);
    for (int32_t k = 0; k <= m_half; ++k) m_split[static_cast<size_t>(k)] = unitRoot(k, m_size);
}

void RealFft::forward(const float* in, float* re, float* im, std::complex<float>* work) const noexcept
{
    const int32_t m = m_half;
    for (int32_t i = 0; i < m; ++i) work[i] = {in[2 * i], in[2 * i + 1]};
    m_complex.forward(work);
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
    m_complex.inverseUnscaled(work);
    for (int32_t i = 0; i < m; ++i) {
        out[2 * i] = work[i].real();
        out[2 * i + 1] = work[i].imag();
    }
}

}  // namespace quillo::dsp
