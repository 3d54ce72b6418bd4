#pragma once
#include <algorithm>
#include <cstdint>

namespace quillo::dsp {

// Linear smoothing of one value. Retargeting to the present target changes
// nothing, so a ramp under way is not restarted by a repeated message.
struct LinearRamp {
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int32_t length = 1;      // samples, at least 1
    int32_t remaining = 0;   // 0 at rest

    void retarget(float v) noexcept
    {
        if (v == target) return;
        target = v;
        remaining = length;
        step = (v - current) / static_cast<float>(length);
    }

    // Once per sample, before the value is used.
    float advance() noexcept
    {
        if (remaining > 0) {
            current += step;
            --remaining;
        } else {
            current = target;
        }
        return current;
    }

    // Jump to v with no glide.
    void snap(float v) noexcept
    {
        current = target = v;
        step = 0.0f;
        remaining = 0;
    }

    bool atRest() const noexcept { return remaining <= 0; }

    // max(1, trunc(sampleRate × ms / 1000)) computed in single precision.
    static int32_t lengthFor(float sampleRate, float milliseconds) noexcept
    {
        return std::max(1, static_cast<int32_t>(sampleRate * milliseconds / 1000.0f));
    }
};

}  // namespace quillo::dsp
