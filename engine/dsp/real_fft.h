#pragma once
#include <complex>
#include <cstdint>
#include <vector>

namespace quillo::dsp {

// FFT of a real sequence of N points (N a power of two, at least 2), done as one
// complex FFT of N/2 points. Spectra are the N/2 + 1 bins from DC to Nyquist, as
// separate real and imaginary arrays. Unscaled both ways:
// inverse(forward(x)) = N × x; the caller divides.
// The half-size transform works on separate real and imaginary arrays in
// radix-4 passes that read and write in order (no bit reversal), four values a
// vector, so the convolution's transforms cost a fraction of a radix-2 one. The
// arithmetic is the same whatever the processor, so results are too.
// prepare allocates the tables; the transforms only read them and work in the
// caller's buffer, so the control and audio threads can share one table.
class RealFft {
public:
    void prepare(int32_t size);  // control thread; throws std::invalid_argument for a bad size

    int32_t size() const noexcept { return m_size; }
    int32_t bins() const noexcept { return m_half + 1; }
    int32_t workSize() const noexcept { return 2 * m_half; }  // complex values the work buffer needs

    void forward(const float* in, float* re, float* im, std::complex<float>* work) const noexcept;
    void inverse(const float* re, const float* im, float* out, std::complex<float>* work) const noexcept;

    struct Split {
        float* re;
        float* im;
    };

private:
    // The forward complex transform of m_half values in x; y is scratch of the
    // same size. Returns whichever of the two holds the result.
    Split transformHalf(Split x, Split y) const noexcept;

    int32_t m_size = 0;
    int32_t m_half = 0;
    // Per radix-4 pass of length n, from the longest: w^p, w^2p, w^3p (w = e^(−2πi/n),
    // p < n/4) as six arrays, real and imaginary parts apart.
    std::vector<float> m_passTwiddles;
    std::vector<float> m_splitRe, m_splitIm;  // e^(−2πik/size), k ≤ half
};

}  // namespace quillo::dsp
