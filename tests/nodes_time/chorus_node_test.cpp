#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/nodes/chorus_node.h"
#include "node_rig.h"

using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::ChorusNode;
using namespace quillo::test;

namespace {
constexpr double kRate = 48000.0;
const ProcessSpec kSpec{kRate, 128, 2};
}  // namespace

TEST(ChorusNode, WithoutDepthAnImpulseComesBackAfterFifteenMilliseconds)
{
    ChorusNode node;
    node.setDepthPercent(0.0f);
    node.setMixPercent(100.0f);
    node.prepare(kSpec);
    Channels io = copies(impulse(2000));
    runBlocks(node, io);
    for (const auto& channel : io) {
        EXPECT_EQ(firstNonZero(channel), 720u);
        EXPECT_EQ(channel[720], 1.0f);
        EXPECT_DOUBLE_EQ(energy(channel, 0, channel.size()), 1.0);
    }
}

TEST(ChorusNode, TheReadPointSwingsAroundFifteenMillisecondsAtTheClampedRateAndDepth)
{
    // A linear ramp in gives the read position straight back out (the cubic read is
    // exact on a line), so input index minus output is the delay of every sample.
    struct Case { float rateHz, depthPercent, widthPercent; double rate, depth, width; };
    const Case cases[] = {
        {2.0f, 50.0f, 0.0f, 2.0, 0.5, 0.0},
        {20.0f, 100.0f, 100.0f, 8.0, 1.0, 1.0},   // rate held at 8 Hz; right channel in opposite phase
        {0.0f, 100.0f, 50.0f, 0.05, 1.0, 0.5},    // rate held at 0.05 Hz
        {1.0f, 150.0f, -20.0f, 1.0, 1.0, 0.0},
    };
    std::vector<float> ramp(48000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rateHz);
        ChorusNode node;
        node.setRateHz(c.rateHz);
        node.setDepthPercent(c.depthPercent);
        node.setStereoWidthPercent(c.widthPercent);
        node.setMixPercent(100.0f);
        node.prepare(kSpec);
        Channels io = copies(ramp);
        runBlocks(node, io);
        double worst = 0.0;
        for (size_t n = 1200; n < ramp.size(); ++n) {
            const double phase = 2.0 * M_PI * c.rate * static_cast<double>(n) / kRate;
            const double left = 720.0 + 384.0 * c.depth * std::sin(phase);  // 15 ms ± depth × 8 ms
            const double right = 720.0 + 384.0 * c.depth * std::sin(phase + c.width * M_PI);
            worst = std::max({worst, std::fabs(ramp[n] - io[0][n] - left), std::fabs(ramp[n] - io[1][n] - right)});
        }
        // The phase is summed in single precision: a sample or two off after a
        // second, against hundreds for a wrong rate, depth or width.
        EXPECT_LT(worst, 3.0);
    }
}

TEST(ChorusNode, WithoutMixTheOutputIsTheInputTimesTheLevel)
{
    const std::vector<float> input = noise(10000);
    for (const float levelDb : {0.0f, -6.0f}) {
        ChorusNode node;
        node.setMixPercent(0.0f);
        node.setLevelDb(levelDb);
        node.prepare(kSpec);
        Channels io = copies(input);
        runBlocks(node, io);
        const float gain = static_cast<float>(std::pow(10.0, levelDb / 20.0));
        for (size_t i = 0; i < input.size(); ++i) ASSERT_EQ(io[0][i], input[i] * gain) << "at " << i;
    }
}
