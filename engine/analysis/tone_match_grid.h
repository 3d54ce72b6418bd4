#pragma once
// The tone match's logarithmic frequency grid and the curve arithmetic done on it.
#include <cstdint>
#include <span>
#include <vector>

namespace quillo::analysis {

inline constexpr int32_t kToneMatchGridPoints = 479;     // 20 Hz up to just below 20 kHz
inline constexpr double kToneMatchGridStartHz = 20.0;
inline constexpr int32_t kToneMatchGridPointsPerOctave = 48;

// 20 Hz × 2^(i/48), i = 0..478.
std::vector<double> toneMatchGrid();

// A power spectrum of 8192-point frames (4097 bins, bin k at k·rate/8192 Hz)
// seen on the grid: the mean of the bins within ±1/96 octave of each grid
// frequency, linear interpolation where no bin falls inside, 0 at and above
// half the rate. A rate of 0 or below gives 0 everywhere.
std::vector<double> spectrumOnGrid(std::span<const double> bins, double rate, std::span<const double> grid);

// Moving mean over i-h..i+h, clipped at both ends (divides by the points summed).
std::vector<double> movingMean(std::span<const double> values, int32_t halfWidth);

// Sum of `values` over the grid points with lowHz <= f < highHz.
double sumInBand(std::span<const double> values, std::span<const double> grid, double lowHz, double highHz);

// Their mean; 0 when there are none.
double meanInBand(std::span<const double> values, std::span<const double> grid, double lowHz, double highHz);

// RMS over the 21 third-octave bands 80 Hz..8 kHz of the band means of `curve`;
// a band counts when its mean coverage is at least 0.5. 0 when none counts.
double thirdOctaveBandError(std::span<const double> curve, std::span<const double> coverage,
                            std::span<const double> grid);

}  // namespace quillo::analysis
