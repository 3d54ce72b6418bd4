#pragma once
// How RACK 80 (the engine's studio-rack effect: parameter node 12, chain slot
// 10) is set, once per process: the rack sheet edits these fields, a preset's
// "rack80" sub-document is read into them, and rack80ApplyAll sends them all.
//
// UI thread only; plain statics, no locking.
#include "features/presets/preset_json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillo::app {

class QuilloEngineBridge;

struct Rack80Preset {
    const char* name;
    const char* description;
};

// The engine's fifteen rack presets in index order (the sheet shows index + 1).
extern const std::array<Rack80Preset, 15> kRack80Presets;

struct Rack80State {
    static constexpr int kPresetCount = 15;
    static constexpr int kDefaultPreset = 13;
    static constexpr double kDefaultMix = 1.0;
    static constexpr double kDefaultBpm = 120.0;
    static constexpr double kMinMix = 0.0, kMaxMix = 2.0;
    static constexpr double kMinBpm = 40.0, kMaxBpm = 400.0;

    static inline bool on = false;
    static inline int preset = kDefaultPreset;
    static inline double mix = kDefaultMix;  // 1.0 = 100 %
    static inline double bpm = kDefaultBpm;
    static inline bool muteQuilloFx = true;  // while on, the chain's delay, chorus and reverb are held off
    static inline bool glide = false;
    // The recent TAP presses, in milliseconds of the tap clock (at most 5).
    static inline std::vector<std::int64_t> taps;

    // Reads a rack sub-document. No document switches the rack off and keeps
    // the rest. A document gives "on" only for a literal true, cuts "preset" to
    // its integer part, and keeps every value in its range; a key it lacks
    // takes the value a preset apply sends for it (preset 13, mix 1.0,
    // 120 BPM, mute on, glide off), so sheet and engine agree. A value of the
    // wrong kind throws QuilloFormatError naming the key and changes nothing.
    static void fromJson(const QuilloJson* document);
    static void fromJson(const std::optional<QuilloJson>& document);

    // {"on", "preset", "mix", "bpm", "muteQuilloFx", "glide"} in that order; never the taps.
    static QuilloJson toJson();

    // The initial values, taps forgotten.
    static void resetForTests();
};

// Sends the whole record: preset, mix, tempo, glide, the mute (only while on),
// then on or bypassed. The answers are not looked at.
void rack80ApplyAll(QuilloEngineBridge& bridge);

}  // namespace quillo::app
