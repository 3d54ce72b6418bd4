#pragma once
// Conversions between the device's sample formats and the engine's floats.
// Audio thread: none of them allocates, locks or blocks.
#include <cstddef>
#include <cstdint>

#include "platform/audio_host.h"

namespace quillo::dsp::platform {

// Capture: frames × format.channels interleaved floats into `destination`.
// Integers are scaled by 2^-(bits-1), so 24-in-32 (left-justified) reads as a
// 32-bit integer.
void convertCapture(const std::byte* data, float* destination, uint32_t frames,
                    const StreamFormat& format) noexcept;

// Shared-mode render: device channel c takes source channel min(c, count - 1),
// clamped to [-1, 1]; zeros when there is no source channel. 16-bit samples
// are truncated toward zero (x × 32767). Every integer format is written as
// itself: float bits in an integer buffer would play as full-scale noise.
void convertRenderShared(std::byte* data, const float* const* channels, int32_t channelCount,
                         uint32_t frames, const StreamFormat& format) noexcept;

// Exclusive-mode render from one interleaved float period: rounded to nearest.
void convertRenderExclusive(std::byte* data, const float* interleaved, int32_t sourceChannels,
                            uint32_t frames, const StreamFormat& format) noexcept;

}  // namespace quillo::dsp::platform
