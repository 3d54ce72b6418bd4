/*
 * Covers how parameter changes, each a node id, a parameter number and a value, reach the engine.
 * ParamChangeRing queues them from another thread, and processBlock drains at most 64 per block.
 * applyParameter forwards a change to a chain slot's node, or handles global controls on node 10
 * that set output ramps or reach the acoustic preamp, or feeds MorphState on node 11. The morph
 * tests stage a table through the ring, commit it, and watch the published position and the values
 * and node states sent as it moves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "allocation_guard.h"
#include "engine_fixture.h"

using namespace quillo::dsp;
using quillo::test::Block;
using quillo::test::GainProbeNode;
using quillo::test::ProbeChain;

namespace {

void runBlocks(QuilloEngineHandle& engine, int32_t blocks, int32_t frames = 128)
{
    Block block(2, frames);
    for (int32_t b = 0; b < blocks; ++b) engine.processBlock(block.view());
}

// The ring holds exactly 1024 changes. The 1025th push fails until a pop frees a place, and pops
// come out first in, first out.
TEST(ParamChangeRing, HoldsTenTwentyFourMessagesThenReportsFull)
{
    ParamChangeRing ring;
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(ring.push({0, 0, static_cast<float>(i)}));
    EXPECT_FALSE(ring.push({0, 0, 0.0f}));
    ParamChange out;
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out.value, 0.0f);
    EXPECT_TRUE(ring.push({0, 0, 0.0f}));
}

// The producer retries each push until it fits, numbering messages through the param field. The
// consumer pops up to 64 at a time and must see 0, 1, 2 … with no gap or repeat, and the ring must
// be empty at the end.
TEST(ParamChangeRingConcurrency, AMillionMessagesArriveOnceAndInOrder)
{
    ParamChangeRing ring;
    constexpr int kMessages = 1000000;
    std::thread producer([&] {
        for (int i = 0; i < kMessages;) {
            if (ring.push({0, i, 0.0f})) ++i;
        }
    });
    int expected = 0;
    ParamChange out;
    while (expected < kMessages) {
        for (int k = 0; k < 64 && ring.pop(out); ++k) {
            ASSERT_EQ(out.param, expected);
            ++expected;
        }
    }
    producer.join();
    EXPECT_FALSE(ring.pop(out));
}

// Seventy changes for node 6, which lands on the EQ probe. The first block forwards 64 of them in
// order, and the next block forwards the remaining six.
TEST(ParameterDispatch, DrainsAtMostSixtyFourMessagesPerBlockInOrder)
{
    auto engine = quillo::test::makeProbeEngine();
    GainProbeNode* eq = ProbeChain::probes[kSlotEq];
    for (int i = 0; i < 70; ++i) ASSERT_TRUE(engine->enqueueParameter({6, 0, static_cast<float>(i)}));
    runBlocks(*engine, 1);
    ASSERT_EQ(eq->paramCount, 64);
    EXPECT_EQ(eq->params[63].value, 63.0f);
    runBlocks(*engine, 1);
    ASSERT_EQ(eq->paramCount, 70);
    EXPECT_EQ(eq->params[69].value, 69.0f);
}

// Among the sampled ids, 0, 3, 7 and 9 keep their number as the slot, while 12 to 16 shift down to
// slots 10 to 14. Ids 10 and 11 are handled as global and morph controls.
TEST(ParameterDispatch, RoutesNodeIdsToTheirChainSlots)
{
    auto engine = quillo::test::makeProbeEngine();
    struct Route { int32_t node; int32_t slot; };
    for (Route r : {Route{0, 0}, Route{3, 3}, Route{7, 7}, Route{9, 9}, Route{12, 10}, Route{13, 11},
                    Route{14, 12}, Route{15, 13}, Route{16, 14}}) {
        GainProbeNode* probe = ProbeChain::probes[static_cast<size_t>(r.slot)];
        probe->paramCount = 0;
        // Applied directly, without the ring; the change must reach the probe with its parameter
        // and value intact.
        engine->applyParameter({r.node, 5, 0.25f});
        ASSERT_EQ(probe->paramCount, 1) << "node " << r.node;
        EXPECT_EQ(probe->params[0].param, 5);
        EXPECT_EQ(probe->params[0].value, 0.25f);
    }
}

// Ids outside 0 to 16 are dropped, and so are NaN and infinite values, whether bound for a slot or
// for the global controls. Parameters 0 and 5 of the amplifier node are ignored. No probe may
// receive anything, and the level-match and input-trim targets keep their starting 1 and 0.
TEST(ParameterDispatch, IgnoresUnknownIdsAndNonFiniteValues)
{
    auto engine = quillo::test::makeProbeEngine();
    for (auto* probe : ProbeChain::probes) probe->paramCount = 0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (ParamChange c : {ParamChange{17, 0, 1.0f}, ParamChange{-1, 0, 1.0f}, ParamChange{6, 0, nan},
                          ParamChange{6, 0, inf}, ParamChange{6, 0, -inf}, ParamChange{10, 0, nan},
                          ParamChange{10, 2, inf}, ParamChange{4, 0, 1.0f}, ParamChange{4, 5, 1.0f}})
        engine->applyParameter(c);
    for (auto* probe : ProbeChain::probes) EXPECT_EQ(probe->paramCount, 0);
    EXPECT_EQ(engine->levelMatchRamp().target, 1.0f);
    EXPECT_EQ(engine->inputTrimRamp().target, 0.0f);
}

// An engine built with the default constructor and never prepared must consume slot, global and
// morph changes without failing.
TEST(ParameterDispatch, MessagesBeforeTheChainExistsAreConsumedHarmlessly)
{
    QuilloEngineHandle engine;
    engine.applyParameter({7, 0, 500.0f});
    engine.applyParameter({16, 0, 0.5f});
    engine.applyParameter({10, 3, 2.0f});
    SUCCEED();
}

// Amplifier parameter 3 is expanded into three changes, for parameters 2, 3 and 4; parameter 2
// gets 0 and parameter 3 gets the value sent.
TEST(ParameterDispatch, AmplifierToneMovesAllThreeBandsTogether)
{
    auto engine = quillo::test::makeProbeEngine();
    GainProbeNode* amp = ProbeChain::probes[kSlotAmplifier];
    amp->paramCount = 0;
    engine->applyParameter({4, 3, -4.0f});
    ASSERT_EQ(amp->paramCount, 3);
    EXPECT_EQ(amp->params[0].param, 2);
    EXPECT_EQ(amp->params[0].value, 0.0f);
    EXPECT_EQ(amp->params[1].param, 3);
    EXPECT_EQ(amp->params[1].value, -4.0f);
    EXPECT_EQ(amp->params[2].param, 4);
}

TEST(ParameterDispatch, GlobalControlsClampAndReachThePreamp)
{
    auto engine = quillo::test::makeProbeEngine();
    GainProbeNode* preamp = ProbeChain::probes[kSlotAcousticPreamp];
    preamp->paramCount = 0;
    engine->applyParameter({10, 2, 40.0f});
    EXPECT_EQ(engine->inputTrimRamp().target, 24.0f);
    engine->applyParameter({10, 1, 0.49f});
    EXPECT_EQ(engine->cleanBypassRamp().target, 0.0f);
    engine->applyParameter({10, 1, 0.5f});
    EXPECT_EQ(engine->cleanBypassRamp().target, 1.0f);
    engine->applyParameter({10, 7, 0.5f});
    EXPECT_NEAR(engine->volumePedalRamp().target, 0.1767767f, 1e-6f);

    engine->applyParameter({10, 3, 9.0f});   // guitar model: round, 0..7
    engine->applyParameter({10, 4, 0.0f});   // pickup: 0 -> 1
    engine->applyParameter({10, 4, 3.6f});   // 3.6 -> 3
    engine->applyParameter({10, 5, 12.0f});  // volume knob 0..10
    engine->applyParameter({10, 6, -1.0f});  // tone knob 0..10
    // Five preamp changes result. The guitar model goes out as preamp parameter 9, clamped to 7.
    // The two pickup values become 1 and 3. The knobs go out as parameters 21 and 22, clamped to
    // 10 and 0.
    ASSERT_EQ(preamp->paramCount, 5);
    EXPECT_EQ(preamp->params[0].param, 9);
    EXPECT_EQ(preamp->params[0].value, 7.0f);
    EXPECT_EQ(preamp->params[1].value, 1.0f);
    EXPECT_EQ(preamp->params[2].value, 3.0f);
    EXPECT_EQ(preamp->params[3].param, 21);
    EXPECT_EQ(preamp->params[3].value, 10.0f);
    EXPECT_EQ(preamp->params[4].param, 22);
    EXPECT_EQ(preamp->params[4].value, 0.0f);
}

TEST(ParameterDispatch, LevelMatchingRampLengthFollowsTheSizeOfTheChange)
{
    auto engine = quillo::test::makeProbeEngine();
    engine->applyParameter({10, 0, -3.0f});
    EXPECT_EQ(engine->levelMatchRamp().length, 960);  // 10 + 50 × 3/15 = 20 ms
    EXPECT_EQ(engine->levelMatchRamp().remaining, 960);
    runBlocks(*engine, 2);
    engine->applyParameter({10, 0, -3.0f});  // the same value: no restart
    // Two 128-frame blocks have advanced 256 of the 960 steps, and repeating the value leaves the
    // remaining 704 as they are.
    EXPECT_EQ(engine->levelMatchRamp().remaining, 960 - 256);
    engine->applyParameter({10, 0, 17.0f});
    // From −3 to 17 the rule gives 10 + 50 × 20/15 ≈ 76.7 ms, which is above the cap, so 60 ms, or
    // 2880 frames at 48 kHz.
    EXPECT_EQ(engine->levelMatchRamp().length, 2880);  // 20 dB: capped at 60 ms
}

// Output level through the engine with the first node writing a constant.
float steadyOutput(QuilloEngineHandle& engine)
{
    // Forty 128-frame blocks, about 107 ms at 48 kHz, let the ramps settle; the last sample of
    // channel 0 is the steady level.
    Block block(2, 128);
    for (int b = 0; b < 40; ++b) engine.processBlock(block.view());
    return block.channel(0)[127];
}

TEST(OutputStage, LevelMatchingAndPedalScaleTheChainOutput)
{
    struct Case { int32_t param; float value; float gain; };
    // A fresh engine is built for each case. Level matching at −6 scales by 10^(−6/20) ≈ 0.501187,
    // a pedal at 0.5 scales by 0.1767767, and a full pedal by 1, each times the output factor 1.8.
    for (Case c : {Case{0, -6.0f, 0.501187f * 1.8f}, Case{7, 0.5f, 0.1767767f * 1.8f}, Case{7, 1.0f, 1.8f}}) {
        auto engine = quillo::test::makeProbeEngine();
        ProbeChain::constantFromSlot0 = 0.1f;
        engine->applyParameter({10, c.param, c.value});
        EXPECT_NEAR(steadyOutput(*engine), 0.1f * c.gain, 1e-6f) << c.param << " " << c.value;
    }
}

TEST(OutputStage, CleanBypassCrossesToTheConditionedInputAlongSineAndCosine)
{
    // One channel and a prepared size of 1200 keep the whole test in a single sub-block, and the
    // input-gain probe at zero leaves only the clean path audible.
    auto engine = quillo::test::makeProbeEngine(48000.0, 1200, 1);
    ProbeChain::probes[kSlotInputGain]->m_gain = 0.0f;  // the processed path is silent
    Block block(1, 1200);
    engine->applyParameter({10, 1, 1.0f});
    // An impulse train; the clean signal is the input after the DC blocker.
    for (int i = 0; i < 1200; i += 10) block.channel(0)[i] = 0.1f;
    std::vector<float> clean(1200);
    float lastIn = 0.0f, lastOut = 0.0f;
    for (int i = 0; i < 1200; ++i) {
        // Mirrors the DC blocker, y = x − previous x + 0.995 × previous y, to build the expected
        // clean signal.
        lastOut = (block.channel(0)[i] - lastIn) + 0.995f * lastOut;
        lastIn = block.channel(0)[i];
        clean[i] = lastOut;
    }
    engine->processBlock(block.view());
    for (int i = 0; i < 1200; ++i) {
        // The crossfade runs over 960 frames, 20 ms at 48 kHz, with the clean weight sin(v × π/2).
        // Frame 479 (v = 0.5) gets about 0.707, and frames from 959 on get 1.
        const float v = std::min(1.0f, (i + 1) / 960.0f);
        ASSERT_NEAR(block.channel(0)[i], std::sin(v * 1.5707964f) * clean[i], 1e-5f) << i;
    }
}

// In tuner mode every output sample is zero, yet the output peak reads 0.2 × 1.8 = 0.36.
TEST(OutputStage, TunerModeSilencesTheOutputButThePeakHoldStillRises)
{
    auto engine = quillo::test::makeProbeEngine();
    ProbeChain::constantFromSlot0 = 0.2f;
    engine->setTunerMode(true);
    Block block(2, 128);
    engine->processBlock(block.view());
    for (int i = 0; i < 128; ++i) ASSERT_EQ(block.channel(0)[i], 0.0f);
    EXPECT_NEAR(engine->takeOutputPeak(), 0.36f, 1e-6f);
}

// An entry key is node × 100 + param × 10 + curve, as sendTable builds it. 703.6 decodes to node
// 7, param 0, curve 4, so the key is rounded first. A switch key splits the same way into slot,
// state at A and state at B: 1120 gives slot 11 with 2 and 0.
TEST(Morph, DecodesEntryAndSwitchKeys)
{
    MorphState m;
    m.configure(MorphState::kAddEntry, 703.6f);
    m.configure(MorphState::kAddEntry, 1321.0f);
    m.configure(MorphState::kAddSwitch, 1120.0f);
    ASSERT_EQ(m.staging.count, 2);
    EXPECT_EQ(m.staging.entries[0].node, 7);
    EXPECT_EQ(m.staging.entries[0].param, 0);
    EXPECT_EQ(m.staging.entries[0].curve, 4);
    EXPECT_EQ(m.staging.entries[1].node, 13);
    EXPECT_EQ(m.staging.entries[1].param, 2);
    EXPECT_EQ(m.staging.entries[1].curve, 1);
    EXPECT_EQ(m.stagingSwitches[0].slot, 11);
    EXPECT_EQ(m.stagingSwitches[0].stateA, 2);
    EXPECT_EQ(m.stagingSwitches[0].stateB, 0);

    // Staging stops at 64 entries and 10 switches; further adds are dropped.
    for (int i = 0; i < 70; ++i) m.configure(MorphState::kAddEntry, 600.0f);
    for (int i = 0; i < 12; ++i) m.configure(MorphState::kAddSwitch, 620.0f);
    EXPECT_EQ(m.staging.count, 64);
    EXPECT_EQ(m.stagingSwitchCount, 10);

    // kValueA with no staged entry is dropped. The rise time is raised to 50 and the fall time cut
    // to 10000.
    MorphState empty;
    empty.configure(MorphState::kValueA, 5.0f);  // nothing staged: dropped
    EXPECT_EQ(empty.staging.entries[0].valueA, 0.0f);
    m.configure(MorphState::kRiseMs, 20.0f);
    m.configure(MorphState::kFallMs, 20000.0f);
    EXPECT_EQ(m.riseMs, 50.0f);
    EXPECT_EQ(m.fallMs, 10000.0f);
}

// Stages a table through the ring as the application does and commits it.
void sendTable(QuilloEngineHandle& engine, std::initializer_list<MorphEntry> entries,
               std::initializer_list<int32_t> switchKeys)
{
    // These messages go through the ring, so the table takes effect only in later processBlock
    // calls. Clearing comes first, kValueA and kValueB follow each entry's key, and kCommit puts
    // the staged table to use.
    engine.enqueueParameter({11, MorphState::kClearStaging, 0.0f});
    for (const MorphEntry& e : entries) {
        engine.enqueueParameter({11, MorphState::kAddEntry, static_cast<float>(e.node * 100 + e.param * 10 + e.curve)});
        engine.enqueueParameter({11, MorphState::kValueA, e.valueA});
        engine.enqueueParameter({11, MorphState::kValueB, e.valueB});
    }
    for (int32_t key : switchKeys) engine.enqueueParameter({11, MorphState::kAddSwitch, static_cast<float>(key)});
    engine.enqueueParameter({11, MorphState::kCommit, 0.0f});
}

// kListen at 1 starts the timed rise, which advances one 150th per 128-frame block.
TEST(Morph, TimedRiseReachesBInOneHundredFiftyBlocksAndPedalFollowsIn60ms)
{
    auto engine = quillo::test::makeProbeEngine();
    sendTable(*engine, {MorphEntry{6, 0, 0, 0.0f, 6.0f}}, {});
    engine->enqueueParameter({11, MorphState::kListen, 1.0f});
    runBlocks(*engine, 149);
    EXPECT_NEAR(engine->morph().publishedPosition.load(), 149.0f / 150.0f, 1e-5f);
    runBlocks(*engine, 1);  // 400 ms = 150 blocks of 128 (single-precision steps may need one more)
    EXPECT_NEAR(engine->morph().publishedPosition.load(), 1.0f, 1e-5f);
    runBlocks(*engine, 1);
    EXPECT_EQ(engine->morph().publishedPosition.load(), 1.0f);

    // A position message makes the morph follow at 60 ms per full travel; the loop gives up after
    // 100 blocks.
    engine->enqueueParameter({11, MorphState::kPosition, 0.3f});
    int blocks = 0;
    while (engine->morph().publishedPosition.load() > 0.3f && blocks < 100) {
        runBlocks(*engine, 1);
        ++blocks;
    }
    EXPECT_TRUE(blocks == 16 || blocks == 17) << blocks;  // 0.7 × 60 ms = 42 ms = 15.75 blocks, +1 for the message
}

TEST(Morph, SendsGeometricAndSwitchValuesAndFlipsNodeStatesAtTheMiddle)
{
    auto engine = quillo::test::makeProbeEngine();
    GainProbeNode* wah = ProbeChain::probes[kSlotWah];
    GainProbeNode* phaser = ProbeChain::probes[kSlotPhaser];
    // Node 13 feeds the wah slot with a geometric curve from 200 to 3200, and node 14 feeds the
    // phaser slot with a switch entry from 0 to 1.
    sendTable(*engine, {MorphEntry{13, 2, 1, 200.0f, 3200.0f}, MorphEntry{14, 7, 2, 0.0f, 1.0f}},
              {1120 /* wah: bypassed at A, on at B */, 302 /* the drive: never switched */});
    engine->enqueueParameter({11, MorphState::kRiseMs, 400.0f});
    engine->enqueueParameter({11, MorphState::kPosition, 0.5f});
    runBlocks(*engine, 1);
    ASSERT_EQ(engine->chain().node(kSlotWah)->state(), kNodeBypassed);  // forced at commit, side A
    wah->paramCount = phaser->paramCount = 0;

    runBlocks(*engine, 40);  // position reaches 0.5 in follow mode (60 ms)
    EXPECT_EQ(engine->morph().publishedPosition.load(), 0.5f);
    ASSERT_GT(wah->paramCount, 0);
    // Halfway along a geometric curve from 200 to 3200 is √(200 × 3200) = 800.
    EXPECT_NEAR(wah->params[wah->paramCount - 1].value, 800.0f, 0.01f);
    ASSERT_EQ(phaser->paramCount, 1);  // the switch entry fires once, when the middle is reached
    EXPECT_EQ(phaser->params[0].value, 1.0f);
    EXPECT_EQ(engine->chain().node(kSlotWah)->state(), kNodeActive);
    EXPECT_EQ(engine->chain().node(kSlotDrive)->state(), kNodeActive);  // untouched

    // Going back to 0.2 crosses the middle again, so the phaser gets 0 and the wah returns to its
    // side-A state.
    engine->enqueueParameter({11, MorphState::kPosition, 0.2f});
    runBlocks(*engine, 40);
    ASSERT_EQ(phaser->paramCount, 2);
    EXPECT_EQ(phaser->params[1].value, 0.0f);
    EXPECT_EQ(engine->chain().node(kSlotWah)->state(), kNodeBypassed);
}

// With no table committed, listening leaves the position at 0.
TEST(Morph, ResetStopsWhereItIsAndNothingMovesWithoutATable)
{
    auto engine = quillo::test::makeProbeEngine();
    engine->enqueueParameter({11, MorphState::kListen, 1.0f});
    runBlocks(*engine, 10);
    EXPECT_EQ(engine->morph().publishedPosition.load(), 0.0f);

    GainProbeNode* eq = ProbeChain::probes[kSlotEq];
    sendTable(*engine, {MorphEntry{6, 0, 0, 0.0f, 6.0f}}, {});
    engine->enqueueParameter({11, MorphState::kListen, 1.0f});
    runBlocks(*engine, 30);
    // After a reset the EQ receives no further values, and the published position reads 0.
    engine->enqueueParameter({11, MorphState::kReset, 0.0f});
    runBlocks(*engine, 1);
    const int32_t sent = eq->paramCount;
    runBlocks(*engine, 10);
    EXPECT_EQ(eq->paramCount, sent);
    EXPECT_EQ(engine->morph().publishedPosition.load(), 0.0f);
}

}  // namespace
