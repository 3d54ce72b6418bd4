/*
 * Exercises the chain-order path end to end. ChainOrderHandover::complete expands the
 * application's partial list of slots into a full order, and AudioChain::isPermutation judges that
 * order. submit, pending and swapState carry the order from a control thread to the audio thread,
 * where the engine fades out, swaps at a block start and fades back in. The engine tests make slot
 * 0 write a constant, so channel 0 traces the fade envelope, and ProbeChain's call log shows which
 * slot order actually ran. The last test writes random permutations from a second thread while the
 * main thread processes blocks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "allocation_guard.h"
#include "chain_order_handover.h"
#include "engine_fixture.h"

using namespace quillo::dsp;
using quillo::test::Block;
using quillo::test::ProbeChain;

namespace {

// Runs the completion into a stack buffer of kMaxOrder entries and keeps only the k entries that
// complete reports as written; nodeCount defaults to every slot in the chain.
std::vector<uint64_t> completed(std::vector<int64_t> entries, int32_t nodeCount = kSlotCount)
{
    uint64_t out[kMaxOrder];
    const int32_t k = ChainOrderHandover::complete(entries.data(), static_cast<int32_t>(entries.size()), nodeCount, out);
    return {out, out + k};
}

// The full order that the ten-entry application list completes to: slots 14 and 13 go after slot
// 1, slots 11 and 12 go just before slot 3, and slot 10 goes last, as the first case below checks.
const std::vector<uint64_t> kDefault = {0, 1, 14, 13, 2, 11, 12, 3, 4, 5, 6, 8, 7, 9, 10};

TEST(ChainOrderCompletion, FillsInTheSlotsTheApplicationDoesNotKnow)
{
    struct Case {
        const char* name;
        std::vector<int64_t> given;
        std::vector<uint64_t> expected;
    };
    // The cases show the placement holding when slots are missing. Without 3 and 10, those two are
    // appended after 11 and 12. Without 1, the pair 14, 13 leads and 1 follows 3. A full
    // fifteen-entry permutation comes back unchanged.
    const Case cases[] = {
        {"ApplicationTenEntries", {0, 1, 2, 3, 4, 5, 6, 8, 7, 9}, kDefault},
        {"WithoutDriveWahAndPhaserAtTheEnd", {0, 1, 2, 4, 5, 6, 7, 8, 9},
         {0, 1, 14, 13, 2, 4, 5, 6, 7, 8, 9, 11, 12, 3, 10}},
        {"WithoutNoiseGatePreampAtTheFront", {0, 2, 3}, {14, 13, 0, 2, 11, 12, 3, 1, 4, 5, 6, 7, 8, 9, 10}},
        {"FullPermutationAsGiven", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14},
         {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14}},
    };
    for (const Case& c : cases) EXPECT_EQ(completed(c.given), c.expected) << c.name;
}

// A repeated 5 and a negative slot survive completion as bad entries, so the result copied into a
// ChainOrder must fail the permutation check against all kSlotCount slots.
TEST(ChainOrderCompletion, InvalidOrdersFailValidation)
{
    for (const std::vector<int64_t>& given : {std::vector<int64_t>{0, 1, 2, 3, 4, 5, 5, 6, 8, 7, 9},
                                              std::vector<int64_t>{-1, 0, 1, 2}}) {
        ChainOrder order;
        const std::vector<uint64_t> c = completed(given);
        order.count = c.size();
        std::copy(c.begin(), c.end(), order.slots.begin());
        EXPECT_FALSE(AudioChain::isPermutation(order, kSlotCount));
    }
}

// The writer takes between 1 and 16 entries and a non-null pointer; anything else is refused and
// leaves nothing pending. Sixteen zeros are accepted, so submit checks only size and pointer, and
// the content is judged later, as the invalid-order test shows.
TEST(ChainOrderHandover, WriterRefusesEmptyOversizedAndNullLists)
{
    ChainOrderHandover handover;
    const int32_t entries[17] = {};
    EXPECT_FALSE(handover.submit(entries, 0));
    EXPECT_FALSE(handover.submit(entries, 17));
    EXPECT_FALSE(handover.submit(nullptr, 3));
    EXPECT_FALSE(handover.pending());
    EXPECT_TRUE(handover.submit(entries, 16));
    EXPECT_TRUE(handover.pending());
}

// Runs blocks of a DC level set by the first node; returns channel 0 of each block, concatenated.
std::vector<float> runBlocks(QuilloEngineHandle& engine, int32_t blocks, int32_t frames = 128)
{
    std::vector<float> out;
    Block block(2, frames);
    for (int32_t b = 0; b < blocks; ++b) {
        // The block is processed in place and reused, so each block's input is the previous
        // block's output. When constantFromSlot0 is set, slot 0 overwrites every sample and this
        // carry-over does not matter.
        engine.processBlock(block.view());
        out.insert(out.end(), block.channel(0), block.channel(0) + frames);
    }
    return out;
}

TEST(ChainOrderHandover, FadesOutEightMillisecondsSwapsThenFadesIn)
{
    auto engine = quillo::test::makeProbeEngine();
    ProbeChain::constantFromSlot0 = 0.1f;
    runBlocks(*engine, 4);
    // Four warm-up blocks let the start settle; steady is the last sample of the fifth block.
    const float steady = runBlocks(*engine, 1).back();
    ASSERT_NEAR(steady, 0.18f, 1e-6f);  // the output factor 1.8

    const int32_t order[] = {0, 1, 2, 3, 4, 5, 6, 8, 7, 9};
    ASSERT_TRUE(engine->setChainOrder(order, 10));
    // 384 frames = 3 blocks of fade-out, then the swap at the next block start and 3 blocks of fade-in.
    const std::vector<float> out = runBlocks(*engine, 3);
    // No swap yet: it waits for the block that follows the last fade-out frame.
    EXPECT_FALSE(engine->chain().hasAppliedOrder());
    // Four blocks are 512 frames: 384 of fade-in starting right at the swap, then a full-level
    // block from which in[400] is read and must equal steady exactly.
    const std::vector<float> in = runBlocks(*engine, 4);
    EXPECT_TRUE(engine->chain().hasAppliedOrder());
    for (int i = 0; i < 384; ++i) {
        // Frame i of the fade-out is scaled by 1 − (i+1)/384 and frame i of the fade-in by
        // (i+1)/384. So frame 191 sits at one half in both, and frame 383 reaches exactly 0 going
        // out and 1 coming in.
        EXPECT_NEAR(out[i] / steady, std::max(0.0f, 1.0f - (i + 1) / 384.0f), 1e-4f) << "fade-out frame " << i;
        EXPECT_NEAR(in[i] / steady, std::min(1.0f, (i + 1) / 384.0f), 1e-4f) << "fade-in frame " << i;
    }
    EXPECT_EQ(in[400], steady);
    EXPECT_EQ(engine->orderHandover().swapState(), ChainOrderHandover::kIdle);

    // The new order is what runs.
    ProbeChain::resetLog();
    runBlocks(*engine, 1);
    // callLog holds slot numbers in call order; one block of fifteen probe calls must equal the
    // completed default order.
    std::vector<uint64_t> ran(ProbeChain::callLog.begin(), ProbeChain::callLog.begin() + ProbeChain::callCount);
    EXPECT_EQ(ran, kDefault);
}

TEST(ChainOrderHandover, InvalidOrderStillFadesAndKeepsThePreviousOrder)
{
    auto engine = quillo::test::makeProbeEngine();
    const int32_t valid[] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 11, 12, 13, 14};
    // Eight blocks are more than the three fade-out blocks, the swap and the three fade-in blocks,
    // so this valid order is in place before it is recorded as before.
    engine->setChainOrder(valid, 15);
    runBlocks(*engine, 8);
    const ChainOrder before = engine->chain().currentOrder();

    const int32_t twice[] = {0, 1, 2, 3, 4, 5, 5, 6, 8, 7, 9};
    // The duplicated order still starts a fade, as the near-silent minimum shows. Yet the chain
    // keeps its previous slots and nothing is left pending.
    engine->setChainOrder(twice, 11);
    ProbeChain::constantFromSlot0 = 0.1f;
    const std::vector<float> out = runBlocks(*engine, 8);
    EXPECT_LT(*std::min_element(out.begin(), out.end()), 1e-6f);  // it faded all the same
    EXPECT_EQ(engine->chain().currentOrder().slots, before.slots);
    EXPECT_FALSE(engine->orderHandover().pending());
}

TEST(ChainOrderHandover, SwappedOrderSurvivesAPrepareAtAnotherRate)
{
    auto engine = quillo::test::makeProbeEngine();
    const int32_t order[] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 11, 12, 13, 14};
    engine->setChainOrder(order, 15);
    runBlocks(*engine, 8);
    // Re-preparing at 44.1 kHz keeps the applied order, while every ramp length and the morph's
    // rate follow the new rate; 441 frames, for instance, is 10 ms at that rate.
    engine->prepareEngine(ProcessSpec{44100.0, 128, 2});
    EXPECT_EQ(engine->chain().currentOrder().slots[0], 9u);
    EXPECT_EQ(engine->levelMatchRamp().length, 441);
    EXPECT_EQ(engine->cleanBypassRamp().length, 882);
    EXPECT_EQ(engine->inputTrimRamp().length, 2205);
    EXPECT_EQ(engine->volumePedalRamp().length, 661);
    EXPECT_EQ(engine->morph().sampleRate, 44100.0);
}

// A writer thread hands over thousands of random orders while the audio thread
// runs blocks. Every applied order must be one that was written (no torn
// orders), and the last one written must win.
TEST(ChainOrderHandoverConcurrency, NoOrderIsTornOrLost)
{
    // Sixteen-frame blocks make each fade-and-swap cycle short while the writer runs; seed 7 keeps
    // the shuffles repeatable.
    auto engine = quillo::test::makeProbeEngine(48000.0, 16, 2);
    constexpr int kOrders = 10000;
    std::vector<std::array<int32_t, kSlotCount>> written(kOrders);
    std::mt19937 random(7);
    for (auto& order : written) {
        for (int32_t i = 0; i < kSlotCount; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
    }
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (const auto& order : written) engine->setChainOrder(order.data(), kSlotCount);
        done.store(true);
    });
    Block block(2, 16);
    std::vector<ChainOrder> applied;
    // The reserve lets push_back fill without reallocating, and the capacity check stops recording
    // at 100000 snapshots.
    applied.reserve(100000);
    while (!done.load()) {
        engine->processBlock(block.view());
        // A snapshot is taken after every block once any order has been applied, so the same order
        // can be recorded many times.
        if (engine->chain().hasAppliedOrder() && applied.size() < applied.capacity())
            applied.push_back(engine->chain().currentOrder());
    }
    writer.join();
    for (int b = 0; b < 200; ++b) engine->processBlock(block.view());  // let the last swap finish

    // After 200 blocks of 16 frames, 3200 in all, the chain must hold exactly the last order the
    // writer submitted.
    const ChainOrder last = engine->chain().currentOrder();
    for (int32_t i = 0; i < kSlotCount; ++i) EXPECT_EQ(last.slots[i], static_cast<uint64_t>(written.back()[i]));
    for (const ChainOrder& order : applied) {
        // Each snapshot is searched for among all written orders; a match on every slot shows it
        // was not assembled from two different writes.
        const bool known = std::any_of(written.begin(), written.end(), [&](const auto& w) {
            for (int32_t i = 0; i < kSlotCount; ++i)
                if (order.slots[i] != static_cast<uint64_t>(w[i])) return false;
            return true;
        });
        ASSERT_TRUE(known);
    }
}

}  // namespace
