#include "pitch_tracker.h"

namespace quillo::dsp {

void PitchTracker::prepare(double sampleRate)
{
    m_sampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    m_valid.store(false, std::memory_order_relaxed);
}

void PitchTracker::push(const float*, int32_t) noexcept {}

TunerReading PitchTracker::reading() const noexcept
{
    TunerReading r;
    r.valid = m_valid.load(std::memory_order_relaxed);
    return r;
}

}  // namespace quillo::dsp
