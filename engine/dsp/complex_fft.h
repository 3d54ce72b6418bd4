#pragma once
#include <complex>
#include <cstdint>
#include <vector>

namespace quillo::dsp {

// In-place radix-2 FFT (decimation in time) of N complex values, N a power of
// two: the offline analyses' transform, in double (the real-time convolution
// has its own real transform, RealFft).
//   forward:          X[k] = Σ x[n] e^(−2πikn/N), unscaled
//   inverse:          x[n] = (1/N) Σ X[k] e^(+2πikn/N)
//   inverseUnscaled:  the same without the 1/N
// prepare allocates the twiddle table; the transforms only read it and work in
// the caller's buffer of size() values, so one table serves several threads.
template <typename T>
class ComplexFft {
public:
    ComplexFft() = default;
    explicit ComplexFft(int64_t size) { prepare(size); }

    // Throws std::invalid_argument unless size is a power of two (1 included).
    void prepare(int64_t size);
    int64_t size() const noexcept { return m_size; }

    void forward(std::complex<T>* data) const noexcept { transform(data, false); }
    void inverseUnscaled(std::complex<T>* data) const noexcept { transform(data, true); }
    void inverse(std::complex<T>* data) const noexcept;

private:
    static constexpr int64_t kCacheBlock = int64_t{1} << 14;  // values: 128 KB in float, 256 KB in double

    void transform(std::complex<T>* data, bool inverse) const noexcept;
    // One radix-2 stage of butterflies `span` wide over count values.
    void stage(std::complex<T>* data, int64_t count, int64_t span, T sign) const noexcept;

    int64_t m_size = 0;
    std::vector<std::complex<T>> m_twiddles;  // e^(−2πik/N), k < N/2, computed in double
};

extern template class ComplexFft<float>;
extern template class ComplexFft<double>;

}  // namespace quillo::dsp
