#include "spectral_mac.h"

#include <cstring>

#include "spectral_mac_impl.h"

namespace quillo::dsp {

namespace {

// Four floats, plain SSE on every x86-64 (GCC's cost model at -O2 leaves the
// loop scalar when it is written one bin at a time).
struct Sse {
    using Type = float __attribute__((vector_size(16)));
    static constexpr std::size_t kLanes = 4;
    static Type load(const float* p) noexcept
    {
        Type v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(float* p, Type v) noexcept { std::memcpy(p, &v, sizeof v); }
    static Type zero() noexcept { return Type{0.0f, 0.0f, 0.0f, 0.0f}; }
    static void complexMultiplyAdd(Type& ar, Type& ai, Type xr, Type xi, Type hr, Type hi) noexcept
    {
        ar += xr * hr - xi * hi;
        ai += xr * hi + xi * hr;
    }
};

bool cpuHasAvx2Fma() noexcept
{
    __builtin_cpu_init();  // this runs while the library loads, before the processor facts are set
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// Decided while the library loads, so the audio thread only reads it.
const bool g_wideAvailable = cpuHasAvx2Fma();
bool g_wide = g_wideAvailable;

}  // namespace

bool useWideSpectralKernel(bool wanted) noexcept
{
    g_wide = wanted && g_wideAvailable;
    return g_wide;
}

void spectralMultiplyAccumulate(const float* xRe, const float* xIm, int newest, int ringSize, const float* hRe,
                                const float* hIm, int count, std::size_t bins, float* accRe, float* accIm) noexcept
{
    if (g_wide)
        spectralMultiplyAccumulateAvx2(xRe, xIm, newest, ringSize, hRe, hIm, count, bins, accRe, accIm);
    else
        spectralLoop<Sse>(xRe, xIm, newest, ringSize, hRe, hIm, count, bins, accRe, accIm);
}

}  // namespace quillo::dsp
