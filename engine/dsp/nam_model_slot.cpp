#include "nam_model_slot.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp {

namespace {
// A stage result that is not finite, or has decayed below the floor, goes on as 0;
// the section keeps what it computed in its own memory.
float stage(Biquad& section, float x) noexcept
{
    const float y = section.process(x);
    return (std::isfinite(y) && std::fabs(y) >= 1e-15f) ? y : 0.0f;
}
}  // namespace

void NamModelSlot::process(const float* input, int32_t frames) noexcept
{
    const int32_t n = std::clamp(frames, 0, static_cast<int32_t>(output.size()));
    if (model) model->process(input, output.data(), n);
    nonFinite = false;
    for (int32_t i = 0; i < n; ++i) {
        float y = output[static_cast<size_t>(i)] * outputGain;
        if (!std::isfinite(y)) {
            nonFinite = true;
            y = 0.0f;
        }
        if (peakOn) y = stage(peak, y);
        if (highShelfOn) y = stage(highShelf, y);
        if (lowPassOn) y = stage(lowPassB, stage(lowPassA, y));
        output[static_cast<size_t>(i)] = y;
    }
}

void NamModelSlot::setSampleRate(float sampleRate) noexcept
{
    for (Biquad* section : {&peak, &highShelf, &lowPassA, &lowPassB}) {
        section->sampleRate = sampleRate;
        section->clear();
    }
}

}  // namespace quillo::dsp
