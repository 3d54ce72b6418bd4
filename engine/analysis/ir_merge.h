#pragma once
#include <cstdint>

namespace quillo::analysis {

// Joins two impulse responses into one: the direct convolution of `first` and
// `second` (in double), cut to min(outLength, 8192, firstLength + secondLength - 1)
// samples with a half-cosine fade over the last min(cut / 4, 512) samples when
// anything was cut, each sample limited to the float range. Only the samples
// kept are convolved directly. `tailDb`, when given, receives the energy beyond
// the cut relative to the whole merged response, 10·log10(cut / total), or -200
// when nothing was cut; a long tail is summed through a double-precision
// transform rather than directly.
// With no `first` (null or length ≤ 0), `second` is copied as it is, up to
// outLength samples, and `tailDb` is left alone.
// Returns the samples written; 0, with `out` and `tailDb` untouched, for a null
// `second` or `out` or a length of 0 or below. `out` is written only once the
// merge is complete, so a failure part-way leaves it as it was.
int32_t mergeImpulseResponses(const float* first, int32_t firstLength, const float* second, int32_t secondLength,
                              float* out, int32_t outLength, double* tailDb);

}  // namespace quillo::analysis
