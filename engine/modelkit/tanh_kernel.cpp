/*
 * Calls the AVX2/FMA build when wideKernel() says so and the SSE build otherwise, after returning
 * early when there is nothing to do.
 */
#include "tanh_kernel.h"

#include "matmul_kernel.h"
#include "simd_sse.h"
#include "tanh_kernel_impl.h"

namespace quillo::modelkit::detail {

void tanhInPlace(float* x, long count) noexcept
{
    if (count <= 0) return;
    if (wideKernel())
        tanhInPlaceAvx2(x, count);
    else
        tanhAll<Sse>(x, count);
}

void tanhInPlaceAndAdd(float* x, long ldx, float* sum, long ldsum, int rows, long count) noexcept
{
    // A count or row count of zero or less touches no memory.
    if (count <= 0 || rows <= 0) return;
    if (wideKernel())
        tanhInPlaceAndAddAvx2(x, ldx, sum, ldsum, rows, count);
    else
        tanhAllAndAdd<Sse>(x, ldx, sum, ldsum, rows, count);
}

}  // namespace quillo::modelkit::detail
