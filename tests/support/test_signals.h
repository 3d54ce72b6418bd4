#pragma once
// Deterministic test signals and the independent double-precision references
// that analysis tests compare against: seeded noises, cookbook biquads with
// their exact magnitude response, and a direct convolution.
#include <cstdint>
#include <span>
#include <vector>

namespace quillo::test {

// Uniform white noise in ±amplitude.
std::vector<float> whiteNoise(size_t samples, uint32_t seed, double amplitude = 0.5);

// Pink noise (-3 dB per octave, Kellet's filter over white noise), RMS about 0.1.
std::vector<float> pinkNoise(size_t samples, uint32_t seed);

// One cookbook section in double, run from rest.
struct ReferenceBiquad {
    double rate = 48000.0;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    static ReferenceBiquad peaking(double rate, double hz, double q, double gainDb);
    static ReferenceBiquad lowShelf(double rate, double hz, double gainDb);   // slope 1
    static ReferenceBiquad highShelf(double rate, double hz, double gainDb);  // slope 1

    double magnitudeDb(double hz) const;
    std::vector<float> filter(std::span<const float> x) const;
};

// Full linear convolution, in double.
std::vector<double> convolve(std::span<const float> x, std::span<const float> h);

}  // namespace quillo::test
