#pragma once
#include <algorithm>
#include <cstdint>

namespace quillo::dsp {

// Non-interleaved float channels processed in place. The view does not own the
// samples; channels[k] points at numFrames floats.
struct AudioBufferView {
    float** channels = nullptr;
    int32_t numChannels = 0;
    int32_t numFrames = 0;

    float* channel(int32_t k) const noexcept { return channels[k]; }

    void clear() const noexcept
    {
        for (int32_t ch = 0; ch < numChannels; ++ch) std::fill_n(channels[ch], numFrames, 0.0f);
    }
};

// A view over part of another view: `frames` frames from `offset`, at most
// `maxChannels` channels. Channel pointers live in `storage` (at most 16).
inline AudioBufferView subView(const AudioBufferView& whole, int32_t offset, int32_t frames,
                               int32_t maxChannels, float* (&storage)[16]) noexcept
{
    const int32_t channels = std::min({whole.numChannels, maxChannels, int32_t{16}});
    for (int32_t ch = 0; ch < channels; ++ch) storage[ch] = whole.channels[ch] + offset;
    return AudioBufferView{storage, channels, frames};
}

}  // namespace quillo::dsp
