#pragma once
// For simultaneous live captures: how far the played signal lags behind the
// reference, and how coherent the two are per frequency.
#include <cstdint>
#include <span>
#include <vector>

namespace quillo::analysis {

// Lag in samples (positive: the played signal comes later) with the largest
// absolute cross-correlation within ±maxLag, over the first 2^20 samples of
// both signals; ties go to the smallest lag. 0 when either signal is empty.
int64_t findPlayedLag(std::span<const float> reference, std::span<const float> played, int64_t maxLag);

// Magnitude-squared coherence per bin (4097 bins of 8192-point Hann frames),
// over the reference frames starting at `frames` and the played frames `lag`
// samples later; frames that fall outside either signal are skipped. All 0
// when fewer than two frames are usable.
std::vector<double> frameCoherence(std::span<const float> reference, std::span<const float> played,
                                   std::span<const int64_t> frames, int64_t lag);

}  // namespace quillo::analysis
