#pragma once
// Tap tempo: the tempo is the average of up to four intervals between the
// last five taps; a pause longer than 2 s starts a new series, and the first
// tap of a series changes nothing. Times are whole milliseconds of any clock
// that only moves forward (tests give their own).
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillo::app {

using TapClock = std::function<std::int64_t()>;

// Milliseconds of the local wall clock.
std::int64_t systemTapClock();

struct TapTempo {
    static constexpr std::int64_t kSeriesGapMs = 2000;
    static constexpr std::size_t kMaxTaps = 5;

    // Adds a tap at `nowMs` to `taps` and gives the tempo it makes, if any
    // (not yet limited to the rack's range).
    static std::optional<double> tap(std::vector<std::int64_t>& taps, std::int64_t nowMs);
};

}  // namespace quillo::app
