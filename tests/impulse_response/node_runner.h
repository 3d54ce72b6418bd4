#pragma once
// Feeds planar signals through a node block by block, as the audio thread would,
// with the allocation guard armed around every process call only.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "allocation_guard.h"
#include "audio_node.h"

namespace quillo::test::ir {

using Signal = std::vector<std::vector<float>>;  // channel, frame

struct AudioThreadCounts {
    int64_t allocations = 0;
    int64_t frees = 0;
};

// Processes frames [from, to) of every channel in place, `block` frames at a time.
inline void runBlocks(dsp::IAudioNode& node, Signal& signal, size_t from, size_t to, int32_t block,
                      AudioThreadCounts& counts)
{
    std::vector<float*> pointers(signal.size());
    for (size_t at = from; at < to; at += static_cast<size_t>(block)) {
        const auto frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), to - at));
        for (size_t ch = 0; ch < signal.size(); ++ch) pointers[ch] = signal[ch].data() + at;
        dsp::AudioBufferView view{pointers.data(), static_cast<int32_t>(signal.size()), frames};
        AudioThreadScope scope;
        node.process(view);
        counts.allocations += scope.allocations();
        counts.frees += scope.frees();
    }
}

}  // namespace quillo::test::ir
