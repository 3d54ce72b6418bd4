#pragma once
#include <complex>
#include <vector>

namespace quillo::analysis {

// In-place radix-2 complex transform (decimation in time); the length must be a
// power of two. Forward uses e^(-i…) and is unscaled; inverse uses e^(+i…) and
// divides by the length. Each stage's twiddle advances by multiplication, so the
// rounding is the same on every machine. Lengths below 2 are left as they are.
void radix2Fft(std::vector<std::complex<double>>& data, bool inverse);

}  // namespace quillo::analysis
