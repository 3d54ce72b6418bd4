/*
 * Keeps the decaying peak, hold, clip-marker and beat-flash values that the Stage Pro meters draw,
 * one entry per physical output. reset sizes every per-channel list, and tick then folds in one
 * engine reading and builds a text signature of what would be shown. The signature is compared
 * with the previous one so the caller repaints only when the visible state changed.
 */
#include "features/stage_pro/stage_meter_state.h"

#include "features/stage_pro/stage_pro_readouts.h"

#include <algorithm>

namespace quillo::app {

void StageMeterState::reset(int channels)
{
    // A negative count is treated as zero, so the lists become empty and tick updates no channels.
    const auto n = static_cast<std::size_t>(std::max(channels, 0));
    m_levels.assign(n, 0.0);
    m_holds.assign(n, 0.0);
    m_countdown.assign(n, 0);
}

bool StageMeterState::tick(const Reading& reading)
{
    // Only channels present in both engine lists are read; a null meters pointer reads none.
    const int read = reading.meters ? static_cast<int>(std::min(reading.meters->levels.size(),
                                                                reading.meters->clips.size()))
                                    : 0;
    // A reading longer than the interface is cut to the reset size, and a shorter one leaves the
    // extra channels untouched.
    const int n = std::min(channels(), read);
    for (int k = 0; k < n; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const double peak = reading.meters->levels.at(k);
        // A new peak replaces the level at once; otherwise the level falls by the decay factor,
        // e.g. 1.0 becomes 0.771 after one tick.
        m_levels[i] = std::max(peak, m_levels[i] * kLevelDecay);
        m_holds[i] = std::max(peak, m_holds[i] * kHoldDecay);
        // A clip sets 19 and the same tick takes it to 18, so the marker shows on that tick and
        // the next 17.
        if (reading.meters->clips.at(k)) m_countdown[i] = kLimiterTicks;
        if (m_countdown[i] > 0) --m_countdown[i];
    }
    m_returnLevel = std::max(reading.returnPeak, m_returnLevel * kLevelDecay);
    // A beat counts as new only when the count differs, so the flash lasts the beat's tick plus
    // one more.
    if (reading.beatCount != m_lastBeatCount) {
        m_lastBeatCount = reading.beatCount;
        m_beatInBar = reading.beatInBar;
        m_beatFlash = kBeatFlashTicks;
    } else if (m_beatFlash > 0) {
        --m_beatFlash;
    }

    m_scratch.resize(0);  // keeps its buffer
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        m_scratch += stagepro::signatureDb(m_levels[i]);
        m_scratch += QLatin1Char(',');
        m_scratch += stagepro::signatureDb(m_holds[i]);
        if (m_countdown[i] > 0) m_scratch += QLatin1Char('T');
        m_scratch += QLatin1Char('|');
    }
    m_scratch += stagepro::signatureDb(m_returnLevel);
    if (m_beatFlash >= 1) {
        m_scratch += QLatin1Char('b');
        m_scratch += QString::number(m_beatInBar);
    }
    // The swap keeps the old signature's buffer as the next tick's scratch, so no tick allocates
    // anew.
    if (m_scratch == m_signature) return false;
    std::swap(m_scratch, m_signature);
    ++m_repaints;
    return true;
}

}  // namespace quillo::app
