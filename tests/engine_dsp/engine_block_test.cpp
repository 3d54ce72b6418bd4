/*
 * Checks what processBlock does around the chain, using probe engines with every slot switched on.
 * Long blocks are split into sub-blocks of the prepared size, the chain sees at most two channels,
 * and the first two inputs are averaged. A DC blocker and an output factor of 1.8 apply, and
 * limiters hold a ceiling. The tests also cover the input and output peak meters, the
 * floating-point mode inside a block, timing figures with a diagnostic line every fortieth block,
 * and that ten thousand blocks allocate nothing.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <string>

#include "allocation_guard.h"
#include "engine_fixture.h"
#include "platform/line_queue.h"

using namespace quillo::dsp;
using quillo::test::Block;
using quillo::test::ProbeChain;

namespace {

// 300 frames at a prepared size of 128 reach the input-gain probe as 128, 128 and the 44-frame
// remainder.
TEST(EngineBlock, SplitsLongBlocksIntoSubBlocksOfThePreparedSize)
{
    auto engine = quillo::test::makeProbeEngine(48000.0, 128, 2);
    auto* probe = ProbeChain::probes[kSlotInputGain];
    probe->frameSizes.clear();
    Block block(2, 300);
    engine->processBlock(block.view());
    EXPECT_EQ(probe->frameSizes, (std::vector<int32_t>{128, 128, 44}));
}

// With four channels prepared, the chain probe only ever sees two; channels 2 and 3 come out
// exactly as they went in.
TEST(EngineBlock, ChainSeesAtMostTwoChannelsAndExtraChannelsPassIt)
{
    auto engine = quillo::test::makeProbeEngine(48000.0, 128, 4);
    ProbeChain::probes[kSlotInputGain]->m_gain = 0.5f;
    Block block(4, 64);
    block.channel(0)[0] = block.channel(1)[0] = 0.1f;
    block.channel(2)[0] = block.channel(3)[0] = 0.1f;
    engine->processBlock(block.view());
    EXPECT_EQ(ProbeChain::probes[kSlotInputGain]->maxChannelsSeen, 2);
    EXPECT_FLOAT_EQ(block.channel(0)[0], 0.1f * 0.5f * 1.8f);  // chain, then the output factor
    EXPECT_FLOAT_EQ(block.channel(2)[0], 0.1f);                // no chain, no output gain, no DC blocker
}

TEST(EngineBlock, AveragesTheFirstTwoChannelsAndBlocksDc)
{
    auto engine = quillo::test::makeProbeEngine();
    Block block(2, 128);
    for (int i = 0; i < 128; ++i) block.channel(0)[i] = 0.2f;  // a DC step on the left only
    engine->processBlock(block.view());
    // The right channel is silent, so both channels get the average 0.1. After the output factor,
    // frame 0 is 0.18, and the DC blocker decays it by 0.995 per frame, to about 0.109 by frame
    // 100.
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(block.channel(0)[i], block.channel(1)[i]);
        EXPECT_NEAR(block.channel(0)[i], 0.1f * 1.8f * std::pow(0.995f, i), 1e-5f) << i;
    }
}

// A -12 dBFS tone that loses 100 frames mid-block (an xrun): the input meter
// reads the tone as it comes in, not the DC blocker's overshoot at the jump.
TEST(EngineBlock, InputMeterReadsATonesLevelAcrossAnInputJump)
{
    auto engine = quillo::test::makeProbeEngine();
    // −12 dBFS is an amplitude of 10^(−12/20), about 0.251.
    const float amplitude = std::pow(10.0f, -12.0f / 20.0f);
    const auto tone = [&](int64_t frame) {
        return amplitude * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 220.0 * frame / 48000.0));
    };
    int64_t frame = 0;
    for (int b = 0; b < 60; ++b) {
        Block block(2, 256);
        for (int i = 0; i < 256; ++i, ++frame) {
            // Skipping 100 frames in block 40 makes the tone jump in phase mid-block.
            if (b == 40 && i == 100) frame += 100;  // the lost frames
            block.channel(0)[i] = block.channel(1)[i] = tone(frame);
        }
        if (b == 20) engine->takeInputPeak();  // the start-up settles first
        engine->processBlock(block.view());
    }
    // A take returns the peak held since the previous take, so blocks before 20 are excluded, and
    // the reading must land within 0.3 dB of −12 dBFS.
    EXPECT_NEAR(20.0 * std::log10(engine->takeInputPeak()), -12.0, 0.3);
}

// With one channel nothing is averaged; the sample only picks up the output factor.
TEST(EngineBlock, MonoBlockIsNotAveraged)
{
    auto engine = quillo::test::makeProbeEngine(48000.0, 128, 1);
    Block block(1, 16);
    block.channel(0)[0] = 0.1f;
    engine->processBlock(block.view());
    EXPECT_FLOAT_EQ(block.channel(0)[0], 0.1f * 1.8f);
}

TEST(EngineBlock, LimitersHoldTheOutputUnderTheCeiling)
{
    auto engine = quillo::test::makeProbeEngine();
    // Slot 0 writes 2.0, which the output factor makes 3.6, far over the ceiling of 0.89125097,
    // which is 10^(−1/20).
    ProbeChain::constantFromSlot0 = 2.0f;
    Block block(2, 128);
    float largest = 0.0f;
    // The ceiling's envelope catches the first, unlimited frames and releases over
    // 100 ms; after a second the output sits at the ceiling.
    for (int b = 0; b < 500; ++b) {
        engine->processBlock(block.view());
        for (int i = 0; i < 128; ++i) largest = std::max(largest, std::fabs(block.channel(0)[i]));
    }
    EXPECT_LE(largest, 0.89125097f);
    EXPECT_NEAR(block.channel(0)[127], 0.89125097f, 1e-3f);  // single-precision release settles within 0.02 %
    EXPECT_GT(engine->takeOutputPeak(), 0.89125097f);  // held before the ceiling
    EXPECT_EQ(engine->takeOutputPeak(), 0.0f);         // a take resets it
}

TEST(EngineBlock, LoudBurstsNeverPassTheCeiling)
{
    auto engine = quillo::test::makeProbeEngine();
    Block block(2, 128);
    uint32_t seed = 3;
    float largest = 0.0f;
    for (int b = 0; b < 400; ++b) {
        // +40 dBFS noise bursts every few blocks, silence between them.
        const float amplitude = (b % 7 < 2) ? 100.0f : 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i) {
                // A linear congruential generator. The top 24 bits divided by 2^23, minus one,
                // give noise in [−1, 1), scaled to 100 in two of every seven blocks.
                seed = seed * 1664525u + 1013904223u;
                block.channel(ch)[i] = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            }
        engine->processBlock(block.view());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i) largest = std::max(largest, std::fabs(block.channel(ch)[i]));
    }
    EXPECT_LE(largest, 0.89125097f);
    // Staying above 0.8 shows the bursts are limited close to the ceiling rather than muted.
    EXPECT_GT(largest, 0.8f);
}

class FloatModeProbe final : public quillo::test::GainProbeNode {
public:
    // Records MXCSR as the chain sees it during processing.
    void process(AudioBufferView&) noexcept override { seenCsr = _mm_getcsr(); }
    unsigned seenCsr = 0;
};
FloatModeProbe* g_floatModeProbe = nullptr;
// Slot 0 gets the float-mode probe and every other slot gets an ordinary logging probe.
std::unique_ptr<IAudioNode> makeFloatModeChain(int32_t slot)
{
    if (slot != 0) return ProbeChain::make(slot);
    auto probe = std::make_unique<FloatModeProbe>();
    g_floatModeProbe = probe.get();
    return probe;
}

TEST(EngineBlock, FlushesDenormalsInsideTheBlockAndRestoresTheCallersMode)
{
    QuilloEngineHandle engine(&makeFloatModeChain);
    engine.prepareEngine(ProcessSpec{48000.0, 128, 2});
    engine.setNodeState(0, kNodeActive);
    Block block(2, 32);
    const unsigned original = _mm_getcsr();
    // 0x8040 holds MXCSR's flush-to-zero and denormals-are-zero bits. The caller runs first with
    // both clear, then with both set. Inside the block both must be set, and afterwards the
    // caller's whole register must be back unchanged.
    for (unsigned caller : {original & ~0x8040u, original | 0x8040u}) {
        _mm_setcsr(caller);
        engine.processBlock(block.view());
        const unsigned after = _mm_getcsr();
        // Restored before the checks, so the assertions run in the original mode.
        _mm_setcsr(original);
        EXPECT_EQ(g_floatModeProbe->seenCsr & 0x8040u, 0x8040u);
        EXPECT_EQ(after, caller);
    }
}

TEST(EngineBlock, TimingFiguresAndTheDiagnosticLineEveryFortiethBlock)
{
    auto engine = quillo::test::makeProbeEngine();
    Block block(2, 128);
    // Draining before the capture keeps earlier queued lines out of the captured text; the second
    // drain flushes this test's lines into it.
    quillo::dsp::platform::drainLineQueueNow();
    testing::internal::CaptureStderr();
    for (int b = 0; b < 80; ++b) engine->processBlock(block.view());
    quillo::dsp::platform::drainLineQueueNow();
    const std::string err = testing::internal::GetCapturedStderr();

    const BlockTimingStats& t = engine->timing();
    EXPECT_EQ(t.blocks.load(), 80);
    // The audio time of 80 blocks of 128 frames at 48 kHz is 80 × 128 / 48 = 213.33 ms, and the
    // load is processing time over that, in percent.
    EXPECT_NEAR(t.sumBlockMs.load(), 80 * 128 * 1000.0 / 48000.0, 1e-9);
    EXPECT_NEAR(t.loadPercent(), t.sumMs.load() * 100.0 / t.sumBlockMs.load(), 1e-12);
    EXPECT_GE(t.maxMs.load(), t.lastMs.load());
    EXPECT_EQ(engine->blockCounter(), 80u);

    size_t lines = 0;
    for (size_t at = err.find("[QUILLO_PATH] PRE_RENDER rms="); at != std::string::npos;
         at = err.find("[QUILLO_PATH] PRE_RENDER rms=", at + 1))
        ++lines;
    // Eighty blocks with one line every fortieth block give exactly two lines.
    EXPECT_EQ(lines, 2u) << err;

    // A new prepare resets the timing figures.
    engine->prepareEngine(ProcessSpec{48000.0, 128, 2});
    EXPECT_EQ(t.blocks.load(), 0);
    EXPECT_EQ(t.sumMs.load(), 0.0);
}

TEST(EngineBlock, TenThousandBlocksAllocateNothing)
{
    auto engine = quillo::test::makeProbeEngine();
    ProbeChain::constantFromSlot0 = 0.3f;
    Block block(2, 300);
    const int32_t order[] = {0, 1, 2, 3, 4, 5, 6, 8, 7, 9};
    // Every allocation and free on this thread from here on is counted. That includes
    // setChainOrder and setNodeState, which run on the same thread between blocks.
    quillo::test::AudioThreadScope scope;
    // 300-frame blocks also exercise sub-block splitting. An order is submitted at blocks 500,
    // 1500 and so on, and every 700 blocks slot b mod 15 gets state b mod 3.
    for (int b = 0; b < 10000; ++b) {
        if (b % 1000 == 500) engine->setChainOrder(order, 10);
        if (b % 700 == 0) engine->setNodeState(b % kSlotCount, b % 3);
        engine->processBlock(block.view());
    }
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_EQ(scope.frees(), 0);
}

}  // namespace
