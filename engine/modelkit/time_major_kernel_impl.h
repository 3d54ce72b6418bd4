// The multiply-accumulate over time-major signals (each channel's frames
// contiguous), written once over a vector type like matmul_kernel_impl.h. The
// vectors run over frames and every weight is broadcast, so the cost follows
// rows × columns × frames whatever the channel counts are.
//
// Each output element sums init, bias and the terms in the same order as the
// frame-major kernel, so both give the same bits, and a frame's result does not
// depend on the block size or on which lane it falls in.
#include <cstring>

#include "matmul_kernel.h"

namespace {

using quillo::modelkit::detail::TimeMajorSource;

template <class V>
typename V::Type loadPart(const float* p, int count) noexcept
{
    float lanes[V::kLanes] = {};
    std::memcpy(lanes, p, sizeof(float) * static_cast<std::size_t>(count));
    return V::load(lanes);
}

template <class V>
void storePart(float* p, typename V::Type v, int count) noexcept
{
    float lanes[V::kLanes];
    V::store(lanes, v);
    std::memcpy(p, lanes, sizeof(float) * static_cast<std::size_t>(count));
}

// Rows r0 … r0+R−1 over F vectors of frames from t; with Partial the last vector
// holds only `part` frames. R·F accumulators, F frame vectors and one weight fit the
// sixteen vector registers.
template <class V, int R, int F, bool Partial>
void frameBlock(int r0, const TimeMajorSource* sources, int count, const float* bias, const float* init,
                long ldinit, float* y, long ldy, long t, int part) noexcept
{
    constexpr int L = V::kLanes;
    using T = typename V::Type;
    auto load = [part](const float* p, int f) {
        if constexpr (Partial) {
            if (f == F - 1) return loadPart<V>(p, part);
        }
        return V::load(p);
    };
    T acc[R][F];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int f = 0; f < F; ++f) {
            acc[r][f] = init ? load(init + (r0 + r) * ldinit + t + f * L, f) : V::zero();
            if (bias) acc[r][f] = V::add(acc[r][f], V::splat(bias[r0 + r]));
        }
    for (int s = 0; s < count; ++s) {
        const TimeMajorSource& src = sources[s];
        const float* w = src.w + r0;
        const float* x = src.x + t;
        for (int j = 0; j < src.cols; ++j, w += src.ldw, x += src.ldx) {
            T xv[F];
#pragma GCC unroll 4
            for (int f = 0; f < F; ++f) xv[f] = load(x + f * L, f);
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
                const T wr = V::splat(w[r]);
#pragma GCC unroll 4
                for (int f = 0; f < F; ++f) acc[r][f] = V::multiplyAdd(acc[r][f], wr, xv[f]);
            }
        }
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int f = 0; f < F; ++f) {
            float* out = y + (r0 + r) * ldy + t + f * L;
            if constexpr (Partial) {
                if (f == F - 1) {
                    storePart<V>(out, acc[r][f], part);
                    continue;
                }
            }
            V::store(out, acc[r][f]);
        }
}

constexpr int kFrameVectors = 3;

// Every frame of rows r0 … r0+R−1: whole blocks of kFrameVectors vectors, then the
// rest (fewer than kFrameVectors vectors, the last maybe partly filled) in one pass.
template <class V, int R>
void rowBlock(int r0, const TimeMajorSource* sources, int count, const float* bias, const float* init, long ldinit,
              float* y, long ldy, int n) noexcept
{
    constexpr int L = V::kLanes, F = kFrameVectors;
    long t = 0;
    for (; t + F * L <= n; t += F * L)
        frameBlock<V, R, F, false>(r0, sources, count, bias, init, ldinit, y, ldy, t, 0);
    const int rest = n - static_cast<int>(t);
    const int whole = rest / L, part = rest % L;
    switch (whole * 2 + (part > 0 ? 1 : 0)) {
    case 1: frameBlock<V, R, 1, true>(r0, sources, count, bias, init, ldinit, y, ldy, t, part); break;
    case 2: frameBlock<V, R, 1, false>(r0, sources, count, bias, init, ldinit, y, ldy, t, 0); break;
    case 3: frameBlock<V, R, 2, true>(r0, sources, count, bias, init, ldinit, y, ldy, t, part); break;
    case 4: frameBlock<V, R, 2, false>(r0, sources, count, bias, init, ldinit, y, ldy, t, 0); break;
    case 5: frameBlock<V, R, 3, true>(r0, sources, count, bias, init, ldinit, y, ldy, t, part); break;
    default: break;  // nothing left
    }
}

template <class V>
void allRowsTimeMajor(int rows, const TimeMajorSource* sources, int count, const float* bias, const float* init,
                      long ldinit, float* y, long ldy, int n) noexcept
{
    constexpr int R = 4;
    int r = 0;
    for (; r + R <= rows; r += R) rowBlock<V, R>(r, sources, count, bias, init, ldinit, y, ldy, n);
    switch (rows - r) {
    case 1: rowBlock<V, 1>(r, sources, count, bias, init, ldinit, y, ldy, n); break;
    case 2: rowBlock<V, 2>(r, sources, count, bias, init, ldinit, y, ldy, n); break;
    case 3: rowBlock<V, 3>(r, sources, count, bias, init, ldinit, y, ldy, n); break;
    default: break;
    }
}

}  // namespace
