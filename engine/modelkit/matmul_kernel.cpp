#include "matmul_kernel.h"

#include <cstring>

#include "matmul_kernel_impl.h"

namespace quillo::modelkit::detail {

namespace {

// GCC vector extension: four floats, plain SSE at x86-64-v2. No fused multiply-add,
// so the rounding matches separate multiplies and adds.
struct Sse {
    using Type = float __attribute__((vector_size(16)));
    static constexpr int kLanes = 4;

    static Type load(const float* p) noexcept
    {
        Type v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(float* p, Type v) noexcept { std::memcpy(p, &v, sizeof v); }
    template <int N>
    static Type loadSome(const float* p) noexcept
    {
        Type v = {0.0f, 0.0f, 0.0f, 0.0f};
        std::memcpy(&v, p, N * sizeof(float));
        return v;
    }
    template <int N>
    static void storeSome(float* p, Type v) noexcept
    {
        std::memcpy(p, &v, N * sizeof(float));
    }
    static Type splat(float s) noexcept { return Type{s, s, s, s}; }
    static Type zero() noexcept { return Type{0.0f, 0.0f, 0.0f, 0.0f}; }
    static Type add(Type a, Type b) noexcept { return a + b; }
    static Type multiplyAdd(Type acc, Type w, Type x) noexcept { return acc + w * x; }
};

void multiplyAccumulateSse(int rows, const KernelSource* sources, int count, const float* bias, const float* init,
                           int ldinit, float* y, int ldy, int n) noexcept
{
    allRows<Sse>(rows, sources, count, bias, init, ldinit, y, ldy, n);
}

bool cpuHasAvx2Fma() noexcept
{
    __builtin_cpu_init();  // this runs while the library loads, before the processor facts are set
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// Decided while the library loads, so the audio thread only reads it.
const bool g_wideAvailable = cpuHasAvx2Fma();
bool g_wide = g_wideAvailable;

}  // namespace

bool useWideKernel(bool wanted) noexcept
{
    g_wide = wanted && g_wideAvailable;
    return g_wide;
}

void multiplyAccumulate(int rows, const KernelSource* sources, int count, const float* bias, const float* init,
                        int ldinit, float* y, int ldy, int n) noexcept
{
    if (n <= 0) return;
    if (g_wide)
        multiplyAccumulateAvx2(rows, sources, count, bias, init, ldinit, y, ldy, n);
    else
        multiplyAccumulateSse(rows, sources, count, bias, init, ldinit, y, ldy, n);
}

}  // namespace quillo::modelkit::detail
