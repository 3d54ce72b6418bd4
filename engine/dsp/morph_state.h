#pragma once
#include <atomic>
#include <cstdint>

namespace quillo::dsp {

// One parameter of the morph table: node id, parameter 0..9, curve and its two ends.
struct MorphEntry {
    int32_t node = 0;
    int32_t param = 0;
    int32_t curve = 0;  // 0 linear, 1 geometric, 2 switch; other values behave as linear
    float valueA = 0.0f;
    float valueB = 0.0f;
};

struct MorphTable {
    static constexpr int32_t kCapacity = 64;
    MorphEntry entries[kCapacity] = {};
    int32_t count = 0;
};

// A node-state switch: the chain slot's state below the middle (A) and from it on (B).
struct MorphSwitch {
    int32_t slot = 0;
    int32_t stateA = 0;
    int32_t stateB = 0;
};

// The morph between a preset's A and B states. Everything but publishedPosition
// is touched only on the audio thread (through the parameter ring and the block).
struct MorphState {
    enum Param : int32_t {
        kReset = 0, kClearStaging = 1, kAddEntry = 2, kValueA = 3, kValueB = 4, kAddSwitch = 5,
        kCommit = 6, kRiseMs = 7, kFallMs = 8, kListen = 9, kPosition = 10
    };
    static constexpr int32_t kMaxSwitches = 10;

    double sampleRate = 48000.0;
    MorphTable active;
    MorphTable staging;
    MorphSwitch activeSwitches[kMaxSwitches] = {};
    MorphSwitch stagingSwitches[kMaxSwitches] = {};
    int32_t activeSwitchCount = 0;
    int32_t stagingSwitchCount = 0;
    float position = 0.0f;
    float target = 0.0f;
    float riseMs = 400.0f;
    float fallMs = 400.0f;
    bool followMode = false;   // target set by a pedal: full-range moves take 60 ms
    bool lastSide = false;     // position >= 0.5 at the last application
    bool dirty = false;        // a commit waits to be applied
    bool forceSwitch = false;  // next application sends switches and states regardless of side
    std::atomic<float> publishedPosition{0.0f};  // read by the control thread

    // The node-11 protocol. Audio thread.
    void configure(int32_t param, float value) noexcept;
};

}  // namespace quillo::dsp
