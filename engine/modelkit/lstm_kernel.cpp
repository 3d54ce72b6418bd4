/*
 * Runs n LSTM frames through the layers and the head, using the AVX2 or SSE build chosen by the
 * same switch as the multiply-accumulate.
 */
#include "lstm_kernel.h"

#include "matmul_kernel.h"
#include "simd_sse.h"
#include "lstm_kernel_impl.h"

namespace quillo::modelkit::detail {

void lstmProcess(const LstmLayerView* layers, int count, const LstmHeadView& head, const float* in, float* out,
                 int n) noexcept
{
    // lstmRun reads layers[0] and layers[count − 1], so a call with no layers or no frames stops
    // here.
    if (n <= 0 || count <= 0) return;
    if (wideKernel())
        lstmProcessAvx2(layers, count, head, in, out, n);
    else
        lstmRun<Sse>(layers, count, head, in, out, n);
}

}  // namespace quillo::modelkit::detail
