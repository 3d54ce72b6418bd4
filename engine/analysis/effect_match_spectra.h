#pragma once
// Signal-level building blocks of the effect-match analysis: excerpts at the loudest
// part of a take, the frames that carry sound, the analysis window, the averaged
// spectrum of one take and the transfer between two simultaneous takes.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillo::analysis {

struct EffectSpectra {
    int32_t frameLength = 0;  // L, a power of two
    double sampleRate = 0;
    int32_t frameCount = 0;                     // active frames analysed
    std::vector<double> logSpectrum;            // L/2 + 1 natural-log powers
    std::vector<std::complex<double>> transfer;  // paired estimate only
    std::vector<double> playedPower;            // paired estimate only, summed over the frames
};

// Start of the loudest window of `seconds` (energy of every 16th sample, half-second
// hop, the earliest of equal windows); 0 when the take is not longer than the window.
size_t findLoudestWindow(std::span<const float> samples, double sampleRate, double seconds);
std::vector<float> loudestExcerpt(std::span<const float> samples, double sampleRate, double seconds);
// min(trunc(rate × seconds), count − start) samples from `start`.
std::vector<float> excerptAt(std::span<const float> samples, size_t start, double sampleRate, double seconds);

// Starts of the frames whose energy (every 4th sample) is above 0 and at least
// `thresholdDb` below the loudest frame's, ascending.
std::vector<size_t> selectActiveFrames(std::span<const float> samples, int32_t frameLength, int32_t hop,
                                       double thresholdDb);

// Periodic Hann window: w[0] = 0, w[N/2] = 1.
std::vector<double> hannWindow(int32_t length);

// Mean natural-log power of the active frames (hop L/4, −30 dB).
EffectSpectra averageLogSpectrum(std::span<const float> samples, double sampleRate, int32_t frameLength);

// Transfer from the played take (input) to the reference (output), frames chosen on
// the played take. Both spans hold at least `count` samples.
EffectSpectra transferSpectrum(std::span<const float> reference, std::span<const float> played, size_t count,
                               double sampleRate, int32_t frameLength);

// Normalised autocorrelation of a Hann window at lag j of N: 1 at 0, 1/6 at N/2, 0 at N.
double hannLagWeight(double lag, double length) noexcept;

enum class BiquadKind { kHighPass, kLowPass };
// Response of the cookbook section at `frequencyHz`.
std::complex<double> biquadResponse(BiquadKind kind, double cutoffHz, double q, double sampleRate,
                                    double frequencyHz) noexcept;

}  // namespace quillo::analysis
