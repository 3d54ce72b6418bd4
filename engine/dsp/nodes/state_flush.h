#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "../audio_buffer_view.h"
#include "../process_spec.h"

namespace quillo::dsp::nodes {

// Filter states, envelopes and smoothers store 0 in place of a value that is not
// finite or that has decayed below this floor: a tail then ends in exact silence
// instead of crawling through denormals (nodes also run without flush-to-zero,
// offline and in tests), and one bad input sample can't poison a state for good.
inline constexpr float kStateFloor = 1e-15f;

inline float flushState(float v) noexcept
{
    return (std::isfinite(v) && std::fabs(v) >= kStateFloor) ? v : 0.0f;
}

// The part of a view that prepare sized: extra frames and channels pass unchanged.
struct PreparedExtent {
    int32_t maxFrames = 0;    // 0 until prepared: an unprepared node passes audio through
    int32_t channels = 0;

    void set(const ProcessSpec& spec) noexcept
    {
        maxFrames = std::max(0, spec.maxBlockSize);
        channels = std::max(0, spec.numChannels);
    }
    int32_t frames(const AudioBufferView& view) const noexcept { return std::clamp(view.numFrames, 0, maxFrames); }
    int32_t channelsOf(const AudioBufferView& view) const noexcept { return std::clamp(view.numChannels, 0, channels); }
};

}  // namespace quillo::dsp::nodes
