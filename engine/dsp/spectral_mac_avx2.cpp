// The spectral multiply-accumulate for processors with AVX2 and FMA (chosen at run
// time): eight bins a vector. Built with -mavx2 -mfma; nothing here runs unless
// the processor has both.
#include <immintrin.h>

#include "spectral_mac.h"
#include "spectral_mac_impl.h"

namespace quillo::dsp {

namespace {

struct Avx2 {
    using Type = __m256;
    static constexpr std::size_t kLanes = 8;
    static Type load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static void store(float* p, Type v) noexcept { _mm256_storeu_ps(p, v); }
    static Type zero() noexcept { return _mm256_setzero_ps(); }
    static void complexMultiplyAdd(Type& ar, Type& ai, Type xr, Type xi, Type hr, Type hi) noexcept
    {
        ar = _mm256_fnmadd_ps(xi, hi, _mm256_fmadd_ps(xr, hr, ar));
        ai = _mm256_fmadd_ps(xi, hr, _mm256_fmadd_ps(xr, hi, ai));
    }
};

}  // namespace

void spectralMultiplyAccumulateAvx2(const float* xRe, const float* xIm, int newest, int ringSize, const float* hRe,
                                    const float* hIm, int count, std::size_t bins, float* accRe, float* accIm) noexcept
{
    spectralLoop<Avx2>(xRe, xIm, newest, ringSize, hRe, hIm, count, bins, accRe, accIm);
}

}  // namespace quillo::dsp
