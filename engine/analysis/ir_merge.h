#pragma once
#include <cstdint>

namespace quillo::analysis {

// Convolves `first` with `second` (just `second` when `first` is null or empty),
// cuts the result to min(outLength, 8192) samples with a half-cosine fade over
// the last min(length / 4, 512) of them and writes it to `out`. `tailDb`, when
// given, receives 10·log10(energy beyond the cut / total energy), or -200 when
// either is 0. Returns the samples written; 0 for a null `second` or `out` or a
// length of 0 or below.
int32_t mergeImpulseResponses(const float* first, int32_t firstLength, const float* second, int32_t secondLength,
                              float* out, int32_t outLength, double* tailDb);

}  // namespace quillo::analysis
