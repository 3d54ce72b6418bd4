#pragma once
#include <cstdint>

namespace quillo::dsp {

// The one format record: stored by the engine's prepare, passed to every node's
// prepare and to the driver's start.
struct ProcessSpec {
    double sampleRate = 48000.0;
    int32_t maxBlockSize = 128;
    int32_t numChannels = 2;
};

}  // namespace quillo::dsp
