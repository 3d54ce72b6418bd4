// The LSTM step for processors with AVX2 and FMA (chosen at run time). Built with
// -mavx2 -mfma; nothing here runs unless the processor has both. No Eigen here (see
// tanh_kernel_avx2.cpp).
#include "simd_avx2.h"
#include "lstm_kernel.h"
#include "lstm_kernel_impl.h"

namespace quillo::modelkit::detail {

void lstmProcessAvx2(const LstmLayerView* layers, int count, const LstmHeadView& head, const float* in, float* out,
                     int n) noexcept
{
    lstmRun<Avx2>(layers, count, head, in, out, n);
}

}  // namespace quillo::modelkit::detail
