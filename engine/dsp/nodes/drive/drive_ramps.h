#pragma once
#include <cstdint>

#include "../../linear_ramp.h"

namespace quillo::dsp::nodes {

// The drive engine's ten smoothed controls. A model reads and advances the seven
// shared ones itself; bass, mid and treble feed only the engine's tone stack.
// During a model crossfade the outgoing model runs on a private copy, so the
// engine's own ramps advance once per block.
struct DriveRamps {
    LinearRamp drive, level, tone, presence, midFocus, tight, more;
    LinearRamp bass, mid, treble;
};

// The controls a model reads, as bits: a model advances exactly these, once per frame.
enum DriveControl : uint32_t {
    kReadsDrive = 1u << 0, kReadsLevel = 1u << 1, kReadsTone = 1u << 2, kReadsPresence = 1u << 3,
    kReadsMidFocus = 1u << 4, kReadsTight = 1u << 5, kReadsMore = 1u << 6,
};

// The ramped values of one frame, after the advance.
struct DriveFrame {
    float drive = 1.0f, level = 0.0f, tone = 0.0f, presence = 0.0f, midFocus = 0.0f, tight = 0.0f, more = 0.0f;
};

// Advances the controls named by `reads` by one sample and returns every current value.
inline DriveFrame advanceControls(DriveRamps& r, uint32_t reads) noexcept
{
    if (reads & kReadsDrive) r.drive.advance();
    if (reads & kReadsLevel) r.level.advance();
    if (reads & kReadsTone) r.tone.advance();
    if (reads & kReadsPresence) r.presence.advance();
    if (reads & kReadsMidFocus) r.midFocus.advance();
    if (reads & kReadsTight) r.tight.advance();
    if (reads & kReadsMore) r.more.advance();
    return {r.drive.current, r.level.current, r.tone.current, r.presence.current,
            r.midFocus.current, r.tight.current, r.more.current};
}

inline void advanceBy(LinearRamp& ramp, int32_t samples) noexcept
{
    for (int32_t i = 0; i < samples; ++i) ramp.advance();
}

}  // namespace quillo::dsp::nodes
