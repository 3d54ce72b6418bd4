// The multiply-accumulate loops, written once over a vector type and included by
// each translation unit that builds them for one instruction set (SSE at the
// baseline, AVX2 with FMA). Everything here has internal linkage, so the copies
// built with different instruction sets never merge.
//
// A vector type V offers: kLanes, load(p), store(p, v), loadSome<N>(p),
// storeSome<N>(p, v) (the first N lanes), splat(s), zero(), and
// multiplyAdd(acc, w, x) = acc + w·x.
#include "matmul_kernel.h"

namespace {

using quillo::modelkit::detail::KernelSource;

// Rows r0 … r0 + P·lanes − 1 (the last vector holding only `Last` rows when Last <
// lanes), T frames at a time, so the accumulators stay in registers. Frames from
// `t` on; returns the first frame left undone (fewer than T remain).
template <class V, int P, int T, int Last>
int rowFrames(int r0, const KernelSource* sources, int count, const float* bias, const float* init, int ldinit,
              float* y, int ldy, int t, int n) noexcept
{
    constexpr int L = V::kLanes;
    auto loadRows = [](const float* p, int v) {
        if constexpr (Last < L) {
            if (v == P - 1) return V::template loadSome<Last>(p);
        }
        return V::load(p);
    };
    for (; t + T <= n; t += T) {
        typename V::Type acc[T][P];
#pragma GCC unroll 4
        for (int c = 0; c < T; ++c)
#pragma GCC unroll 4
            for (int p = 0; p < P; ++p) {
                acc[c][p] = init ? loadRows(init + static_cast<long>(t + c) * ldinit + r0 + L * p, p) : V::zero();
                if (bias) acc[c][p] = V::add(acc[c][p], loadRows(bias + r0 + L * p, p));
            }
        for (int s = 0; s < count; ++s) {
            const KernelSource& src = sources[s];
            const float* w = src.w + r0;
            const float* x = src.x + static_cast<long>(t) * src.ldx;
            for (int j = 0; j < src.cols; ++j, w += src.ldw) {
                typename V::Type wp[P];
#pragma GCC unroll 4
                for (int p = 0; p < P; ++p) wp[p] = loadRows(w + L * p, p);
#pragma GCC unroll 4
                for (int c = 0; c < T; ++c) {
                    const typename V::Type b = V::splat(x[static_cast<long>(c) * src.ldx + j]);
#pragma GCC unroll 4
                    for (int p = 0; p < P; ++p) acc[c][p] = V::multiplyAdd(acc[c][p], wp[p], b);
                }
            }
        }
#pragma GCC unroll 4
        for (int c = 0; c < T; ++c)
#pragma GCC unroll 4
            for (int p = 0; p < P; ++p) {
                float* out = y + static_cast<long>(t + c) * ldy + r0 + L * p;
                if constexpr (Last < L) {
                    if (p == P - 1) {
                        V::template storeSome<Last>(out, acc[c][p]);
                        continue;
                    }
                }
                V::store(out, acc[c][p]);
            }
    }
    return t;
}

template <class V, int P, int T, int Last = V::kLanes>
void rowChunk(int r0, const KernelSource* sources, int count, const float* bias, const float* init, int ldinit,
              float* y, int ldy, int n) noexcept
{
    const int t = rowFrames<V, P, T, Last>(r0, sources, count, bias, init, ldinit, y, ldy, 0, n);
    rowFrames<V, P, 1, Last>(r0, sources, count, bias, init, ldinit, y, ldy, t, n);
}

// Register blocking by the number of row vectors: frames per pass such that the
// accumulators, the weights and one broadcast fit the sixteen vector registers.
constexpr int framesFor(int vectors) noexcept { return vectors >= 4 ? 2 : vectors == 3 ? 3 : 4; }

// `rest` rows (1 … 4·lanes − 1) in one pass: as many vectors as they need, the
// last one partly filled. One pass reads the inputs once, so a width that is not
// a multiple of the lanes costs its arithmetic, not a second sweep.
template <class V, int R = 4 * V::kLanes - 1>
void remainingRows(int rest, int r0, const KernelSource* sources, int count, const float* bias, const float* init,
                   int ldinit, float* y, int ldy, int n) noexcept
{
    if constexpr (R >= 1) {
        if (rest == R) {
            constexpr int L = V::kLanes;
            constexpr int P = (R + L - 1) / L;
            rowChunk<V, P, framesFor(P), R - L * (P - 1)>(r0, sources, count, bias, init, ldinit, y, ldy, n);
            return;
        }
        remainingRows<V, R - 1>(rest, r0, sources, count, bias, init, ldinit, y, ldy, n);
    }
}

// Every row: whole blocks of four vectors, then the rest in one pass.
template <class V>
void allRows(int rows, const KernelSource* sources, int count, const float* bias, const float* init, int ldinit,
             float* y, int ldy, int n) noexcept
{
    constexpr int block = 4 * V::kLanes;
    int r = 0;
    for (; r + block <= rows; r += block)
        rowChunk<V, 4, framesFor(4)>(r, sources, count, bias, init, ldinit, y, ldy, n);
    remainingRows<V>(rows - r, r, sources, count, bias, init, ldinit, y, ldy, n);
}

}  // namespace
