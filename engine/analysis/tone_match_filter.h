#pragma once
// The tone match's correction filter: a minimum-phase FIR designed from a
// correction curve on the grid, its measured response and its level.
#include <cstdint>
#include <span>
#include <vector>

namespace quillo::analysis {

inline constexpr int32_t kCorrectionDesignSize = 16384;

// Minimum-phase taps whose magnitude follows `curveDb` (one value per grid
// point; the grid starts at grid[0] and steps by 2^(1/48)), designed at `rate`
// through the real cepstrum. The last length/4 taps fade out with a half
// cosine. Throws std::invalid_argument for a length outside 1..16384.
std::vector<float> designCorrectionFilter(std::span<const double> grid, std::span<const double> curveDb, double rate,
                                          int32_t length);

// Magnitude of the filter in dB at every grid frequency (floor -240 dB).
std::vector<double> measureFilterResponse(std::span<const float> taps, double rate, std::span<const double> grid);

// Scales `taps` so that the played spectrum's frequency-weighted power between
// 100 Hz and 5 kHz is unchanged by the filter, and shifts `responseDb` to
// match. Returns the gain Q taken out, in dB; 0 (nothing changed) when the
// played spectrum has no power there.
double normalizeFilterLevel(std::vector<float>& taps, std::vector<double>& responseDb, std::span<const double> grid,
                            std::span<const double> playedPower);

}  // namespace quillo::analysis
