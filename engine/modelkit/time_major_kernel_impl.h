// The multiply-accumulate over time-major signals (each channel's frames
// contiguous), written once over a vector type like matmul_kernel_impl.h. The
// vectors run over frames and every weight is broadcast, so the cost follows
// rows × columns × frames whatever the channel counts are.
//
// Each output element sums init, bias and the terms in the same order as the
// frame-major kernel, so both give the same bits, and a frame's result does not
// depend on the block size or on which lane it falls in.
#include "matmul_kernel.h"
#include "simd_part.h"

namespace {

using quillo::modelkit::detail::loadPart;
using quillo::modelkit::detail::storePart;
using quillo::modelkit::detail::TimeMajorSource;

// Rows r0 … r0+R−1 over F vectors of frames from t; with Partial the last vector
// holds only `part` frames.
template <class V, int R, int F, bool Partial>
[[gnu::always_inline]] inline void frameBlock(int r0, const TimeMajorSource* sources, int count, const float* bias,
                                              const float* init, long ldinit, float* y, long ldy, long t,
                                              int part) noexcept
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
#pragma GCC unroll 2
        for (int j = 0; j < src.cols; ++j, w += src.ldw, x += src.ldx) {
            // Keep the shorter side in registers and stream the other one vector at a
            // time: R·F accumulators plus min(R, F) + 1 then fit the sixteen registers,
            // where holding F frames and R weights would spill an accumulator.
            if constexpr (F > R) {
                T wv[R];
#pragma GCC unroll 4
                for (int r = 0; r < R; ++r) wv[r] = V::splat(w[r]);
#pragma GCC unroll 4
                for (int f = 0; f < F; ++f) {
                    const T xf = load(x + f * L, f);
#pragma GCC unroll 4
                    for (int r = 0; r < R; ++r) acc[r][f] = V::multiplyAdd(acc[r][f], wv[r], xf);
                }
            } else {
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

// The frames left after the whole blocks: K vectors, the last one partly filled when
// part > 0 (K = whole vectors + 1 then).
template <class V, int R, int K>
void frameRest(int vectors, int part, int r0, const TimeMajorSource* sources, int count, const float* bias,
               const float* init, long ldinit, float* y, long ldy, long t) noexcept
{
    if constexpr (K >= 1) {
        if (vectors == K) {
            if (part > 0)
                frameBlock<V, R, K, true>(r0, sources, count, bias, init, ldinit, y, ldy, t, part);
            else
                frameBlock<V, R, K, false>(r0, sources, count, bias, init, ldinit, y, ldy, t, 0);
            return;
        }
        frameRest<V, R, K - 1>(vectors, part, r0, sources, count, bias, init, ldinit, y, ldy, t);
    }
}

// Every frame of rows r0 … r0+R−1: whole blocks of F vectors, then the rest in one pass.
template <class V, int R, int F>
void rowBlock(int r0, const TimeMajorSource* sources, int count, const float* bias, const float* init, long ldinit,
              float* y, long ldy, int n) noexcept
{
    constexpr int L = V::kLanes;
    long t = 0;
    for (; t + F * L <= n; t += F * L)
        frameBlock<V, R, F, false>(r0, sources, count, bias, init, ldinit, y, ldy, t, 0);
    const int rest = n - static_cast<int>(t);
    const int part = rest % L;
    frameRest<V, R, F>(rest / L + (part > 0 ? 1 : 0), part, r0, sources, count, bias, init, ldinit, y, ldy, t);
}

// The rows in blocks of R, then the rest.
template <class V, int R, int F>
void rowBlocks(int rows, const TimeMajorSource* sources, int count, const float* bias, const float* init, long ldinit,
               float* y, long ldy, int n) noexcept
{
    int r = 0;
    for (; r + R <= rows; r += R) rowBlock<V, R, F>(r, sources, count, bias, init, ldinit, y, ldy, n);
    switch (rows - r) {
    case 1: rowBlock<V, 1, F>(r, sources, count, bias, init, ldinit, y, ldy, n); break;
    case 2: rowBlock<V, 2, F>(r, sources, count, bias, init, ldinit, y, ldy, n); break;
    case 3: rowBlock<V, 3, F>(r, sources, count, bias, init, ldinit, y, ldy, n); break;
    default: break;
    }
}

// With fused multiply-adds, four rows by three frame vectors, or three rows by four
// where the rows come in threes: both keep twelve accumulators, and no rows are
// left over.
template <class V>
void allRowsTimeMajor(int rows, const TimeMajorSource* sources, int count, const float* bias, const float* init,
                      long ldinit, float* y, long ldy, int n) noexcept
{
    if constexpr (V::kFusedMultiplyAdd) {
        if (rows % 4 != 0 && rows % 3 == 0)
            rowBlocks<V, 3, 4>(rows, sources, count, bias, init, ldinit, y, ldy, n);
        else
            rowBlocks<V, 4, 3>(rows, sources, count, bias, init, ldinit, y, ldy, n);
    } else {
        // Without fused multiply-adds each product needs a register of its own, so
        // twelve accumulators would spill: eight, four rows by two frame vectors.
        rowBlocks<V, 4, 2>(rows, sources, count, bias, init, ldinit, y, ldy, n);
    }
}

}  // namespace
