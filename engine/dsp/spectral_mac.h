#pragma once
// The frequency-domain multiply-accumulate of the partitioned convolution: for
// every bin k, acc[k] = Σ_i X_i[k] · H_i[k] over `count` partitions, where X_i is
// the input spectrum i partitions old (in a ring of `ringSize` spectra, the newest
// at `newest`) and H_i the response's partition i. Spectra are `bins` values as
// separate real and imaginary arrays, one after another. Runs with AVX2 and fused
// multiply-adds where the processor has them, else with SSE. Audio thread.
#include <cstddef>

namespace quillo::dsp {

void spectralMultiplyAccumulate(const float* xRe, const float* xIm, int newest, int ringSize, const float* hRe,
                                const float* hIm, int count, std::size_t bins, float* accRe, float* accIm) noexcept;

// The AVX2/FMA version; only for a processor that has both.
void spectralMultiplyAccumulateAvx2(const float* xRe, const float* xIm, int newest, int ringSize, const float* hRe,
                                    const float* hIm, int count, std::size_t bins, float* accRe,
                                    float* accIm) noexcept;

// Chooses the AVX2/FMA version when `wanted` and the processor has it (the
// default), else the baseline; returns whether the wide version runs. Control
// thread, while nothing convolves (tests compare the two).
bool useWideSpectralKernel(bool wanted) noexcept;

}  // namespace quillo::dsp
