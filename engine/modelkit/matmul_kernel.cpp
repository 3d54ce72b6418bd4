#include "matmul_kernel.h"

#include <cstring>

namespace quillo::modelkit::detail {

namespace {

// GCC vector extension: four floats, plain SSE at x86-64-v2. No fused multiply-add,
// so the rounding matches separate multiplies and adds.
typedef float V4 __attribute__((vector_size(16)));

inline V4 load(const float* p) noexcept
{
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, V4 v) noexcept { std::memcpy(p, &v, sizeof v); }
inline V4 splat(float s) noexcept { return V4{s, s, s, s}; }

// Rows r0 … r0+4P−1, T frames at a time: the accumulators stay in registers.
// Frames from `t` on; returns the first frame left undone (fewer than T remain).
template <int P, int T>
int rowFrames(int r0, const KernelSource* sources, int count, const float* bias, const float* init, int ldinit,
              float* y, int ldy, int t, int n) noexcept
{
    for (; t + T <= n; t += T) {
        V4 acc[T][P];
#pragma GCC unroll 4
        for (int c = 0; c < T; ++c)
#pragma GCC unroll 4
            for (int p = 0; p < P; ++p) {
                acc[c][p] = init ? load(init + static_cast<long>(t + c) * ldinit + r0 + 4 * p) : splat(0.0f);
                if (bias) acc[c][p] += load(bias + r0 + 4 * p);
            }
        for (int s = 0; s < count; ++s) {
            const KernelSource& src = sources[s];
            const float* w = src.w + r0;
            const float* x = src.x + static_cast<long>(t) * src.ldx;
            for (int j = 0; j < src.cols; ++j, w += src.ldw) {
                V4 wp[P];
#pragma GCC unroll 4
                for (int p = 0; p < P; ++p) wp[p] = load(w + 4 * p);
#pragma GCC unroll 4
                for (int c = 0; c < T; ++c) {
                    const V4 b = splat(x[static_cast<long>(c) * src.ldx + j]);
#pragma GCC unroll 4
                    for (int p = 0; p < P; ++p) acc[c][p] += wp[p] * b;
                }
            }
        }
#pragma GCC unroll 4
        for (int c = 0; c < T; ++c)
#pragma GCC unroll 4
            for (int p = 0; p < P; ++p) store(y + static_cast<long>(t + c) * ldy + r0 + 4 * p, acc[c][p]);
    }
    return t;
}

template <int P, int T>
void rowChunk(int r0, const KernelSource* sources, int count, const float* bias, const float* init, int ldinit,
              float* y, int ldy, int n) noexcept
{
    const int t = rowFrames<P, T>(r0, sources, count, bias, init, ldinit, y, ldy, 0, n);
    rowFrames<P, 1>(r0, sources, count, bias, init, ldinit, y, ldy, t, n);
}

void scalarRow(int r, const KernelSource* sources, int count, const float* bias, const float* init, int ldinit,
               float* y, int ldy, int n) noexcept
{
    for (int t = 0; t < n; ++t) {
        float acc = init ? init[static_cast<long>(t) * ldinit + r] : 0.0f;
        if (bias) acc += bias[r];
        for (int s = 0; s < count; ++s) {
            const KernelSource& src = sources[s];
            const float* x = src.x + static_cast<long>(t) * src.ldx;
            for (int j = 0; j < src.cols; ++j) acc += src.w[static_cast<long>(j) * src.ldw + r] * x[j];
        }
        y[static_cast<long>(t) * ldy + r] = acc;
    }
}

}  // namespace

void multiplyAccumulate(int rows, const KernelSource* sources, int count, const float* bias, const float* init,
                        int ldinit, float* y, int ldy, int n) noexcept
{
    if (n <= 0) return;
    int r = 0;
    for (; r + 16 <= rows; r += 16) rowChunk<4, 2>(r, sources, count, bias, init, ldinit, y, ldy, n);
    const int rest = rows - r;
    if (rest >= 12) rowChunk<3, 2>(r, sources, count, bias, init, ldinit, y, ldy, n), r += 12;
    else if (rest >= 8) rowChunk<2, 4>(r, sources, count, bias, init, ldinit, y, ldy, n), r += 8;
    else if (rest >= 4) rowChunk<1, 4>(r, sources, count, bias, init, ldinit, y, ldy, n), r += 4;
    for (; r < rows; ++r) scalarRow(r, sources, count, bias, init, ldinit, y, ldy, n);
}

}  // namespace quillo::modelkit::detail
