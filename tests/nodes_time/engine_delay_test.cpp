// The delay, chorus and reverb as the engine's chain holds them: parameter
// messages for node ids 7 to 9 travel through the ring to these very nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/quillo_engine_handle.h"
#include "node_rig.h"

using quillo::dsp::ParamChange;
using quillo::dsp::QuilloEngineHandle;
using namespace quillo::test;

TEST(EngineChain, DelayMessagesThroughTheRingTurnAnImpulseIntoOneEcho)
{
    QuilloEngineHandle engine;
    engine.prepareEngine({48000.0, 128, 2});
    ASSERT_STREQ(engine.chain().node(7)->name(), "Delay");
    ASSERT_STREQ(engine.chain().node(8)->name(), "Chorus");
    ASSERT_STREQ(engine.chain().node(9)->name(), "Reverb");
    for (int32_t slot = 0; slot < quillo::dsp::kSlotCount; ++slot)
        if (slot != 7) engine.setNodeState(slot, quillo::dsp::kNodeBypassed);
    ASSERT_TRUE(engine.enqueueParameter(ParamChange{7, 0, 250.0f}));
    ASSERT_TRUE(engine.enqueueParameter(ParamChange{7, 1, 0.0f}));
    ASSERT_TRUE(engine.enqueueParameter(ParamChange{7, 2, 100.0f}));

    // Silence first, so the mix ramp and the time crossfade are over before the impulse.
    const size_t at = 9600;
    std::vector<float> input = impulse(at + 14000, at, 0.1f);
    Channels io = copies(input);
    float* pointers[2];
    {
        AudioThreadScope scope;
        for (size_t start = 0; start < input.size(); start += 128) {
            const auto frames = static_cast<int32_t>(std::min<size_t>(128, input.size() - start));
            pointers[0] = io[0].data() + start;
            pointers[1] = io[1].data() + start;
            quillo::dsp::AudioBufferView view{pointers, 2, frames};
            engine.processBlock(view);
        }
        EXPECT_EQ(scope.allocations(), 0);
    }
    const size_t echo = at + 12000;  // 250 ms
    EXPECT_EQ(peakIndex(io[0], 0, io[0].size()), echo);
    EXPECT_GT(std::fabs(io[0][echo]), 0.05f);
    for (size_t i = 0; i < echo; ++i) ASSERT_LT(std::fabs(io[0][i]), 1e-6f) << "at " << i;  // no dry left
}
