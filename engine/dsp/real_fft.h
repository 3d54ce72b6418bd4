#pragma once
#include <complex>
#include <cstdint>
#include <vector>

#include "complex_fft.h"

namespace quillo::dsp {

// Radix-2 FFT of a real sequence of N points (N a power of two, at least 2),
// done as one complex FFT of N/2 points. Spectra are the N/2 + 1 bins from DC to
// Nyquist, as separate real and imaginary arrays. Unscaled both ways:
// inverse(forward(x)) = N × x; the caller divides.
// prepare allocates the tables; the transforms only read them and work in the
// caller's buffer, so the control and audio threads can share one table.
class RealFft {
public:
    void prepare(int32_t size);  // control thread

    int32_t size() const noexcept { return m_size; }
    int32_t bins() const noexcept { return m_half + 1; }
    int32_t workSize() const noexcept { return m_half; }  // complex values the work buffer needs

    void forward(const float* in, float* re, float* im, std::complex<float>* work) const noexcept;
    void inverse(const float* re, const float* im, float* out, std::complex<float>* work) const noexcept;

private:
    int32_t m_size = 0;
    int32_t m_half = 0;
    ComplexFft<float> m_complex;              // the half-size transform
    std::vector<std::complex<float>> m_split;  // e^(-2πik/size), k ≤ half
};

}  // namespace quillo::dsp
