// The block the application writes, read by the engine's own reader: every
// field lands where the engine looks for it.
#include "features/stage_pro/stage_pro_config.h"
#include "stage_output_samples.h"

#include "platform/stage_pro_config.h"

#include <gtest/gtest.h>

using namespace quillo::app;
namespace engine = quillo::dsp::platform;

namespace {

TEST(StageProBlockContract, TheEngineReadsEveryFieldAsWritten)
{
    // Every header field gets a value other than its default, so a field read from the wrong place
    // shows.
    StageProConfig config{.enabled = true, .sumTrimDb = -3.0, .clickOn = true, .bpm = 133.5, .beatsPerBar = 7,
                          .subdivision = 3, .accent = false, .sound = 1, .returnInputL = 1, .returnInputR = 0,
                          .clickRestartCount = 4};
    // Nine outputs, one more than the engine reader takes.
    for (int k = 0; k < 9; ++k) config.outputs.push_back(quillo::test::distinctOutput(k));
    const auto block = config.toFloats();
    // The reader is given the float block and its length in floats.
    const engine::StageProConfig read = engine::parseStageConfig(block.data(), static_cast<int32_t>(block.size()));

    EXPECT_TRUE(read.on);
    EXPECT_FLOAT_EQ(read.sumTrimDb, -3.0f);
    // The reader sees 8 outputs. The ninth is left out of the block.
    EXPECT_EQ(read.outputCount, 8);  // the ninth stays in the application
    EXPECT_TRUE(read.clickOn);
    EXPECT_FLOAT_EQ(read.bpm, 133.5f);
    EXPECT_EQ(read.beatsPerBar, 7);
    EXPECT_EQ(read.subdivision, 3);
    EXPECT_FALSE(read.accent);
    EXPECT_EQ(read.clickSound, 1);
    EXPECT_EQ(read.returnInputL, 1);
    EXPECT_EQ(read.returnInputR, 0);
    EXPECT_EQ(read.clickRestartToken, 4);
    // Only the first eight outputs are compared, since only those were sent.
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE("output " + std::to_string(k));
        const StageOutput& sent = config.outputs[static_cast<size_t>(k)];
        const engine::StageOutput& o = read.outputs[k];
        // Field names differ between the two sides (channel and firstChannel, lowDb and
        // lowGainDb), so each pair is matched here by hand.
        EXPECT_EQ(o.firstChannel, sent.channel);
        EXPECT_EQ(o.channelCount, sent.channels);
        // Role and mode go across as plain integers and are compared as their enum values.
        EXPECT_EQ(o.role, static_cast<int>(sent.role));
        EXPECT_EQ(o.mode, static_cast<int>(sent.mode));
        EXPECT_FLOAT_EQ(o.levelDb, static_cast<float>(sent.levelDb));
        EXPECT_FLOAT_EQ(o.guitarDb, static_cast<float>(sent.guitarDb));
        EXPECT_FLOAT_EQ(o.clickDb, static_cast<float>(sent.clickDb));
        EXPECT_FLOAT_EQ(o.returnDb, static_cast<float>(sent.returnDb));
        EXPECT_EQ(o.invertPhase, sent.invertPhase);
        EXPECT_EQ(o.eqOn, sent.eqOn);
        EXPECT_FLOAT_EQ(o.lowCutHz, static_cast<float>(sent.lowCutHz));
        EXPECT_FLOAT_EQ(o.highCutHz, static_cast<float>(sent.highCutHz));
        EXPECT_FLOAT_EQ(o.lowGainDb, static_cast<float>(sent.lowDb));
        EXPECT_FLOAT_EQ(o.midGainDb, static_cast<float>(sent.midDb));
        EXPECT_FLOAT_EQ(o.midHz, static_cast<float>(sent.midHz));
        EXPECT_FLOAT_EQ(o.highGainDb, static_cast<float>(sent.highDb));
    }
}

}  // namespace
