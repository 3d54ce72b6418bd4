#pragma once
#include <atomic>
#include <cstdint>

namespace quillo::dsp {

// The morph tables and position between a preset's A and B states.
struct MorphState {
    double sampleRate = 48000.0;
    float riseMs = 400.0f;
    float fallMs = 400.0f;
    std::atomic<float> position{0.0f};  // 0 = A, 1 = B; read by the control thread
};

}  // namespace quillo::dsp
