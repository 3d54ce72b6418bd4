#pragma once
// The hyperbolic tangent of the Tanh activation, over a run of contiguous floats.
// Eigen's float tanh costs about ten instructions an element at the baseline; this
// one is a short rational with a double-angle step, eight lanes at a time with
// fused multiply-adds where the processor has them.

namespace quillo::modelkit::detail {

// x[i] = tanh(x[i]) for i in 0…count−1, within 2e-7 of the exact value. Odd; exactly
// ±1 from |x| = 10 on (±inf included); x itself for tiny |x| (−0 and denormals
// pass); NaN stays NaN. An element's result depends on its value only, not on its
// place or on `count`. Audio thread: no allocation. Follows the multiply-accumulate's
// choice of version (useWideKernel).
void tanhInPlace(float* x, long count) noexcept;

// For `rows` rows of `count` floats, row r at x + r·ldx and sum + r·ldsum:
// x = tanh(x), then sum += x. The same results as tanhInPlace and a separate sum,
// in one pass. x and sum don't overlap.
void tanhInPlaceAndAdd(float* x, long ldx, float* sum, long ldsum, int rows, long count) noexcept;

// The AVX2/FMA versions; only for a processor that has both.
void tanhInPlaceAvx2(float* x, long count) noexcept;
void tanhInPlaceAndAddAvx2(float* x, long ldx, float* sum, long ldsum, int rows, long count) noexcept;

}  // namespace quillo::modelkit::detail
