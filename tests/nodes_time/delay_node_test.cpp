#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/nodes/delay_node.h"
#include "node_rig.h"

using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::DelayNode;
using namespace quillo::test;

namespace {

constexpr double kRate = 48000.0;
const ProcessSpec kSpec{kRate, 128, 2};

// Heard wet only (mix 100 %, level 0 dB), prepared at 48 kHz.
void prepareWet(DelayNode& node, float timeMs, float feedbackPercent)
{
    node.setTimeMs(timeMs);
    node.setFeedbackPercent(feedbackPercent);
    node.setMixPercent(100.0f);
    node.prepare(kSpec);
}

// Magnitude of the second-order cookbook low-pass (Q 0.707) at hz, from its
// analogue prototype through the bilinear transform: independent of the code.
double lowPassMagnitude(double cutoffHz, double hz)
{
    const double omega = std::tan(M_PI * hz / kRate) / std::tan(M_PI * cutoffHz / kRate);
    const double q = 0.707;
    return 1.0 / std::sqrt(std::pow(1.0 - omega * omega, 2.0) + omega * omega / (q * q));
}

double highPassMagnitude(double cutoffHz, double hz)
{
    const double omega = std::tan(M_PI * cutoffHz / kRate) / std::tan(M_PI * hz / kRate);
    const double q = 0.707;
    return 1.0 / std::sqrt(std::pow(1.0 - omega * omega, 2.0) + omega * omega / (q * q));
}

}  // namespace

TEST(DelayNode, AnImpulseComesBackOnceAtTheClampedTime)
{
    struct Case { float timeMs; size_t echoAt; };
    const Case cases[] = {
        {500.0f, 24000},   // 500 ms at 48 kHz
        {250.0f, 12000},
        {0.0f, 48},        // held at 1 ms
        {5000.0f, 96000},  // held at 2 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeMs);
        DelayNode node;
        prepareWet(node, c.timeMs, 0.0f);
        Channels io = copies(impulse(c.echoAt + 500));
        runBlocks(node, io);
        for (const auto& channel : io) {
            EXPECT_EQ(firstNonZero(channel), c.echoAt);
            EXPECT_EQ(channel[c.echoAt], 1.0f);
            EXPECT_DOUBLE_EQ(energy(channel, 0, channel.size()), 1.0);
        }
    }
}

TEST(DelayNode, OnlyTheRepeatsPassTheFeedbackCuts)
{
    // The first echo is the bare impulse (flat spectrum); the second is the first
    // through the high cut and the low cut, scaled by the feedback.
    struct Case { float highCutHz, lowCutHz; double probeHz; };
    const Case cases[] = {
        {1000, 10, 200}, {1000, 10, 1000}, {1000, 10, 4000},
        {20000, 2000, 500}, {20000, 2000, 2000}, {20000, 2000, 8000},
        {3000, 300, 1000},
    };
    const size_t echo = 24000;
    const size_t window = 8192;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.highCutHz) + " / " + std::to_string(c.lowCutHz) + " at " + std::to_string(c.probeHz));
        DelayNode node;
        prepareWet(node, 500.0f, 50.0f);
        node.setFeedbackHighCutHz(c.highCutHz);  // a prepare would reset the cuts: set them after
        node.setFeedbackLowCutHz(c.lowCutHz);
        Channels io = copies(impulse(2 * echo + window));
        runBlocks(node, io);
        const double first = magnitudeAt(io[0], echo, window, c.probeHz, kRate);
        const double second = magnitudeAt(io[0], 2 * echo, window, c.probeHz, kRate);
        const double expected = 0.5 * lowPassMagnitude(c.highCutHz, c.probeHz) * highPassMagnitude(c.lowCutHz, c.probeHz);
        EXPECT_NEAR(first, 1.0, 1e-4);
        EXPECT_NEAR(second, expected, 0.02 * expected + 1e-4);
    }
}

