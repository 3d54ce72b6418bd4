#include "platform/alsa/shared_periods.h"

#include <algorithm>

namespace quillo::dsp::platform::alsa {

SharedPeriods sharedPeriodsFor(PcmKind kind, Hns cardMinimum) noexcept
{
    if (isSoundServer(kind)) {
        // A server plug-in that states a floor above ours is taken at its word.
        const Hns low = kind == PcmKind::PipeWire ? kPipeWireLowLatencyPeriod : kPulseLowLatencyPeriod;
        const Hns minimum = std::max(low, cardMinimum);
        const Hns defaultPeriod = std::max(kServerDefaultPeriod, minimum);
        // No low-latency attempt where it would ask for the default itself: a
        // reopen "at the default" would change nothing.
        return {defaultPeriod, minimum < defaultPeriod ? minimum : 0};
    }
    if (cardMinimum <= 0) return {};
    return {std::max(kCardDefaultPeriod, cardMinimum), cardMinimum};
}

}  // namespace quillo::dsp::platform::alsa
