/*
 * Renders impulses and noise through the reverb node at 48 kHz in 128-frame blocks with the shared
 * rig helpers, and checks what can be measured in the output. It covers the comb gains for a decay
 * setting, the measured decay time, how damping darkens the tail, the timing and gains of the
 * early reflections after the pre-delay, the pre-delay glide, dry pass-through, and a tail that
 * ends in exact zeros. Most tests set decay and cuts after prepare, so their input begins with
 * kSettle frames of silence while those settings glide into place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/nodes/reverb_node.h"
#include "node_rig.h"

using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::ReverbNode;
using namespace quillo::test;

namespace {

constexpr double kRate = 48000.0;
const ProcessSpec kSpec{kRate, 128, 2};
// 1024 frames is about 21 ms at 48 kHz, longer than the 15 ms a change needs, so an impulse placed
// at kSettle meets filters that have already settled.
constexpr size_t kSettle = 1024;  // cut and decay changes land within 15 ms

// Wet only, cuts wide open. Decay and cuts are set after prepare (prepare starts
// them from the values last designed), so the input must begin with kSettle
// frames of silence.
void prepareWideOpen(ReverbNode& node, float decayMs, float dampingPercent, float preDelayMs)
{
    node.setMixPercent(100.0f);
    node.setDampingPercent(dampingPercent);
    node.setPreDelayMs(preDelayMs);
    node.prepare(kSpec);
    node.setDecayMs(decayMs);
    node.setLowCutHz(20.0f);
    node.setHighCutHz(20000.0f);
}

// Seconds for the backward-integrated energy to fall from -5 to -35 dB, times two.
double measuredDecaySeconds(const std::vector<float>& h, size_t from)
{
    // rest[i] holds the energy from frame i to the end. The extra zero slot at rest[h.size()]
    // starts the sum, and the loop `i-- > from` walks down from h.size()-1 to from inclusive.
    std::vector<double> rest(h.size() + 1, 0.0);
    for (size_t i = h.size(); i-- > from;) rest[i] = rest[i + 1] + static_cast<double>(h[i]) * h[i];
    const double total = rest[from];
    size_t at5 = 0, at35 = 0;
    for (size_t i = from; i < h.size(); ++i) {
        // Remaining energy relative to the total at from. The first frame at or below -5 dB
        // becomes at5, and the first at or below -35 dB ends the search as at35.
        const double db = 10.0 * std::log10(rest[i] / total);
        if (at5 == 0 && db <= -5.0) at5 = i;
        if (db <= -35.0) {
            at35 = i;
            break;
        }
    }
    // A 30 dB drop doubled stands for 60 dB. For example, at5 = 2000 and at35 = 20000 give 2 ×
    // 18000 / 48000 = 0.75 s.
    return 2.0 * static_cast<double>(at35 - at5) / kRate;
}

}  // namespace

// combGainFor is static and takes only a comb index and a decay time. At 8000 ms comb 0 meets the
// 0.97 cap, while comb 5 stays below it at 0.9545, so one decay time gives different gains for
// different combs.
TEST(ReverbNode, CombGainsGiveSixtyDecibelsOverTheDecayTimeCappedAtPointNineSeven)
{
    struct Case { float decayMs; int comb; float gain; };
    const Case cases[] = {
        {200, 0, 0.3585f}, {200, 5, 0.1554f},
        {8000, 0, 0.97f}, {8000, 5, 0.9545f},
        {1800, 2, 0.8541f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ReverbNode::combGainFor(c.comb, c.decayMs), c.gain, 1e-4) << c.decayMs << " ms, comb " << c.comb;
}

TEST(ReverbNode, TheMeasuredDecayTimeFollowsTheSetting)
{
    for (const float decayMs : {500.0f, 1500.0f, 4000.0f}) {
        SCOPED_TRACE(decayMs);
        ReverbNode node;
        prepareWideOpen(node, decayMs, 0.0f, 0.0f);
        // The impulse sits at kSettle and is followed by two decay times of frames. For example,
        // 1500 ms gives 1024 + 144000 frames.
        Channels io = copies(impulse(kSettle + static_cast<size_t>(2.0 * decayMs / 1000.0 * kRate), kSettle));
        runBlocks(node, io);
        // The tolerance is 10 % of the setting, so 1500 ms accepts anything from 1.35 to 1.65 s.
        // The check is made for each channel.
        for (const auto& channel : io) EXPECT_NEAR(measuredDecaySeconds(channel, kSettle), decayMs / 1000.0, 0.1 * decayMs / 1000.0);
    }
}

TEST(ReverbNode, DampingDarkensTheTail)
{
    const auto brightness = [](float dampingPercent) {
        ReverbNode node;
        prepareWideOpen(node, 3000.0f, dampingPercent, 0.0f);
        Channels io = copies(impulse(kSettle + 30000, kSettle));
        runBlocks(node, io);
        double high = 0.0, low = 0.0;
        // Both sums are taken from an 8192-frame window that starts 14400 frames (300 ms) after
        // the impulse, so only the tail is measured. The high band is 5–7 kHz and the low band is
        // 300–700 Hz.
        for (double hz = 5000; hz <= 7000; hz += 50) high += magnitudeAt(io[0], kSettle + 14400, 8192, hz, kRate);
        for (double hz = 300; hz <= 700; hz += 10) low += magnitudeAt(io[0], kSettle + 14400, 8192, hz, kRate);
        return high / low;
    };
    // Full damping must bring the high-to-low ratio below 30 % of its undamped value.
    EXPECT_LT(brightness(100.0f), 0.3 * brightness(0.0f));
}

TEST(ReverbNode, EarlyReflectionsFollowThePreDelayWithTheirGains)
{
    // Before the first comb returns (29.7 ms), the wet signal is only the six taps,
    // each the same filtered impulse scaled by its gain.
    struct Case { float preDelayMs; size_t preDelay; };
    // 15 ms is 720 frames. 150 ms expects the same 4800 frames as 100 ms, so the pre-delay is held
    // at 100 ms.
    const Case cases[] = {{0.0f, 0}, {15.0f, 720}, {100.0f, 4800}, {150.0f, 4800}};
    const size_t taps[] = {336, 528, 816, 1104};  // 7, 11, 17, 23 ms
    const float gains[] = {1.0f, 0.7f, 0.55f, 0.42f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preDelayMs);
        ReverbNode node;
        prepareWideOpen(node, 1800.0f, 40.0f, c.preDelayMs);
        Channels io = copies(impulse(kSettle + 8000, kSettle));
        runBlocks(node, io);
        const std::vector<float>& out = io[0];
        const size_t start = kSettle + c.preDelay;
        EXPECT_EQ(firstNonZero(out), start + taps[0]);
        // The reference is the peak within 16 frames of the first tap. Each later tap's peak is
        // compared to it as a ratio, within 0.02 of its gain.
        const float first = out[peakIndex(out, start + taps[0], start + taps[0] + 16)];
        for (int r = 1; r < 4; ++r) {
            const size_t at = start + taps[r];
            EXPECT_NEAR(out[peakIndex(out, at, at + 16)] / first, gains[r], 0.02) << "tap " << r;
        }
    }
}

TEST(ReverbNode, PreDelayGlidesOneRampStepPerBlock)
{
    // 50 ms ramp = 2400 steps, one per block: 15 -> 60 ms takes 2400 blocks.
    ReverbNode node;
    node.setMixPercent(100.0f);
    node.prepare(kSpec);
    node.setDecayMs(200.0f);  // the first tail is over before the second impulse
    const size_t block = 128;
    // The first impulse lands at block 1200, halfway through the 2400-block glide. The second
    // lands at block 2500, after the glide has ended.
    const size_t halfway = 1200 * block, done = 2500 * block;
    std::vector<float> input(done + 6000, 0.0f);
    input[halfway] = 1.0f;
    input[done] = 1.0f;
    Channels io = copies(input);
    runBlocks(node, io, static_cast<int32_t>(block), [&](size_t start) {
        if (start == 0) node.setPreDelayMs(60.0f);
    });
    // Subtracting the 336-frame first tap leaves the pre-delay the impulse met, which should sit
    // between the 720-frame start and the 2880-frame target.
    const size_t midway = firstNonZero(io[0], halfway) - halfway - 336;
    EXPECT_GE(midway, 1795u);  // about 37.5 ms, still moving while the impulse travels
    EXPECT_LE(midway, 1830u);
    // Once the glide is over, the first tap arrives exactly 60 ms (2880 frames) after the
    // 336-frame tap offset.
    EXPECT_EQ(firstNonZero(io[0], done) - done, 336u + 2880u);
}

TEST(ReverbNode, WithoutMixTheInputIsUnchangedAndFramesBeyondThePreparedBlockPass)
{
    const std::vector<float> input = noise(20000);
    ReverbNode node;
    node.setMixPercent(0.0f);
    node.prepare(kSpec);
    Channels io = copies(input);
    runBlocks(node, io);
    // At mix 0 the output must equal the input bit for bit, in both channels.
    EXPECT_EQ(io[0], input);
    EXPECT_EQ(io[1], input);

    ReverbNode small;
    small.setMixPercent(100.0f);
    // This node is prepared for 64-frame blocks but is fed a single 100-frame block. Only the
    // first 64 frames are processed, which is why frame 10 changes while frames 64 to 99 pass
    // unchanged.
    small.prepare({kRate, 64, 2});
    Channels big = copies(noise(100));
    runBlocks(small, big, 100);
    // The noise is regenerated for the comparison, which relies on noise(100) returning the same
    // samples on each call.
    const std::vector<float> original = noise(100);
    EXPECT_NE(big[0][10], original[10]);
    for (size_t i = 64; i < 100; ++i) EXPECT_EQ(big[0][i], original[i]) << "at " << i;
}

TEST(ReverbNode, TheTailEndsInExactSilenceWithoutDenormals)
{
    ReverbNode node;
    node.prepare(kSpec);
    node.setDecayMs(1000.0f);
    std::vector<float> input(kSettle, 0.0f);
    const std::vector<float> burst = noise(4800);
    input.insert(input.end(), burst.begin(), burst.end());
    // 1024 frames of silence, 0.1 s of noise, then silence up to 12 s in total.
    input.resize(48000 * 12, 0.0f);
    Channels io = copies(input);
    runBlocks(node, io);
    for (const auto& channel : io) {
        EXPECT_TRUE(allNormalOrZero(channel));
        // From 10 s to the end every sample must be exactly zero, while the energy between 1 and 2
        // s shows that the tail rang.
        EXPECT_EQ(firstNonZero(channel, 48000 * 10), channel.size());
        EXPECT_GT(energy(channel, 48000, 48000 * 2), 0.0);
    }
}
