#include "platform/alsa/shared_periods.h"

#include <algorithm>

namespace quillo::dsp::platform::alsa {

SharedPeriods sharedPeriodsFor(PcmKind kind, Hns cardMinimum) noexcept
{
    if (kind == PcmKind::SoundServer) {
        // A server plug-in that states a floor above ours is taken at its word.
        const Hns minimum = std::max(kServerLowLatencyPeriod, cardMinimum);
        return {std::max(kServerDefaultPeriod, minimum), minimum};
    }
    if (cardMinimum <= 0) return {};
    return {std::max(kCardDefaultPeriod, cardMinimum), cardMinimum};
}

}  // namespace quillo::dsp::platform::alsa
