// The multiply-accumulate for processors with AVX2 and FMA (chosen at run time):
// eight floats a vector and one rounding per multiply-add. Built with -mavx2 -mfma;
// nothing here runs unless the processor has both.
#include "matmul_kernel_impl.h"
#include "time_major_kernel_impl.h"
#include "simd_avx2.h"

namespace quillo::modelkit::detail {

void multiplyAccumulateAvx2(int rows, const KernelSource* sources, int count, const float* bias, const float* init,
                            int ldinit, float* y, int ldy, int n) noexcept
{
    allRows<Avx2>(rows, sources, count, bias, init, ldinit, y, ldy, n);
}

void multiplyAccumulateTimeMajorAvx2(int rows, const TimeMajorSource* sources, int count, const float* bias,
                                     const float* init, long ldinit, float* y, long ldy, int n) noexcept
{
    allRowsTimeMajor<Avx2>(rows, sources, count, bias, init, ldinit, y, ldy, n);
}

}  // namespace quillo::modelkit::detail
