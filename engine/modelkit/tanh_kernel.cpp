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
        tanhAll<Sse, false>(x, nullptr, count);
}

void tanhInPlaceAndAdd(float* x, float* sum, long count) noexcept
{
    if (count <= 0) return;
    if (wideKernel())
        tanhInPlaceAndAddAvx2(x, sum, count);
    else
        tanhAll<Sse, true>(x, sum, count);
}

}  // namespace quillo::modelkit::detail
