#pragma once
// The hyperbolic tangent, written once over a vector type and included by each
// translation unit that builds it for one instruction set (SSE at the baseline,
// AVX2 with FMA). Everything here has internal linkage, so the copies built with
// different instruction sets never merge.
//
// Beyond what the multiply-accumulate asks of a vector type V, this needs
// mul(a, b), div(a, b), and min(a, b) / max(a, b), which return b where either
// is NaN.
#include "simd_part.h"

namespace quillo::modelkit::detail {

namespace {

// g(x) ≈ 2·tanh(x/2) = x·P(x²)/Q(x²), a minimax fit on [0, 10] weighted by how much
// an error in g moves tanh x = g / (1 + g²/4). That step flattens out as g nears 2,
// so the rounding of P and Q barely reaches a result near ±1, and the result never
// exceeds 1 in magnitude. P(0) = Q(0) = 1, so tiny x comes back unchanged.
constexpr float kTanhClamp = 10.0f;  // tanh 10 is 1 in float; past it, the fit's range ends
constexpr float kTanhP1 = 0.0295475498f;
constexpr float kTanhP2 = 0.00010946938f;
constexpr float kTanhQ1 = 0.112880744f;
constexpr float kTanhQ2 = 0.00118298142f;
constexpr float kTanhQ3 = 1.13196188e-06f;

template <class V>
[[gnu::always_inline]] inline typename V::Type tanhVector(typename V::Type x) noexcept
{
    using T = typename V::Type;
    const T one = V::splat(1.0f);
    // x second, so NaN passes the clamp.
    const T a = V::max(V::splat(-kTanhClamp), V::min(V::splat(kTanhClamp), x));
    const T s = V::mul(a, a);
    const T p = V::multiplyAdd(one, V::multiplyAdd(V::splat(kTanhP1), V::splat(kTanhP2), s), s);
    T q = V::multiplyAdd(V::splat(kTanhQ2), V::splat(kTanhQ3), s);
    q = V::multiplyAdd(one, V::multiplyAdd(V::splat(kTanhQ1), q, s), s);
    const T g = V::div(V::mul(a, p), q);
    return V::div(g, V::multiplyAdd(one, V::mul(V::splat(0.25f), g), g));
}

// x = tanh(x) and, with Add, sum += x as well, in one pass over both.
template <class V, bool Add>
void tanhRun(float* x, float* sum, long count) noexcept
{
    constexpr int L = V::kLanes;
    long i = 0;
#pragma GCC unroll 2
    for (; i + L <= count; i += L) {
        const typename V::Type t = tanhVector<V>(V::load(x + i));
        V::store(x + i, t);
        if constexpr (Add) V::store(sum + i, V::add(V::load(sum + i), t));
    }
    // The rest through the same vector code, so no element's result depends on count.
    if (i < count) {
        const int rest = static_cast<int>(count - i);
        const typename V::Type t = tanhVector<V>(loadPart<V>(x + i, rest));
        storePart<V>(x + i, t, rest);
        if constexpr (Add) storePart<V>(sum + i, V::add(loadPart<V>(sum + i, rest), t), rest);
    }
}

template <class V>
void tanhAll(float* x, long count) noexcept
{
    tanhRun<V, false>(x, nullptr, count);
}

// Row by row over `rows` rows ldx and ldsum floats apart.
template <class V>
void tanhAllAndAdd(float* x, long ldx, float* sum, long ldsum, int rows, long count) noexcept
{
    for (int r = 0; r < rows; ++r) tanhRun<V, true>(x + r * ldx, sum + r * ldsum, count);
}

}  // namespace

}  // namespace quillo::modelkit::detail
