#pragma once
// An engine whose fifteen chain nodes are probes: each records its calls into a
// shared log and passes (or scales) the audio, so block steps can be observed.
#include <array>
#include <cstdint>
#include <memory>

#include "quillo_engine_handle.h"
#include "test_nodes.h"

namespace quillo::test {

struct ProbeChain {
    static std::array<GainProbeNode*, dsp::kSlotCount> probes;
    static std::array<int32_t, 4096> callLog;  // slots in call order
    static int32_t callCount;
    static float constantFromSlot0;  // when > 0, slot 0 writes this value on every sample

    static std::unique_ptr<dsp::IAudioNode> make(int32_t slot);
    static void resetLog() { callCount = 0; }
};

// A prepared engine over probe nodes, all of them switched on.
std::unique_ptr<dsp::QuilloEngineHandle> makeProbeEngine(double rate = 48000.0, int32_t block = 128,
                                                         int32_t channels = 2);

}  // namespace quillo::test
