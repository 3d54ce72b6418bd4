// The loop of spectralMultiplyAccumulate over a vector type, included by each
// translation unit that builds it for one instruction set. Internal linkage, so
// the copies built with different instruction sets never merge. V offers kLanes,
// Type, load, store, zero and complexMultiplyAdd(ar, ai, xr, xi, hr, hi).
#include <cstddef>

namespace {

template <class V>
void spectralLoop(const float* xRe, const float* xIm, int newest, int ringSize, const float* hRe, const float* hIm,
                  int count, std::size_t bins, float* accRe, float* accIm) noexcept
{
    constexpr std::size_t L = V::kLanes;
    std::size_t k = 0;
    // 2·lanes bins at a time over every partition, the sums held in registers.
    for (; k + 2 * L <= bins; k += 2 * L) {
        typename V::Type ar0 = V::zero(), ar1 = V::zero(), ai0 = V::zero(), ai1 = V::zero();
        for (int i = 0; i < count; ++i) {
            int slot = newest - i;
            if (slot < 0) slot += ringSize;
            const std::size_t x = static_cast<std::size_t>(slot) * bins + k, h = static_cast<std::size_t>(i) * bins + k;
            V::complexMultiplyAdd(ar0, ai0, V::load(xRe + x), V::load(xIm + x), V::load(hRe + h), V::load(hIm + h));
            V::complexMultiplyAdd(ar1, ai1, V::load(xRe + x + L), V::load(xIm + x + L), V::load(hRe + h + L),
                                  V::load(hIm + h + L));
        }
        V::store(accRe + k, ar0);
        V::store(accRe + k + L, ar1);
        V::store(accIm + k, ai0);
        V::store(accIm + k + L, ai1);
    }
    for (; k < bins; ++k) {
        float ar = 0.0f, ai = 0.0f;
        for (int i = 0; i < count; ++i) {
            int slot = newest - i;
            if (slot < 0) slot += ringSize;
            const std::size_t x = static_cast<std::size_t>(slot) * bins + k, h = static_cast<std::size_t>(i) * bins + k;
            ar += xRe[x] * hRe[h] - xIm[x] * hIm[h];
            ai += xRe[x] * hIm[h] + xIm[x] * hRe[h];
        }
        accRe[k] = ar;
        accIm[k] = ai;
    }
}

}  // namespace
