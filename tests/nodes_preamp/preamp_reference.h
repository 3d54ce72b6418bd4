#pragma once
// An independent model of the preamp's linear path (cookbook sections evaluated
// in double precision) and the signal helpers its tests share.
#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

#include "dsp/audio_node.h"

namespace quillo::test {

inline constexpr double kRate = 48000.0;

using Channels = std::vector<std::vector<float>>;
using Settings = std::vector<std::pair<int32_t, float>>;

// Runs `node` over every frame in place, in blocks of `block`. Allocates nothing.
void processInBlocks(dsp::IAudioNode& node, Channels& signal, int32_t block = 128) noexcept;

std::vector<float> sine(double hz, int32_t frames, float amplitude, double rate = kRate);

// Fourier coefficient of signal[from, from + count) at hz.
std::complex<double> dft(const std::vector<float>& signal, double hz, double rate = kRate, size_t from = 0,
                         size_t count = 0);
// Amplitude of the hz component over [from, from + count); count should hold whole periods.
double amplitudeAt(const std::vector<float>& signal, double hz, size_t from, size_t count, double rate = kRate);

double toDb(double linear);

// One cookbook section. Shelves have slope 1; every design frequency is held at
// or below 0.49 × rate, as the engine's designer does.
struct Section {
    enum Type { kLowPass, kHighPass, kPeaking, kLowShelf, kHighShelf } type;
    double hz;
    double q;
    double db;
};
std::complex<double> response(const std::vector<Section>& cascade, double hz, double rate = kRate);

// Log-spaced frequencies from lo to hi, with `extra` added.
std::vector<double> frequencyGrid(double lo, double hi, int32_t count, const std::vector<double>& extra = {});

}  // namespace quillo::test
