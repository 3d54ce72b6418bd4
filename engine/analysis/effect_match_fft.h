#pragma once
// The effect-match analyses' transforms, all of real signals, over the engine's one
// FFT. Each thread keeps the tables of the last eight lengths it used, so a length
// in use is prepared once; nothing is shared between threads.
#include <complex>
#include <cstdint>
#include <vector>

namespace quillo::analysis {

// Spectrum of n real samples (n a power of two, at least 2): bins 0..n/2, unscaled.
void realForward(const float* in, int32_t n, std::complex<double>* bins);

// The n real samples whose spectrum has bins 0..n/2 (the other half taken as their
// conjugates), divided by n: realInverse(realForward(x)) = x.
void realInverse(const std::complex<double>* bins, int32_t n, double* out);

// Lengths whose tables this thread holds, oldest first (at most eight; a use does not
// refresh a length's age).
std::vector<int32_t> cachedTransformLengths();

}  // namespace quillo::analysis
