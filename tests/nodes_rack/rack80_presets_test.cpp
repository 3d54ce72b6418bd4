/*
 * Checks how Rack80Node compiles a parameter block into the per-tap and shared values it processes
 * with: preset tap times, gains, pans and feedback, active-tap counts, feedback normalisation,
 * tempo and time bounds, and filter switching. Compiled applies a block and then prepares at 48
 * kHz in stereo, and most tests read tapState and sharedValues directly instead of listening. The
 * last test runs two racks side by side and compares every output sample after one of them is
 * handed its own block again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/nodes/rack80_node.h"
#include "dsp/nodes/rack80_presets.h"
#include "node_rig.h"

using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::buildRack80Presets;
using quillo::dsp::nodes::Rack80Node;
using quillo::dsp::nodes::Rack80ParameterBlock;
using quillo::dsp::nodes::Rack80TapState;
using namespace quillo::test;

namespace {

const ProcessSpec kSpec{48000.0, 128, 2};

// Sets the block without jumping and only then prepares, the order every test here relies on for
// the compiled values.
struct Compiled {
    Rack80Node node;
    explicit Compiled(const Rack80ParameterBlock& block)
    {
        node.setParameterBlock(block, false);
        node.prepare(kSpec);
    }
};

// Expected processing values of one tap, worked out from the preset tables at 48 kHz.
struct TapExpectation {
    int32_t tap;
    double targetSamples;
    // Linear factors: gain from the level in dB, left and right from the pan, own and cross the
    // feedback into the tap's own line and across.
    float gain, left, right, own, cross;
};

struct PresetExpectation {
    int32_t preset;
    std::vector<TapExpectation> taps;  // every other tap inactive
    // modHz is compared after multiplying the per-sample phase increment by 48000.
    float inputLeft, inputRight, diffusion, delayMix, reverbMix, modHz;
};

}  // namespace

TEST(Rack80Presets, CompileIntoTheValuesWorkedOutFromTheTables)
{
    const PresetExpectation expectations[] = {
        // Dotted 8ths: 0.75 and 1 beat at 120 BPM; pans -35 and 35.
        {3,
         {{0, 18000, 1.0f, 1.0f, 0.3301416f, 0.38f, 0.0f}, {3, 24000, 0.7079458f, 0.3301416f, 1.0f, 0.26f, 0.0f}},
         1.0f, 1.0f, 0.072f, 0.42f, 0.25f, 0.0f},
        // Ping-pong: half a beat each, all feedback across, left input only.
        {7,
         {{0, 12000, 1.0f, 1.0f, 0.0f, 0.0f, 0.5f}, {3, 12000, 1.0f, 0.0f, 1.0f, 0.0f, 0.5f}},
         1.0f, 0.0f, 0.0f, 0.45f, 0.25f, 0.0f},
        // Studio Lead: six free taps.
        {13,
         {{0, 13920, 1.0f, 1.0f, 0.0f, 0.0f, 0.14f},
          {1, 27840, 0.7079458f, 0.4370160f, 1.0f, 0.20f, 0.0f},
          {2, 5760, 0.2818383f, 0.9184582f, 1.0f, 0.0f, 0.0f},
          {3, 19680, 1.0f, 0.0f, 1.0f, 0.0f, 0.14f},
          {4, 33600, 0.7943282f, 0.0f, 1.0f, 0.22f, 0.0f},
          {5, 10560, 0.4466836f, 0.5411961f, 1.0f, 0.0f, 0.0f}},
         1.0f, 1.0f, 0.216f, 0.23f, 0.12f, 0.8f},
    };
    const auto presets = buildRack80Presets();
    for (const PresetExpectation& e : expectations) {
        SCOPED_TRACE(e.preset);
        Compiled c(presets[static_cast<size_t>(e.preset)].params);
        std::vector<bool> listed(6, false);
        for (const TapExpectation& t : e.taps) {
            SCOPED_TRACE(t.tap);
            listed[static_cast<size_t>(t.tap)] = true;
            const Rack80TapState& s = c.node.tapState(t.tap);
            EXPECT_TRUE(s.active);
            EXPECT_DOUBLE_EQ(s.target, t.targetSamples);
            // Right after prepare the glide has no distance left to cover.
            EXPECT_DOUBLE_EQ(s.current, t.targetSamples);  // prepare starts every glide at its target
            EXPECT_NEAR(s.gain, t.gain, 1e-6f);
            EXPECT_NEAR(s.leftGain, t.left, 1e-6f);
            EXPECT_NEAR(s.rightGain, t.right, 1e-6f);
            EXPECT_NEAR(s.ownFeedback, t.own, 1e-6f);
            EXPECT_NEAR(s.crossFeedback, t.cross, 1e-6f);
        }
        // Any tap the expectation leaves out must compile as inactive.
        for (int32_t k = 0; k < 6; ++k)
            if (!listed[static_cast<size_t>(k)]) EXPECT_FALSE(c.node.tapState(k).active) << "tap " << k;
        const auto& shared = c.node.sharedValues();
        EXPECT_NEAR(shared.inputLeftGain, e.inputLeft, 1e-6f);
        EXPECT_NEAR(shared.inputRightGain, e.inputRight, 1e-6f);
        EXPECT_NEAR(shared.diffusion, e.diffusion, 1e-6f);
        EXPECT_NEAR(shared.delayMixGain, e.delayMix, 1e-6f);
        EXPECT_NEAR(shared.reverbMixGain, e.reverbMix, 1e-6f);
        EXPECT_NEAR(shared.modPhaseIncrement * 48000.0f, e.modHz, 1e-5f);
    }
}

TEST(Rack80Presets, EveryPresetHasItsTapsAndOnlyTheReverbPresetsRunThePlate)
{
    const auto presets = buildRack80Presets();
    // Indexed by preset position, so there must be 15 presets.
    const int32_t activeTaps[15] = {3, 2, 5, 2, 2, 2, 2, 2, 6, 0, 0, 2, 2, 6, 6};
    for (size_t i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(presets[i].id);
        // Ids start with the position counted from 1, zero-padded to two digits: "01" up to "15".
        EXPECT_EQ(presets[i].id.substr(0, 2), (i < 9 ? "0" : "") + std::to_string(i + 1));
        Compiled c(presets[i].params);
        int32_t active = 0;
        for (int32_t k = 0; k < 6; ++k) active += c.node.tapState(k).active ? 1 : 0;
        EXPECT_EQ(active, activeTaps[i]);
        // Only preset positions 8 onwards run the plate.
        EXPECT_EQ(presets[i].params.reverbOn, i >= 8);
        EXPECT_EQ(presets[i].params.lofi, i == 4);
    }
}

TEST(Rack80Presets, FeedbackIntoEachLineIsScaledToAtMost098KeepingRatiosAndSigns)
{
    Rack80ParameterBlock block;
    block.taps[0].feedbackPercent = 60.0f;        // left line
    block.taps[1].feedbackPercent = -30.0f;       // left line, inverted
    block.taps[3].crossFeedbackPercent = 30.0f;   // into the left line
    block.taps[3].feedbackPercent = 50.0f;        // right line: 0.5, under the limit
    Compiled c(block);
    // The left line takes 0.6 + 0.3 + 0.3 = 1.2 counted without sign, so every feedback into it is
    // scaled by 0.98 / 1.2 ≈ 0.817. The 0.6 becomes 0.49, and the -0.3 keeps its sign. The right
    // line's 0.5 stays as it is.
    const float norm = 0.98f / 1.2f;
    EXPECT_NEAR(c.node.tapState(0).ownFeedback, 0.6f * norm, 1e-6f);
    EXPECT_NEAR(c.node.tapState(1).ownFeedback, -0.3f * norm, 1e-6f);
    EXPECT_NEAR(c.node.tapState(3).crossFeedback, 0.3f * norm, 1e-6f);
    EXPECT_NEAR(c.node.tapState(3).ownFeedback, 0.5f, 1e-6f);
    // A tap with feedback but no level still runs: its repeats feed the line.
    EXPECT_TRUE(c.node.tapState(0).active);
    // Tap 2 has neither a level nor feedback set.
    EXPECT_FALSE(c.node.tapState(2).active);
}

TEST(Rack80Presets, TapTimesFollowTheTempoAndStayWithinTheirBounds)
{
    struct Case { const char* name; float timeMs, beats, bpm, scalePercent; double samples; };
    // Beats times 60 / BPM gives seconds. At the 400 BPM cap, 0.75 beat is 0.1125 s, which is 5400
    // samples. The upper bound is 5460 ms × 48 = 262080 samples. 0.05 ms is 2.4 samples and is
    // raised to 5.
    const Case cases[] = {
        {"0.75 beat at 120 BPM is 375 ms", 0, 0.75f, 120, 100, 18000},
        {"0.75 beat at 40 BPM is 1125 ms", 0, 0.75f, 40, 100, 54000},
        {"500 BPM counts as 400", 0, 0.75f, 500, 100, 5400},
        {"10 BPM counts as 40", 0, 0.75f, 10, 100, 54000},
        {"beats replace the time", 250, 1, 120, 100, 24000},
        {"9000 ms is held at 5460", 9000, 0, 120, 100, 262080},
        {"the time scale applies before the bound", 3000, 0, 120, 200, 262080},
        {"under 5 samples is held at 5", 0.05f, 0, 120, 100, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rack80ParameterBlock block;
        block.taps[0].levelDb = 0.0f;
        block.taps[0].timeMs = c.timeMs;
        block.taps[0].beats = c.beats;
        block.bpm = c.bpm;
        block.timeScalePercent = c.scalePercent;
        Compiled compiled(block);
        EXPECT_NEAR(compiled.node.tapState(0).target, c.samples, 1e-6);
    }
}

TEST(Rack80Presets, FiltersSwitchOnlyInsideTheirRanges)
{
    struct Case { float lowCut, highCut, lowShift, highShift; bool highPassOn, lowPassOn; };
    // The cases show that 20 Hz and 20 kHz themselves leave a filter off while values just inside
    // switch it on. A 12-semitone shift doubles the frequency: 15 Hz becomes 30 Hz (on) and 10 kHz
    // becomes 20 kHz (off).
    const Case cases[] = {
        {0, 0, 0, 0, false, false},
        {20, 20000, 0, 0, false, false},
        {20.5f, 19999, 0, 0, true, true},
        {15, 10000, 12, 12, true, false},  // shifted to 30 Hz and 20 kHz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lowCut << " " << c.highCut);
        Rack80ParameterBlock block;
        block.taps[0].levelDb = 0.0f;
        block.taps[0].lowCutHz = c.lowCut;
        block.taps[0].highCutHz = c.highCut;
        block.lowCutShiftSemitones = c.lowShift;
        block.highCutShiftSemitones = c.highShift;
        Compiled compiled(block);
        EXPECT_EQ(compiled.node.tapState(0).highPass.on, c.highPassOn);
        EXPECT_EQ(compiled.node.tapState(0).lowPass.on, c.lowPassOn);
    }
}

TEST(Rack80Presets, RecompilingTheSameBlockLeavesTheSoundUntouched)
{
    // Two racks hear the same music; one is handed its own block again mid-way,
    // once gliding and once jumping. Not one sample may differ.
    const auto presets = buildRack80Presets();
    // Preset 13 is the six-tap Studio Lead with modulation. 12 is another two-tap preset.
    for (const size_t preset : {size_t{13}, size_t{12}}) {
        SCOPED_TRACE(preset);
        Compiled a(presets[preset].params);
        Compiled b(presets[preset].params);
        Channels inA{noise(96000, 0.5f, 3), noise(96000, 0.5f, 4)};
        Channels inB = inA;
        runBlocks(a.node, inA);
        runBlocks(b.node, inB, 128, [&](size_t start) {
            // The same block arrives at block 100 in jump mode and at block 200 in glide mode.
            if (start == 128 * 100) b.node.setParameterBlock(presets[preset].params, true);
            if (start == 128 * 200) b.node.setParameterBlock(presets[preset].params, false);
        });
        // Whole-buffer equality, so even a one-ulp difference in any sample fails.
        EXPECT_EQ(inA, inB);
    }
}
