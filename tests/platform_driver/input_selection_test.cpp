/*
 * Tests InputSelection, which takes one input out of an interleaved capture block, copies it to
 * both engine channels and keeps per-input peaks for a meter. block() builds the test signal and
 * feed() pushes it through select() block after block inside an AudioThreadScope, recording the
 * moves, the active input after each block and the engine buffers of the last block. Each test
 * calls reset() with the input count and rate before feeding. The cases cover the automatic choice
 * and its thresholds, excluded inputs, a requested input, a mono device, and peaks taken from
 * another thread while the audio thread raises them.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "allocation_guard.h"
#include "platform/input_selection.h"

namespace quillo::test {
namespace {

using dsp::platform::InputSelection;

// Frames per block; it also sizes the engine buffers in Feed, so each block fills them exactly.
constexpr int kFrames = 256;

// Interleaved blocks of DC-free square waves, one amplitude per input.
std::vector<float> block(const std::vector<float>& amplitudes)
{
    // Sample f of input c sits at f * k + c. The sign flips every frame, so amplitude 0.3 gives
    // 0.3, -0.3, 0.3, ..., and frame 0 is always positive.
    const size_t k = amplitudes.size();
    std::vector<float> out(k * kFrames);
    for (int f = 0; f < kFrames; ++f)
        for (size_t c = 0; c < k; ++c) out[f * k + c] = (f % 2 ? -1.0f : 1.0f) * amplitudes[c];
    return out;
}

// What one feed() run saw. moves counts the blocks where select() returned true, and left and
// right hold the engine output of the last block only.
struct Feed {
    int moves = 0;
    int32_t active = -1;
    std::vector<int32_t> sources;  // the input that fed the engine, per block
    std::array<float, kFrames> left{};
    std::array<float, kFrames> right{};
};

Feed feed(InputSelection& selection, const std::vector<float>& amplitudes, int blocks)
{
    Feed run;
    const auto data = block(amplitudes);
    float* engine[] = {run.left.data(), run.right.data()};
    // Reserving before the scope opens keeps push_back from allocating inside it, so the
    // zero-allocation check covers select() alone.
    run.sources.reserve(static_cast<size_t>(blocks));
    AudioThreadScope scope;
    for (int b = 0; b < blocks; ++b) {
        // The input count doubles as the interleave width, and the engine always gets two
        // channels.
        run.moves += selection.select(data.data(), static_cast<int32_t>(amplitudes.size()), kFrames, engine, 2) ? 1 : 0;
        run.sources.push_back(selection.activeChannel());
    }
    EXPECT_EQ(scope.allocations(), 0);
    run.active = selection.activeChannel();
    return run;
}

TEST(InputSelection, MovesOnceToTheOnlyInputWithSignalAndFeedsItToBothEngineChannels)
{
    InputSelection s;
    s.reset(2, 48000.0);
    const Feed run = feed(s, {0.0f, 0.3f}, 20);
    EXPECT_EQ(run.moves, 1);
    // Frame 0 of the square wave is +0.3, copied unchanged.
    EXPECT_EQ(run.active, 1);
    EXPECT_FLOAT_EQ(run.left[0], 0.3f);
    EXPECT_EQ(run.left, run.right);
}

// The automatic choice switches only to an input above -40 dBFS and more than 6 dB
// louder than the current one; equal inputs never switch.
struct SwitchCase {
    const char* name;
    float first, second;
    bool switches;
};
class AutomaticSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(AutomaticSwitch, FollowsTheThresholds)
{
    const SwitchCase c = GetParam();
    InputSelection s;
    s.reset(2, 48000.0);
    const Feed run = feed(s, {c.first, c.second}, 50);
    EXPECT_EQ(run.active, c.switches ? 1 : 0);
    EXPECT_EQ(run.moves, c.switches ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, AutomaticSwitch,
                         ::testing::Values(SwitchCase{"Equal", 0.2f, 0.2f, false},
                                           SwitchCase{"FiveDbLouder", 0.1f, 0.178f, false},
                                           SwitchCase{"SevenDbLouder", 0.1f, 0.224f, true},
                                           SwitchCase{"LouderButBelowMinus40Db", 0.001f, 0.009f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputSelection, NeverChoosesTheStageReturnInputs)
{
    InputSelection s;
    s.reset(4, 48000.0);
    // Inputs 0 and 1 are excluded: at 0.9 they are the loudest, yet the selection must move off
    // them.
    s.setExcludedChannels(0, 1);
    const Feed run = feed(s, {0.9f, 0.9f, 0.0f, 0.05f}, 30);
    EXPECT_EQ(run.sources.front(), 3);  // moved off the return at once, to the loudest other input
    for (int32_t source : run.sources) EXPECT_GE(source, 2);
    EXPECT_EQ(run.moves, 1);
    EXPECT_FLOAT_EQ(run.left[0], 0.05f);

    // If every allowed input is silent, the selection still moves once off the excluded ones, to
    // input 2, the first allowed.
    InputSelection silent;
    silent.reset(4, 48000.0);
    silent.setExcludedChannels(0, 1);
    const Feed quiet = feed(silent, {0.9f, 0.9f, 0.0f, 0.0f}, 5);
    EXPECT_EQ(quiet.active, 2);
    EXPECT_EQ(quiet.moves, 1);
}

TEST(InputSelection, RequestedChannelWinsAndOneTheDeviceLacksActsAsAutomatic)
{
    InputSelection s;
    s.reset(4, 48000.0);
    s.setRequestedChannel(0);
    EXPECT_EQ(feed(s, {0.01f, 0.0f, 0.0f, 0.8f}, 10).active, 0);

    // The return value tells whether the request changed: the first call with 5 gives true, the
    // repeat false. This device has 4 inputs, so 5 falls back to the automatic choice of the loud
    // input 3. requestedChannel() still reports 5.
    EXPECT_TRUE(s.setRequestedChannel(5));
    EXPECT_FALSE(s.setRequestedChannel(5));
    EXPECT_EQ(feed(s, {0.01f, 0.0f, 0.0f, 0.8f}, 10).active, 3);
    EXPECT_EQ(s.requestedChannel(), 5);
}

TEST(InputSelection, MonoDeviceFeedsInputOneToEveryChannelWithNoActiveInput)
{
    InputSelection s;
    s.reset(1, 48000.0);
    const Feed run = feed(s, {0.4f}, 3);
    EXPECT_EQ(run.active, -1);
    // A mono device has no active input, and input 0 reaches every engine channel. right[1] is
    // -0.4 because frame 1 of the square wave is negative.
    EXPECT_FLOAT_EQ(run.right[1], -0.4f);
    EXPECT_EQ(run.moves, 0);
}

// The meter reader exchanges peaks while the audio thread raises them: the
// largest peak is always seen, and a read never returns a value twice.
TEST(InputSelectionConcurrency, PeaksRaisedWhileReadAreNeverLost)
{
    InputSelection s;
    s.reset(2, 48000.0);
    constexpr int kBlocks = 4000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::array<float, 8> left{}, right{};
        float* engine[] = {left.data(), right.data()};
        // Block b carries input 0 at b / kBlocks, 4 interleaved frames of 2 inputs. The peak
        // strictly rises and reaches 1.0 at the last block.
        for (int b = 1; b <= kBlocks; ++b) {
            const float level = static_cast<float>(b) / kBlocks;
            const std::array<float, 8> data{level, 0, level, 0, level, 0, level, 0};
            s.select(data.data(), 2, 4, engine, 2);
        }
        done = true;
    });
    std::vector<float> reads;
    while (!done) {
        float levels[2];
        // Only a call that fills both levels with a nonzero first peak counts as a read. A zero
        // means nothing new was raised since the last take.
        if (s.takeLevels(levels, 2) == 2 && levels[0] > 0.0f) reads.push_back(levels[0]);
    }
    audio.join();
    float levels[2];
    // One more take after join picks up a peak raised after the loop's last read.
    s.takeLevels(levels, 2);
    if (levels[0] > 0.0f) reads.push_back(levels[0]);
    ASSERT_FALSE(reads.empty());
    EXPECT_FLOAT_EQ(reads.back(), 1.0f);
    // A repeated or falling value would mean a peak was returned twice or a larger one was lost.
    for (size_t i = 1; i < reads.size(); ++i) EXPECT_GT(reads[i], reads[i - 1]);
}

}  // namespace
}  // namespace quillo::test
