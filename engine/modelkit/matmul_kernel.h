#pragma once
// The one hot loop of the convolutional models: a sum of small matrix products
// over a block of frames, written once per output column, with the bias and an
// optional starting value folded in. Eigen's general product packs both operands
// on every call, which costs more than the arithmetic at these sizes.

namespace quillo::modelkit::detail {

// One term W · x of the sum. W is column-major with leading dimension `ldw`
// (its row count); x holds `cols` rows per frame, frame t at x + t·ldx.
struct KernelSource {
    const float* w;
    int ldw;
    int cols;
    const float* x;
    int ldx;
};

// For t in 0…n−1: y[:, t] = init[:, t] (or 0) + bias (or 0) + Σ W_s · x_s[:, t], for
// `rows` rows; y and init may be the same columns. Audio thread: no allocation.
// Runs with AVX2 and fused multiply-adds where the processor has them, else with
// SSE at the baseline; either way a row's result does not depend on n or on how
// the frames are grouped.
void multiplyAccumulate(int rows, const KernelSource* sources, int count, const float* bias, const float* init,
                        int ldinit, float* y, int ldy, int n) noexcept;

// The AVX2/FMA version; only for a processor that has both.
void multiplyAccumulateAvx2(int rows, const KernelSource* sources, int count, const float* bias, const float* init,
                            int ldinit, float* y, int ldy, int n) noexcept;

// One term W · x of a sum over time-major signals: W as above, x holds `cols`
// channels of frames, channel j at x + j·ldx (its frames contiguous).
struct TimeMajorSource {
    const float* w;
    int ldw;
    int cols;
    const float* x;
    long ldx;
};

// The same sum for time-major signals: for r < rows, y[r, 0…n−1] = init[r, …] (or 0)
// + bias[r] (or 0) + Σ W_s · x_s, row r of y at y + r·ldy. Gives the same bits as
// multiplyAccumulate on the same numbers. Audio thread: no allocation.
void multiplyAccumulateTimeMajor(int rows, const TimeMajorSource* sources, int count, const float* bias,
                                 const float* init, long ldinit, float* y, long ldy, int n) noexcept;
void multiplyAccumulateTimeMajorAvx2(int rows, const TimeMajorSource* sources, int count, const float* bias,
                                     const float* init, long ldinit, float* y, long ldy, int n) noexcept;

// Chooses the AVX2/FMA version when `wanted` and the processor has it (the
// default), else the baseline; returns whether the wide version runs. Control
// thread, with no model processing (tests compare the two).
bool useWideKernel(bool wanted) noexcept;

// Whether the wide version runs; the kit's other vector kernels follow it.
bool wideKernel() noexcept;

}  // namespace quillo::modelkit::detail
