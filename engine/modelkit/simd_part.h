#pragma once
// A partly filled vector: the first `count` floats (1 … lanes − 1, known only at
// run time) into the first lanes, the others zero, and back. Over any vector type
// of simd_sse.h or simd_avx2.h; internal linkage like them.

namespace quillo::modelkit::detail {

namespace {

template <class V, int N = V::kLanes - 1>
typename V::Type loadPart(const float* p, int count) noexcept
{
    if constexpr (N > 1)
        if (count != N) return loadPart<V, N - 1>(p, count);
    return V::template loadSome<N>(p);
}

template <class V, int N = V::kLanes - 1>
void storePart(float* p, typename V::Type v, int count) noexcept
{
    if constexpr (N > 1)
        if (count != N) return storePart<V, N - 1>(p, v, count);
    V::template storeSome<N>(p, v);
}

}  // namespace

}  // namespace quillo::modelkit::detail
