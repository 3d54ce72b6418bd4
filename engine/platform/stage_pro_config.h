#pragma once
#include <cstdint>

namespace quillo::dsp::platform {

// One interface output of the stage routing.
struct StageOutput {
    int32_t firstChannel = 0;  // 0-based interface channel
    int32_t channelCount = 2;  // 1 mono, 2 a pair
    int32_t role = 0;          // 0 front of house, 1 monitor, 2 other
    int32_t mode = 0;          // 0 stereo, 1 sum, 2 copy left, 3 copy right, 4 mute
    float levelDb = 0.0f;
    float guitarDb = 0.0f;
    float clickDb = -100.0f;
    float returnDb = -100.0f;
    bool invertPhase = false;
    bool eqOn = false;
    float lowCutHz = 0.0f;
    float highCutHz = 0.0f;
    float lowGainDb = 0.0f;
    float midGainDb = 0.0f;
    float midHz = 1000.0f;
    float highGainDb = 0.0f;
};

// The stage routing as the engine reads it from the application's float block.
struct StageProConfig {
    static constexpr int32_t kMaxOutputs = 8;
    bool on = false;
    float sumTrimDb = -6.0f;
    int32_t outputCount = 0;
    StageOutput outputs[kMaxOutputs];
    bool clickOn = false;
    float bpm = 120.0f;
    int32_t beatsPerBar = 4;
    int32_t subdivision = 1;
    bool accent = true;
    int32_t clickSound = 0;
    int32_t clickRestartToken = 0;  // any change restarts the click
    int32_t returnInputL = -1;      // 0-based capture channels; -1 none
    int32_t returnInputR = -1;
};

// Reads the block: 16 header values, then 16 per output. A null or short block
// gives the defaults (stage off); values out of range are clamped.
StageProConfig parseStageConfig(const float* block, int32_t count) noexcept;

// Writes the configuration lines to the driver log ("STAGE_PRO config: …" and,
// while on, one "STAGE_PRO saida…" line per output).
void logStageConfig(const StageProConfig& config);

}  // namespace quillo::dsp::platform
