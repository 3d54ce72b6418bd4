/*
 * Checks the input gain node: a new dB gain glides linearly over 10 ms (480 samples at 48 kHz) and
 * applies the same factor to every channel, a gain set before prepare starts at once with no
 * glide, and requests outside the range clamp to +24 dB and -60 dB.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "allocation_guard.h"
#include "dsp/nodes/input_gain_node.h"
#include "signal_probe.h"

using quillo::dsp::nodes::InputGainNode;
using namespace quillo::test;

TEST(InputGainNode, GlidesLinearlyToTheNewGainOverTenMillisecondsOnEveryChannel)
{
    InputGainNode node;
    node.prepare(specFor(3));
    node.setParameter(0, 6.0f);
    Channels dc(3, std::vector<float>(1024, 1.0f));
    dc[2].assign(1024, -0.5f);
    {
        AudioThreadScope scope;
        // Blocks of 100 samples make the 480-sample glide cross several block boundaries, so the
        // ramp must continue across them.
        processInBlocks(node, dc, 100);
        EXPECT_EQ(scope.allocations(), 0);
    }
    const double target = std::pow(10.0, 6.0 / 20.0);
    // Index 239 is the 240th sample, so the gain there is 1 + (target − 1)·240/480.
    EXPECT_NEAR(dc[0][239], 1.0 + (target - 1.0) * 240.0 / 480.0, 1e-4);  // half-way at 5 ms, linear
    EXPECT_NEAR(dc[0][479], target, 1e-4);
    EXPECT_NEAR(toDb(dc[0][1023]), 6.0, 1e-4);
    EXPECT_LT(dc[0][478], dc[0][479]);
    for (size_t i = 0; i < dc[0].size(); ++i) {
        EXPECT_EQ(dc[1][i], dc[0][i]);
        // An input of exactly -0.5 must give exactly -0.5 times channel 0's gain, so all channels
        // share one factor per sample.
        EXPECT_EQ(dc[2][i], -0.5f * dc[0][i]);
    }
}

TEST(InputGainNode, GainRequestedBeforePrepareAppliesFromTheFirstSample)
{
    InputGainNode node;
    node.setParameter(0, -12.0f);
    node.prepare(specFor(1));
    std::vector<float> out(64, 1.0f);
    AudioThreadScope scope;
    processMono(node, out);
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_NEAR(toDb(out.front()), -12.0, 1e-4);
    EXPECT_EQ(out.front(), out.back());
}

TEST(InputGainNode, GainBeyondItsRangeActsAsItsLimit)
{
    // -1e38 dB must end up at -60 dB.
    for (const auto& [db, limit] : {std::pair{1000.0f, 24.0}, std::pair{-1e38f, -60.0}}) {
        InputGainNode node;
        node.setParameter(0, db);  // 10^50 is not a float
        node.prepare(specFor(1));
        std::vector<float> out(16, 1.0f);
        processMono(node, out);
        EXPECT_NEAR(toDb(out.back()), limit, 1e-4) << db;
    }
}
