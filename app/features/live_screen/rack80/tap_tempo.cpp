/*
 * Works out tap tempo from a caller-owned list of tap times, so the whole series lives in that
 * vector between calls.
 */
#include "features/live_screen/rack80/tap_tempo.h"

#include <QDateTime>

namespace quillo::app {

std::int64_t systemTapClock() { return QDateTime::currentMSecsSinceEpoch(); }

std::optional<double> TapTempo::tap(std::vector<std::int64_t>& taps, std::int64_t nowMs)
{
    if (!taps.empty() && nowMs - taps.back() > kSeriesGapMs) taps.clear();
    taps.push_back(nowMs);
    if (taps.size() > kMaxTaps) taps.erase(taps.begin());
    if (taps.size() < 2) return std::nullopt;
    // The span divided by the gaps: taps at 0, 500 and 1000 ms give 500 ms, so 120 BPM.
    const double interval = static_cast<double>(taps.back() - taps.front()) / static_cast<double>(taps.size() - 1);
    if (interval <= 0) return std::nullopt;
    return 60000.0 / interval;
}

}  // namespace quillo::app
