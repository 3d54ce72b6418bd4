/*
 * Checks the live rack node's controls and their effect on sound, its behaviour under a bypass
 * wrapper, and its place in the engine. Parameters set with setParameter act at once: presetIndex,
 * mix, tempoBpm, glide and the compiled rack values are read back directly. The processing tests
 * run white noise or impulses through runBlocks and take the wet part as output minus input. The
 * last test goes through the engine handle, where queued parameter changes take effect inside
 * processBlock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/bypassable_node.h"
#include "dsp/nodes/rack80_live_node.h"
#include "dsp/quillo_engine_handle.h"
#include "node_rig.h"

using quillo::dsp::BypassableNode;
using quillo::dsp::ParamChange;
using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::Rack80LiveNode;
using namespace quillo::test;

namespace {

const ProcessSpec kSpec{48000.0, 128, 2};

// Subtracting the dry input leaves only what the rack adds.
std::vector<float> wetOf(const std::vector<float>& out, const std::vector<float>& in)
{
    std::vector<float> wet(out.size());
    for (size_t i = 0; i < out.size(); ++i) wet[i] = out[i] - in[i];
    return wet;
}

}  // namespace

TEST(Rack80LiveNode, LiveControlsFollowTheParameterTable)
{
    Rack80LiveNode node;
    node.prepare(kSpec);
    // With no setParameter call, the preset is 13.
    EXPECT_EQ(node.presetIndex(), 13);
    EXPECT_STREQ(node.name(), "QUILLO Rack 80");

    struct Step { int32_t param; float value; int32_t preset; float mix, tempo; bool glide; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The steps run against one node, so each expectation carries the state left by the earlier
    // steps. The preset rounds and clamps to 0 to 14 (14.6 gives 14, −0.4 gives 0, 13.49 gives
    // 13). NaN leaves the preset at 13. Mix clamps to 0 to 2, tempo to 40 to 400, and glide
    // switches on at 0.5. Parameter 9 changes nothing.
    const Step steps[] = {
        {0, 14.6f, 14, 1, 120, false},
        {0, -0.4f, 0, 1, 120, false},
        {0, 99.0f, 14, 1, 120, false},
        {0, 13.49f, 13, 1, 120, false},
        {0, nan, 13, 1, 120, false},
        {1, 3.0f, 13, 2, 120, false},
        {1, -1.0f, 13, 0, 120, false},
        {2, 500.0f, 13, 0, 400, false},
        {2, 10.0f, 13, 0, 40, false},
        {3, 0.5f, 13, 0, 40, true},
        {3, 0.49f, 13, 0, 40, false},
        {9, 1.0f, 13, 0, 40, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "param " << s.param << " value " << s.value);
        node.setParameter(s.param, s.value);
        EXPECT_EQ(node.presetIndex(), s.preset);
        EXPECT_EQ(node.mix(), s.mix);
        EXPECT_EQ(node.tempoBpm(), s.tempo);
        EXPECT_EQ(node.glide(), s.glide);
    }

    // The effective block: the tempo replaces the preset's, the mix scales both mixes
    // and the compiled gains keep their limit of 1.5.
    node.setParameter(Rack80LiveNode::kPreset, 3.0f);
    // A beat at 40 BPM lasts 1.5 s, so 0.75 × 1.5 s × 48000 = 54000 samples.
    EXPECT_DOUBLE_EQ(node.rack().tapState(0).target, 54000.0);  // 0.75 beat at 40 BPM
    node.setParameter(Rack80LiveNode::kPreset, 14.0f);
    node.setParameter(Rack80LiveNode::kMix, 2.0f);
    // Mix 2 doubles both gains. The delay gain stops at the 1.5 limit, while the reverb's 0.7
    // doubles to 1.4 and stays under it.
    EXPECT_FLOAT_EQ(node.rack().sharedValues().delayMixGain, 1.5f);
    EXPECT_FLOAT_EQ(node.rack().sharedValues().reverbMixGain, 1.4f);
}

TEST(Rack80LiveNode, TheMixScalesDelaysAndReverbTogether)
{
    const Channels input{noise(48000, 0.5f, 5), noise(48000, 0.5f, 6)};
    const auto run = [&](float mix) {
        Rack80LiveNode node;  // Studio Lead: taps and the plate
        node.setParameter(Rack80LiveNode::kMix, mix);
        node.prepare(kSpec);
        Channels io = input;
        runBlocks(node, io);
        return io;
    };
    // Mix 0 must return the input sample for sample.
    EXPECT_EQ(run(0.0f), input);
    const Channels one = run(1.0f), two = run(2.0f);
    for (size_t ch = 0; ch < 2; ++ch) {
        const std::vector<float> wet1 = wetOf(one[ch], input[ch]), wet2 = wetOf(two[ch], input[ch]);
        double error = 0.0;
        // If the wet signal scales linearly with the mix, the wet at mix 2 is exactly twice the
        // wet at mix 1.
        for (size_t i = 0; i < wet1.size(); ++i) error += std::pow(wet2[i] - 2.0 * wet1[i], 2.0);
        // Requiring real wet energy keeps the ratio below from passing on silence.
        EXPECT_GT(energy(wet1, 0, wet1.size()), 1.0);
        EXPECT_LT(error / energy(wet1, 0, wet1.size()), 1e-9);
    }
}

TEST(Rack80LiveNode, ClearDuringPlaybackSilencesTheRepeatsWhileNewInputEchoes)
{
    Rack80LiveNode node;
    node.setParameter(Rack80LiveNode::kPreset, 1.0f);  // Pan Delay: 376 ms right, 768 ms left with feedback
    node.prepare(kSpec);
    // Both values are multiples of 128, so the clear lands exactly on a block boundary.
    const size_t clearAt = 48000, again = 57600;
    std::vector<float> right = impulse(96000);
    right[again] = 1.0f;
    Channels io{std::vector<float>(96000, 0.0f), right};
    runBlocks(node, io, 128, [&](size_t start) {
        if (start == clearAt) node.setParameter(Rack80LiveNode::kClearRepeats, 0.0f);
    });
    // The 768 ms repeat falls at sample 36864, inside this window.
    EXPECT_GT(energy(io[0], 36000, clearAt), 1e-3);  // the 768 ms repeat, before the clear
    // From the clear until the second impulse, the left channel is silent and the right channel is
    // exactly its dry input.
    EXPECT_EQ(energy(io[0], clearAt, again) + energy(wetOf(io[1], right), clearAt, again), 0.0);
    // 376 ms is 18048 samples. Summing 21 samples around that point catches the whole repeat even
    // if it is spread over its neighbours.
    EXPECT_NEAR(sum(io[1], again + 18048 - 10, again + 18048 + 11), 0.45, 1e-5);  // 376 ms, 0 dB, right
}

TEST(Rack80LiveNode, BypassedItRingsOutAndIsParkedAfterFiveSecondsOfSilence)
{
    struct Case { float preset; bool parks; };
    for (const Case c : {Case{8.0f, true}, Case{4.0f, false}}) {  // preset 4's lo-fi dither never falls silent
        SCOPED_TRACE(c.preset);
        auto live = std::make_unique<Rack80LiveNode>();
        live->setParameter(Rack80LiveNode::kPreset, c.preset);
        BypassableNode node(std::move(live));
        node.prepare(kSpec);

        Channels io{noise(24000, 0.5f, 1), noise(24000, 0.5f, 2)};
        runBlocks(node, io);
        node.setState(quillo::dsp::kNodeBypassed);

        // Silence in from here on: whatever comes out is the rack's own tail.
        const size_t block = 128, limit = 60 * 48000;
        // The buffer is refilled every pass because process writes its output in place.
        Channels silence(2, std::vector<float>(block, 0.0f));
        size_t frames = 0, lastSound = 0, parkedAt = 0;
        AudioThreadScope scope;
        // The loop stops once parked, after 60 s, or after 8 s for the preset that never parks.
        while (frames < limit && parkedAt == 0) {
            std::fill(silence[0].begin(), silence[0].end(), 0.0f);
            std::fill(silence[1].begin(), silence[1].end(), 0.0f);
            float* pointers[2] = {silence[0].data(), silence[1].data()};
            quillo::dsp::AudioBufferView view{pointers, 2, static_cast<int32_t>(block)};
            node.process(view);
            frames += block;
            // lastSound is the frame count at the end of the last block with any non-zero output.
            if (energy(silence[0], 0, block) + energy(silence[1], 0, block) > 0.0) lastSound = frames;
            if (node.parked()) parkedAt = frames;
            if (!c.parks && frames >= 8 * 48000) break;
        }
        EXPECT_EQ(scope.allocations(), 0);
        EXPECT_GT(lastSound, 48000u);  // rang on well past the 20 ms fade
        if (c.parks) {
            ASSERT_GT(parkedAt, 0u);
            // Parking comes within one block after 5 s of silence, so it is decided once per
            // block.
            EXPECT_GE(parkedAt - lastSound, 5u * 48000u);
            EXPECT_LT(parkedAt - lastSound, 5u * 48000u + block);
        } else {
            EXPECT_EQ(parkedAt, 0u);
            // The non-parking preset still sounds in the final block.
            EXPECT_EQ(lastSound, frames);
        }
    }
}

TEST(Rack80LiveNode, TheEngineRoutesNodeTwelveToSlotTen)
{
    quillo::dsp::QuilloEngineHandle engine;
    engine.prepareEngine(kSpec);
    auto* slot = engine.chain().node(quillo::dsp::kSlotRack);
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot->name(), "QUILLO Rack 80");
    // Slot ten starts bypassed, yet the parameters below still reach the rack inside it.
    EXPECT_EQ(slot->state(), quillo::dsp::kNodeBypassed);
    auto* rack = dynamic_cast<Rack80LiveNode*>(&slot->inner());
    ASSERT_NE(rack, nullptr);

    // Node 12, parameter 0 is the preset (7). Parameter 2 is the tempo (90 BPM). They are checked
    // only after processBlock.
    ASSERT_TRUE(engine.enqueueParameter(ParamChange{12, 0, 7.0f}));
    ASSERT_TRUE(engine.enqueueParameter(ParamChange{12, 2, 90.0f}));
    std::vector<float> left(128, 0.0f), right(128, 0.0f);
    float* pointers[2] = {left.data(), right.data()};
    quillo::dsp::AudioBufferView view{pointers, 2, 128};
    {
        AudioThreadScope scope;
        engine.processBlock(view);
        EXPECT_EQ(scope.allocations(), 0);
    }
    EXPECT_EQ(rack->presetIndex(), 7);
    EXPECT_EQ(rack->tempoBpm(), 90.0f);
}
