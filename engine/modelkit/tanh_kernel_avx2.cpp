// The hyperbolic tangent for processors with AVX2 and FMA (chosen at run time).
// Built with -mavx2 -mfma; nothing here runs unless the processor has both. No
// Eigen here: its inline templates built with AVX could be the copies the linker
// keeps for baseline code.
#include "simd_avx2.h"
#include "tanh_kernel.h"
#include "tanh_kernel_impl.h"

namespace quillo::modelkit::detail {

void tanhInPlaceAvx2(float* x, long count) noexcept { tanhAll<Avx2>(x, count); }

void tanhInPlaceAndAddAvx2(float* x, long ldx, float* sum, long ldsum, int rows, long count) noexcept
{
    tanhAllAndAdd<Avx2>(x, ldx, sum, ldsum, rows, count);
}

}  // namespace quillo::modelkit::detail
