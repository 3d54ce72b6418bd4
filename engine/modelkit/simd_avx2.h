#pragma once
// Eight floats a vector with fused multiply-adds, for the translation units built
// with -mavx2 -mfma and called only where the processor has both. Internal
// linkage: copies built for other instruction sets never merge.
#include <immintrin.h>

namespace quillo::modelkit::detail {

namespace {

struct Avx2 {
    using Type = __m256;
    static constexpr int kLanes = 8;
    static constexpr bool kFusedMultiplyAdd = true;

    static Type load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static void store(float* p, Type v) noexcept { _mm256_storeu_ps(p, v); }
    template <int N>
    static __m256i mask() noexcept
    {
        return _mm256_setr_epi32(N > 0 ? -1 : 0, N > 1 ? -1 : 0, N > 2 ? -1 : 0, N > 3 ? -1 : 0, N > 4 ? -1 : 0,
                                 N > 5 ? -1 : 0, N > 6 ? -1 : 0, 0);
    }
    template <int N>
    static Type loadSome(const float* p) noexcept
    {
        return _mm256_maskload_ps(p, mask<N>());
    }
    template <int N>
    static void storeSome(float* p, Type v) noexcept
    {
        _mm256_maskstore_ps(p, mask<N>(), v);
    }
    static Type splat(float s) noexcept { return _mm256_set1_ps(s); }
    static Type zero() noexcept { return _mm256_setzero_ps(); }
    static Type add(Type a, Type b) noexcept { return _mm256_add_ps(a, b); }
    static Type multiplyAdd(Type acc, Type w, Type x) noexcept { return _mm256_fmadd_ps(w, x, acc); }
    static Type mul(Type a, Type b) noexcept { return _mm256_mul_ps(a, b); }
    static Type div(Type a, Type b) noexcept { return _mm256_div_ps(a, b); }
    // a < b ? a : b and a > b ? a : b, so b where either is NaN.
    static Type min(Type a, Type b) noexcept { return _mm256_min_ps(a, b); }
    static Type max(Type a, Type b) noexcept { return _mm256_max_ps(a, b); }
};

}  // namespace

}  // namespace quillo::modelkit::detail
