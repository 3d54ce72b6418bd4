/*
 * Tests how BypassableNode moves a wrapped node between state 0 (active), 1 (mute) and 2
 * (bypassed) on a 48 kHz stream. Rig wraps a GainProbeNode that halves its input, feeds it DC 1.0
 * block by block and changes state only at block starts, so every output sample is a readable mix
 * of 0.5 (wet) and 1.0 (dry). The parametrised cases check the final level and the largest step
 * between neighbouring samples. The named tests cover the 960-sample fade and its reversal,
 * instant mute, spill-over tails, parking after five seconds of silence, NaN output, and the
 * prepared frame and channel limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "allocation_guard.h"
#include "bypassable_node.h"
#include "test_nodes.h"

using namespace quillo::dsp;
using quillo::test::Block;
using quillo::test::EchoNode;
using quillo::test::GainProbeNode;

namespace {
// Every switch frame used below (128, 256, 768) is a multiple of this block size, so each switch
// lands exactly on a block start.
constexpr int32_t kBlock = 128;

// The kind picks the probe's flags: the second constructor argument is true for every kind but
// Plain, and the third only for RunsWhileBypassed.
enum class Kind { Plain, Spillover, RunsWhileBypassed };

struct Rig {
    explicit Rig(Kind kind, int32_t initialState)
    {
        auto probe = std::make_unique<GainProbeNode>(0.5f, kind != Kind::Plain, kind == Kind::RunsWhileBypassed);
        // The raw pointer is taken before ownership moves into the wrapper, so tests can still
        // read the probe's counters; it stays valid only while `wrapper` lives.
        node = probe.get();
        wrapper = std::make_unique<BypassableNode>(std::move(probe));
        wrapper->setState(initialState);
        wrapper->prepare(ProcessSpec{48000.0, kBlock, 1});
    }
    // Runs `frames` frames of DC 1.0, switching to `switches[k].second` at frame `switches[k].first`.
    std::vector<float> run(int32_t frames, std::vector<std::pair<int32_t, int32_t>> switches)
    {
        std::vector<float> out;
        out.reserve(static_cast<size_t>(frames));
        Block block(1, kBlock);
        // Output always covers whole blocks, so its length is `frames` rounded up to a multiple of
        // kBlock.
        for (int32_t done = 0; done < frames; done += kBlock) {
            // A switch takes effect at the start of the block that contains its frame; a switch at
            // frame 300 would act from 256.
            for (auto& [at, state] : switches)
                if (at >= done && at < done + kBlock) wrapper->setState(state);
            std::fill_n(block.channel(0), kBlock, 1.0f);
            // Allocations are counted only around process(), and every block must make none.
            quillo::test::AudioThreadScope scope;
            wrapper->process(block.view());
            EXPECT_EQ(scope.allocations(), 0);
            out.insert(out.end(), block.channel(0), block.channel(0) + kBlock);
        }
        return out;
    }
    GainProbeNode* node = nullptr;
    std::unique_ptr<BypassableNode> wrapper;
};

// Returns the largest absolute difference between neighbouring samples; a click shows up as one
// large jump.
float largestJump(const std::vector<float>& x)
{
    float jump = 0.0f;
    for (size_t i = 1; i < x.size(); ++i) jump = std::max(jump, std::fabs(x[i] - x[i - 1]));
    return jump;
}

struct FadeCase {
    const char* name;
    Kind kind;
    int32_t from;
    std::vector<std::pair<int32_t, int32_t>> switches;  // frame, new state
    float endLevel;
    float maxJump;
};

// Active output is 0.5 (the probe halves); bypassed output is the dry 1.0.
// A spill-over node is fed (1 − amount) × input and gets amount × dry added:
// 0.5 (1 − a) + a, the same curve as the plain crossfade.
const float kFadeStep = 0.5f / 960.0f + 1e-6f;

class BypassFade : public ::testing::TestWithParam<FadeCase> {};

// kFadeStep is the slope of a linear 0.5 swing over 960 samples, about 0.00052 per sample plus a
// small tolerance. Mute cases allow a 0.5 or 1.0 jump because mute acts at once.
TEST_P(BypassFade, ReachesTheTargetLevelWithoutAClick)
{
    const FadeCase& c = GetParam();
    Rig rig(c.kind, c.from);
    // 48 blocks (6144 frames) leave room for a fade from 256 to finish by 1216, or a reversal at
    // 768 to finish by 1728.
    const std::vector<float> out = rig.run(48 * kBlock, c.switches);
    EXPECT_NEAR(out.back(), c.endLevel, 1e-6f);
    EXPECT_LE(largestJump(out), c.maxJump);
}

INSTANTIATE_TEST_SUITE_P(
    Transitions, BypassFade,
    ::testing::Values(
        FadeCase{"PlainOnToBypass", Kind::Plain, 0, {{256, 2}}, 1.0f, kFadeStep},
        FadeCase{"PlainBypassToOn", Kind::Plain, 2, {{256, 0}}, 0.5f, kFadeStep},
        FadeCase{"PlainReversedMidFade", Kind::Plain, 0, {{256, 2}, {768, 0}}, 0.5f, kFadeStep},
        FadeCase{"PlainOnToMute", Kind::Plain, 0, {{256, 1}}, 0.0f, 0.5f},
        FadeCase{"PlainMuteToOn", Kind::Plain, 1, {{256, 0}}, 0.5f, 0.5f},
        FadeCase{"SpilloverOnToBypass", Kind::Spillover, 0, {{256, 2}}, 1.0f, kFadeStep},
        FadeCase{"SpilloverBypassToOn", Kind::Spillover, 2, {{256, 0}}, 0.5f, kFadeStep},
        FadeCase{"SpilloverReversedMidFade", Kind::Spillover, 0, {{256, 2}, {768, 0}}, 0.5f, kFadeStep},
        FadeCase{"SpilloverOnToMute", Kind::Spillover, 0, {{256, 1}}, 0.0f, 0.5f},
        FadeCase{"RunningOnToBypass", Kind::RunsWhileBypassed, 0, {{256, 2}}, 1.0f, kFadeStep},
        FadeCase{"RunningBypassToOn", Kind::RunsWhileBypassed, 2, {{256, 0}}, 0.5f, kFadeStep},
        FadeCase{"RunningReversedMidFade", Kind::RunsWhileBypassed, 0, {{256, 2}, {768, 0}}, 0.5f, kFadeStep},
        FadeCase{"RunningMuteToBypass", Kind::RunsWhileBypassed, 1, {{256, 2}}, 1.0f, 1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BypassableNode, FadeLastsTwentyMillisecondsAndReversesFromWhereItStood)
{
    Rig rig(Kind::Plain, 0);
    // States are read at block starts: bypass at 256, back on at 768 (512 samples into the fade).
    const std::vector<float> out = rig.run(24 * kBlock, {{256, 2}, {768, 0}});
    // At frame 767 the fade has run 512 of 960 samples: 0.5 + 0.5 × 512 / 960 ≈ 0.767.
    const float reached = 0.5f + 0.5f * 512.0f / 960.0f;
    EXPECT_NEAR(out[767], reached, 1e-4f);
    // The way back starts from the reached amount and takes a full fade length.
    EXPECT_NEAR(out[768 + 479], 0.5f + (reached - 0.5f) * 480.0f / 960.0f, 1e-4f);
    // The reversal always takes 960 samples, even when it starts part way, so it moves more
    // slowly: halfway back the level is 0.5 + 0.267 × 0.5 ≈ 0.633.
    EXPECT_NEAR(out[768 + 959], 0.5f, 1e-5f);
    EXPECT_EQ(rig.wrapper->fadeLength(), 960);
}

TEST(BypassableNode, BypassedPlainNodeStillRunsButIsNotHeard)
{
    Rig rig(Kind::Plain, 2);
    const std::vector<float> out = rig.run(10 * kBlock, {});
    // A bypassed plain node is still called on every one of the 10 blocks, yet its output is
    // replaced by the dry 1.0.
    EXPECT_EQ(rig.node->calls, 10);
    EXPECT_EQ(out.back(), 1.0f);
}

TEST(BypassableNode, MuteSilencesAtOnceWithoutRunningTheNode)
{
    Rig rig(Kind::Plain, 0);
    const std::vector<float> out = rig.run(4 * kBlock, {{kBlock, 1}});
    // The node runs only for the first block; after the mute at frame 128 the output falls from
    // 0.5 to 0 with no fade.
    EXPECT_EQ(rig.node->calls, 1);
    EXPECT_EQ(out[kBlock - 1], 0.5f);
    EXPECT_EQ(out[kBlock], 0.0f);
}

TEST(BypassableNode, SpilloverTailRingsOnWhileTheDryPassesAtUnity)
{
    auto echo = std::make_unique<EchoNode>(100);
    BypassableNode wrapper(std::move(echo));
    wrapper.prepare(ProcessSpec{48000.0, kBlock, 1});
    Block block(1, kBlock);
    // An impulse while active, then bypass: the echo 100 samples later still sounds.
    block.channel(0)[0] = 1.0f;
    wrapper.process(block.view());
    // The impulse's echo appears 100 samples later in the same block, which proves the tail exists
    // before the bypass.
    EXPECT_EQ(block.channel(0)[100], 1.0f);

    wrapper.setState(kNodeBypassed);
    std::vector<float> out;
    for (int b = 0; b < 20; ++b) {
        std::fill_n(block.channel(0), kBlock, 0.0f);
        if (b == 10) block.channel(0)[0] = 1.0f;  // fully bypassed by now: feeds nothing, passes at unity
        wrapper.process(block.view());
        out.insert(out.end(), block.channel(0), block.channel(0) + kBlock);
    }
    // Block 10 is far past the 960-sample fade, so its impulse passes only dry, and no new echo
    // appears 100 samples later.
    EXPECT_EQ(out[10 * kBlock], 1.0f);
    EXPECT_EQ(out[10 * kBlock + 100], 0.0f);  // a bypassed spill-over node is fed silence
}

TEST(BypassableNode, DelayTailFromBeforeTheBypassIsHeardAfterIt)
{
    auto echo = std::make_unique<EchoNode>(2000);
    BypassableNode wrapper(std::move(echo));
    wrapper.prepare(ProcessSpec{48000.0, kBlock, 1});
    Block block(1, kBlock);
    block.channel(0)[0] = 1.0f;
    wrapper.process(block.view());
    wrapper.setState(kNodeBypassed);
    std::vector<float> out;
    for (int b = 1; b < 20; ++b) {
        std::fill_n(block.channel(0), kBlock, 0.0f);
        wrapper.process(block.view());
        out.insert(out.end(), block.channel(0), block.channel(0) + kBlock);
    }
    // The echo of the impulse lands at sample 2000, after the 960-sample fade.
    EXPECT_EQ(out[2000 - kBlock], 1.0f);
}

TEST(BypassableNode, NodeRunningWhileBypassedIsParkedAfterFiveSecondsOfSilence)
{
    auto probe = std::make_unique<GainProbeNode>(1.0f, true, true);
    GainProbeNode* node = probe.get();
    BypassableNode wrapper(std::move(probe));
    wrapper.setState(kNodeBypassed);
    wrapper.prepare(ProcessSpec{48000.0, kBlock, 2});
    Block block(2, kBlock);
    // 240000 samples (5 s at 48 kHz) of silent input, rounded up to whole blocks: 1875 blocks.
    const int64_t blocksToPark = (240000 + kBlock - 1) / kBlock;
    for (int64_t b = 0; b < blocksToPark; ++b) wrapper.process(block.view());
    EXPECT_TRUE(wrapper.parked());
    const int64_t callsWhenParked = node->calls;
    EXPECT_EQ(callsWhenParked, blocksToPark);
    for (int b = 0; b < 10; ++b) wrapper.process(block.view());
    // Once parked, further blocks do not call the node at all.
    EXPECT_EQ(node->calls, callsWhenParked);

    wrapper.setState(kNodeActive);
    wrapper.process(block.view());
    // Returning to active calls the node again on that same block and clears the parked flag.
    EXPECT_EQ(node->calls, callsWhenParked + 1);
    EXPECT_FALSE(wrapper.parked());
}

TEST(BypassableNode, NaNOutputIsNeverTakenForSilence)
{
    auto probe = std::make_unique<GainProbeNode>(1.0f, true, true);
    probe->emitNaN = true;
    GainProbeNode* node = probe.get();
    BypassableNode wrapper(std::move(probe));
    wrapper.setState(kNodeBypassed);
    wrapper.prepare(ProcessSpec{48000.0, kBlock, 1});
    Block block(1, kBlock);
    // 2000 blocks are 256000 samples, more than the 240000 needed to park, yet NaN output keeps
    // the node running.
    for (int b = 0; b < 2000; ++b) wrapper.process(block.view());
    EXPECT_FALSE(wrapper.parked());
    EXPECT_EQ(node->calls, 2000);
}

TEST(BypassableNode, ProcessesOnlyThePreparedFramesAndChannels)
{
    auto probe = std::make_unique<GainProbeNode>(0.5f);
    GainProbeNode* node = probe.get();
    BypassableNode wrapper(std::move(probe));
    wrapper.prepare(ProcessSpec{48000.0, kBlock, 1});
    Block block(2, 200, 1.0f);
    wrapper.process(block.view());
    // The 200-frame, two-channel block is larger than the prepared 128 frames and one channel, so
    // only channel 0's first 128 samples are halved.
    EXPECT_EQ(block.channel(0)[127], 0.5f);
    EXPECT_EQ(block.channel(0)[128], 1.0f);
    EXPECT_EQ(block.channel(1)[0], 1.0f);  // not prepared: left as it came
    EXPECT_EQ(node->maxChannelsSeen, 1);
}

TEST(BypassableNode, NameIsTheInnerNodes)
{
    // A default-built probe reports neither a spill-over tail nor running while bypassed, and the
    // wrapper passes both answers through along with the name.
    BypassableNode wrapper(std::make_unique<GainProbeNode>());
    EXPECT_STREQ(wrapper.name(), "GainProbe");
    EXPECT_FALSE(wrapper.hasSpilloverTail());
    EXPECT_FALSE(wrapper.processesWhileBypassed());
}
}  // namespace
