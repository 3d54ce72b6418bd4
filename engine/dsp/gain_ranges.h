#pragma once
// Ranges for the gains that arrive from outside (presets, the parameter ring, the
// morph). Each is wider than any setting a player or a preset makes, and narrow
// enough that no chain of them overflows a float: at most +24 dB per stage, so a
// bad value can make the rig loud, never infinite, and restoring it brings the
// sound back at once.
#include <algorithm>

namespace quillo::dsp::gain_ranges {

// Level and makeup gains in dB: input gain, compressor makeup, effect levels,
// the preset's level matching, the drive's trim.
inline constexpr float kLevelDbMin = -60.0f;
inline constexpr float kLevelDbMax = 24.0f;
// Tone-control bands in dB: the amplifier's bass, middle and treble, the equaliser.
inline constexpr float kToneDbMin = -24.0f;
inline constexpr float kToneDbMax = 24.0f;
// Linear output levels (the amplifier's, the drive's): up to +24 dB either way
// (a negative level inverts).
inline constexpr float kLinearLevelMax = 15.848932f;

inline float levelDb(float db) noexcept { return std::clamp(db, kLevelDbMin, kLevelDbMax); }
inline float toneDb(float db) noexcept { return std::clamp(db, kToneDbMin, kToneDbMax); }
inline float linearLevel(float gain) noexcept { return std::clamp(gain, -kLinearLevelMax, kLinearLevelMax); }

}  // namespace quillo::dsp::gain_ranges