TEST(DelayNode, FullFeedbackIsHeldAtNinetyEightPercentSoTheRepeatsDieAway)
{
    DelayNode node;
    prepareWet(node, 50.0f, 100.0f);
    node.setFeedbackHighCutHz(20000.0f);
    node.setFeedbackLowCutHz(10.0f);
    const size_t spacing = 2400;
    Channels io = copies(impulse(40 * spacing));
    runBlocks(node, io);
    double previous = energy(io[0], spacing - 8, 2 * spacing - 8);
    for (size_t k = 2; k < 40; ++k) {
        const double e = energy(io[0], k * spacing - 8, (k + 1) * spacing - 8);
        EXPECT_LT(e, previous) << "repeat " << k;
        EXPECT_GT(e, 0.5 * previous) << "repeat " << k;  // fed back, not cut off
        previous = e;
    }
}

TEST(DelayNode, ATimeChangeCrossfadesBetweenTwoFixedReadPositions)
{
    // With no feedback the line holds the plain input, so during the 40 ms fade the
    // output must be the linear blend of two fixed-time renders: no pitch glide.
    const std::vector<float> input = noise(60000);
    const auto fixedRender = [&](float timeMs) {
        DelayNode node;
        prepareWet(node, timeMs, 0.0f);
        Channels io = copies(input, 1);
        runBlocks(node, io);
        return io[0];
    };
    const std::vector<float> at350 = fixedRender(350), at500 = fixedRender(500), at600 = fixedRender(600);

    struct Case { const char* name; size_t secondChangeAt; const std::vector<float>* from; const std::vector<float>* to; };
    const size_t firstChangeAt = 188 * 128;  // a block start
    const size_t fade = 1920;                // 40 ms
    const Case cases[] = {
        {"OneChange", 0, &at350, &at500},
        {"SecondChangeBeforeHalfway", firstChangeAt + 512, &at350, &at600},  // keeps fading from 350 ms
        {"SecondChangeAfterHalfway", firstChangeAt + 1024, &at500, &at600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelayNode node;
        prepareWet(node, 350.0f, 0.0f);
        Channels io = copies(input, 1);
        runBlocks(node, io, 128, [&](size_t start) {
            if (start == firstChangeAt) node.setTimeMs(500.0f);
            if (c.secondChangeAt != 0 && start == c.secondChangeAt) node.setTimeMs(600.0f);
        });
        const size_t lastChange = c.secondChangeAt ? c.secondChangeAt : firstChangeAt;
        const std::vector<float>& out = io[0];
        for (size_t s = lastChange; s < lastChange + fade; ++s) {
            const float f = static_cast<float>(s - lastChange) / static_cast<float>(fade);
            ASSERT_NEAR(out[s], (*c.from)[s] + ((*c.to)[s] - (*c.from)[s]) * f, 1e-5f) << "at " << s;
        }
        for (size_t s = lastChange + fade; s < out.size(); ++s) ASSERT_EQ(out[s], (*c.to)[s]) << "at " << s;
    }
}

TEST(DelayNode, WithoutMixTheInputPassesScaledOnlyByTheLevel)
{
    const std::vector<float> input = noise(20000);
    for (const float levelDb : {0.0f, -6.0f, 3.5f}) {
        SCOPED_TRACE(levelDb);
        DelayNode node;
        node.setMixPercent(0.0f);
        node.setLevelDb(levelDb);
        node.setFeedbackPercent(90.0f);
        node.prepare(kSpec);
        Channels io = copies(input);
        runBlocks(node, io);
        const float gain = static_cast<float>(std::pow(10.0, levelDb / 20.0));
        for (size_t i = 0; i < input.size(); ++i) ASSERT_EQ(io[1][i], input[i] * gain) << "at " << i;
    }
}

TEST(DelayNode, TheRepeatsEndInExactSilenceWithoutDenormals)
{
    DelayNode node;
    node.setTimeMs(100.0f);
    node.setFeedbackPercent(50.0f);
    node.prepare(kSpec);
    std::vector<float> input = noise(4800);
    input.resize(48000 * 10, 0.0f);
    Channels io = copies(input);
    runBlocks(node, io);
    for (const auto& channel : io) {
        EXPECT_TRUE(allNormalOrZero(channel));
        EXPECT_EQ(firstNonZero(channel, 48000 * 8), channel.size());  // the last two seconds are exact zeros
        EXPECT_GT(energy(channel, 48000, 48000 * 2), 0.0);           // and it did ring past the burst
    }
}
