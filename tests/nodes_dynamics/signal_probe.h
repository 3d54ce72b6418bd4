#pragma once
// Signals in, measured properties out: helpers shared by the node tests.
#include <cstdint>
#include <vector>

#include "dsp/audio_node.h"

namespace quillo::test {

inline constexpr double kRate = 48000.0;

// Planar channels of equal length.
using Channels = std::vector<std::vector<float>>;

dsp::ProcessSpec specFor(int32_t channels, int32_t maxBlock = 128, double rate = kRate);

// Runs `node` over every frame of `signal` in place, in blocks of `block` frames.
// Allocates nothing, so it may run inside an AudioThreadScope.
void processInBlocks(dsp::IAudioNode& node, Channels& signal, int32_t block = 128) noexcept;

// One channel processed in place, in blocks of `block` frames. Allocates nothing.
void processMono(dsp::IAudioNode& node, std::vector<float>& signal, int32_t block = 128) noexcept;

std::vector<float> impulse(int32_t frames, float height = 1.0f);
std::vector<float> sine(double hz, int32_t frames, float amplitude = 1.0f, double rate = kRate);

// |H(f)| of a finite impulse response, in dB.
double magnitudeDb(const std::vector<float>& ir, double hz, double rate = kRate);

// Frequency of the largest |H| in [loHz, hiHz] (log grid, then refined).
double peakHz(const std::vector<float>& ir, double loHz, double hiHz, double rate = kRate);

// Local minima of |H| in [loHz, hiHz] at least `depthDb` below the surrounding maxima.
std::vector<double> notchesHz(const std::vector<float>& ir, double loHz, double hiHz, double depthDb,
                              double rate = kRate);

double toDb(double linear);

// True when any sample is subnormal.
bool hasSubnormal(const std::vector<float>& samples);

}  // namespace quillo::test
