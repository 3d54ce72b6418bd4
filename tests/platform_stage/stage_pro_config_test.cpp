/*
 * Feeds parseStageConfig hand-built float blocks and checks the StageProConfig it returns. It
 * covers defaults for a missing or too-short block, the output count limited to eight and to the
 * number of whole 16-float output records that fit, clamping of tempo, subdivision, channel and
 * click level, and truncation of integer fields. It also captures standard error while
 * logStageConfig runs, to check the summary line and the per-output lines, which are printed only
 * while the stage is on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/line_queue.h"
#include "platform/stage_pro_config.h"

using namespace quillo::dsp::platform;

namespace {

// 144 floats = a 16-float header plus 8 output records of 16. The tests read header slot 0 as on,
// 2 as output count and 4 as bpm. In each record, slot 0 is the first channel, 1 the channel
// count, 6 the click level and 7 the return level.
std::vector<float> block(int32_t outputs)
{
    std::vector<float> b(144, 0.0f);
    b[0] = 1.0f;
    b[1] = -6.0f;
    b[2] = static_cast<float>(outputs);
    b[4] = 120.0f;
    for (int32_t i = 0; i < 8; ++i) {
        float* o = b.data() + 16 * i + 16;
        o[1] = 2.0f;
        o[6] = o[7] = -100.0f;
    }
    return b;
}

TEST(StageProConfig, ShortOrMissingBlockGivesTheDefaults)
{
    // Both counts are shorter than the 16-float header, so every field keeps its default.
    for (int32_t count : {0, 15}) {
        const StageProConfig c = parseStageConfig(block(2).data(), count);
        EXPECT_FALSE(c.on);
        EXPECT_EQ(c.outputCount, 0);
        EXPECT_EQ(c.bpm, 120.0f);
        EXPECT_TRUE(c.accent);
        EXPECT_EQ(c.returnInputL, -1);
    }
    // A null block gives the defaults even with a full length.
    EXPECT_FALSE(parseStageConfig(nullptr, 144).on);
}

TEST(StageProConfig, ReadsClampsAndCutsAsTheBlockAllows)
{
    std::vector<float> b = block(3);
    EXPECT_EQ(parseStageConfig(b.data(), 16).outputCount, 0);  // header only: no outputs fit

    b[2] = 8.4f;
    // 8.4 and 8.6 both give 8: the count is capped.
    EXPECT_EQ(parseStageConfig(b.data(), 144).outputCount, 8);
    b[2] = 8.6f;
    EXPECT_EQ(parseStageConfig(b.data(), 144).outputCount, 8);
    // 63 floats hold the header and two full records (16 + 32) but only 15 floats of the third, so
    // the third output is not read.
    EXPECT_EQ(parseStageConfig(b.data(), 16 * 2 + 32 - 1).outputCount, 2);  // the third output is cut short

    b[4] = 400.0f;
    b[6] = 0.0f;
    b[16] = 70.0f;
    b[16 + 6] = 50.0f;  // click level above +12 dB
    b[9] = 2.0f;
    b[10] = -1.0f;
    b[11] = -3.7f;
    const StageProConfig c = parseStageConfig(b.data(), 144);
    // 400 bpm is clamped to 320, subdivision 0 is raised to 1, channel 70 becomes 63, a click of
    // 50 dB becomes 12, and -3.7 is truncated toward zero to -3.
    EXPECT_EQ(c.bpm, 320.0f);
    EXPECT_EQ(c.subdivision, 1);
    EXPECT_EQ(c.outputs[0].firstChannel, 63);
    EXPECT_EQ(c.outputs[0].clickDb, 12.0f);
    EXPECT_EQ(c.returnInputL, 2);
    EXPECT_EQ(c.returnInputR, -1);
    EXPECT_EQ(c.clickRestartToken, -3);
}

std::string logged(const StageProConfig& c)
{
    // Draining first keeps earlier tests' lines out of the capture; the second drain pushes this
    // call's lines to stderr before capture ends.
    drainLineQueueNow();
    testing::internal::CaptureStderr();
    logStageConfig(c);
    drainLineQueueNow();
    return testing::internal::GetCapturedStderr();
}

TEST(StageProConfig, LogsTheConfigurationAndOneLinePerOutputWhileOn)
{
    std::vector<float> b = block(2);
    b[9] = 2.0f;
    b[10] = -1.0f;
    b[16 + 16 + 8] = 1.0f;  // second output inverted
    const std::string on = logged(parseStageConfig(b.data(), 144));
    // Return inputs 2 and -1 print as 3/0, one-based, with no input shown as 0; first channel 0
    // with two channels prints as 1-2.
    EXPECT_NE(on.find("STAGE_PRO config: LIGADO saidas=2 click=off bpm=120.00 retorno=3/0"), std::string::npos) << on;
    EXPECT_NE(on.find("STAGE_PRO saida2 canais=1-2 funcao=0 modo=0 nivel=0.0 guitarra=0.0 click=-100.0 retorno=-100.0 "
                      "fase=invertida eq=off"),
              std::string::npos)
        << on;

    // With the on flag cleared, only the config line appears, and no output lines follow it.
    b[0] = 0.0f;
    const std::string off = logged(parseStageConfig(b.data(), 144));
    EXPECT_NE(off.find("STAGE_PRO config: desligado"), std::string::npos);
    EXPECT_EQ(off.find("STAGE_PRO saida"), std::string::npos);
}

}  // namespace
