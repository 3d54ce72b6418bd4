#pragma once
// The baseline vector type of the kit's hot loops, for the translation units built at
// x86-64-v2. Internal linkage: copies built for other instruction sets never merge.
#include <xmmintrin.h>

#include <cstring>

namespace quillo::modelkit::detail {

namespace {

// GCC vector extension: four floats, plain SSE at x86-64-v2. No fused multiply-add,
// so the rounding matches separate multiplies and adds.
struct Sse {
    using Type = float __attribute__((vector_size(16)));
    static constexpr int kLanes = 4;
    static constexpr bool kFusedMultiplyAdd = false;

    static Type load(const float* p) noexcept
    {
        Type v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(float* p, Type v) noexcept { std::memcpy(p, &v, sizeof v); }
    template <int N>
    static Type loadSome(const float* p) noexcept
    {
        Type v = {0.0f, 0.0f, 0.0f, 0.0f};
        std::memcpy(&v, p, N * sizeof(float));
        return v;
    }
    template <int N>
    static void storeSome(float* p, Type v) noexcept
    {
        std::memcpy(p, &v, N * sizeof(float));
    }
    static Type splat(float s) noexcept { return Type{s, s, s, s}; }
    static Type zero() noexcept { return Type{0.0f, 0.0f, 0.0f, 0.0f}; }
    static Type add(Type a, Type b) noexcept { return a + b; }
    static Type multiplyAdd(Type acc, Type w, Type x) noexcept { return acc + w * x; }
    static Type mul(Type a, Type b) noexcept { return a * b; }
    static Type div(Type a, Type b) noexcept { return a / b; }
    // a < b ? a : b and a > b ? a : b, so b where either is NaN.
    static Type min(Type a, Type b) noexcept { return _mm_min_ps(a, b); }
    static Type max(Type a, Type b) noexcept { return _mm_max_ps(a, b); }
};

}  // namespace

}  // namespace quillo::modelkit::detail
