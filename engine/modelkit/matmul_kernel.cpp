/*
 * Builds the SSE versions of both multiply-accumulate sums and sends each call either to them or
 * to the AVX2 versions, depending on one flag. The flag starts as what the processor supports,
 * probed during static initialization. useWideKernel can turn it off or back on, but never above
 * what the hardware has. wideKernel exposes it so the LSTM and other kernels use the same
 * instruction set.
 */
#include "matmul_kernel.h"

#include "matmul_kernel_impl.h"
#include "time_major_kernel_impl.h"
#include "simd_sse.h"

namespace quillo::modelkit::detail {

namespace {

void multiplyAccumulateSse(int rows, const KernelSource* sources, int count, const float* bias, const float* init,
                           int ldinit, float* y, int ldy, int n) noexcept
{
    allRows<Sse>(rows, sources, count, bias, init, ldinit, y, ldy, n);
}

void multiplyAccumulateTimeMajorSse(int rows, const TimeMajorSource* sources, int count, const float* bias,
                                    const float* init, long ldinit, float* y, long ldy, int n) noexcept
{
    allRowsTimeMajor<Sse>(rows, sources, count, bias, init, ldinit, y, ldy, n);
}

bool cpuHasAvx2Fma() noexcept
{
    __builtin_cpu_init();  // this runs while the library loads, before the processor facts are set
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// Decided while the library loads, so the audio thread only reads it.
const bool g_wideAvailable = cpuHasAvx2Fma();
// Written only by useWideKernel on the control thread; the audio thread reads it through
// wideKernel and the dispatchers below.
bool g_wide = g_wideAvailable;

}  // namespace

bool useWideKernel(bool wanted) noexcept
{
    // useWideKernel(true) on a processor without AVX2 and FMA still leaves the baseline and
    // returns false.
    g_wide = wanted && g_wideAvailable;
    return g_wide;
}

bool wideKernel() noexcept { return g_wide; }

void multiplyAccumulate(int rows, const KernelSource* sources, int count, const float* bias, const float* init,
                        int ldinit, float* y, int ldy, int n) noexcept
{
    // With no frames, neither template is entered.
    if (n <= 0) return;
    if (g_wide)
        multiplyAccumulateAvx2(rows, sources, count, bias, init, ldinit, y, ldy, n);
    else
        multiplyAccumulateSse(rows, sources, count, bias, init, ldinit, y, ldy, n);
}

void multiplyAccumulateTimeMajor(int rows, const TimeMajorSource* sources, int count, const float* bias,
                                 const float* init, long ldinit, float* y, long ldy, int n) noexcept
{
    if (n <= 0) return;
    if (g_wide)
        multiplyAccumulateTimeMajorAvx2(rows, sources, count, bias, init, ldinit, y, ldy, n);
    else
        multiplyAccumulateTimeMajorSse(rows, sources, count, bias, init, ldinit, y, ldy, n);
}

}  // namespace quillo::modelkit::detail
