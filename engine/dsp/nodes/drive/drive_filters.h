#pragma once
#include "../../biquad.h"

namespace quillo::dsp::nodes {

// Cookbook designs written with the divisor d of sin(w0) in alpha (d = 1.414 is
// Q 0.707), the way the drive models state them. The section's own sampleRate
// is used: several loop filters keep the base rate while running oversampled,
// which puts them an octave (2×) above their nominal frequency. That voicing is kept.
inline void designDrive(Biquad& s, int type, double hz, double divisor, double gainDb = 0.0) noexcept
{
    BiquadDesign::make(s, type, hz, divisor / 2.0, gainDb);
}

// Both channels' sections of one filter get the same coefficients.
inline void copyCoefficients(const Biquad& from, Biquad& to) noexcept
{
    to.b0 = from.b0; to.b1 = from.b1; to.b2 = from.b2; to.a1 = from.a1; to.a2 = from.a2;
}

}  // namespace quillo::dsp::nodes
