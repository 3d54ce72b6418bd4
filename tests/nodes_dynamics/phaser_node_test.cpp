/*
 * Tests a phaser node by measuring impulse responses and checking the notch frequencies they show
 * against closed-form targets, within 3 percent. phaserWith sends parameters before prepare, and
 * responseOf either runs the node freely or pins the oscillator phase before each 64-frame block
 * so the sweep can be read at fixed points. Every run inside an AudioThreadScope expects zero
 * allocations, while buffers are built outside it. The parameterised suites label their cases
 * through PrintTo and the name field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "allocation_guard.h"
#include "dsp/nodes/phaser_node.h"
#include "signal_probe.h"

using quillo::dsp::nodes::PhaserNode;
using namespace quillo::test;

namespace {
using Settings = std::vector<std::pair<int32_t, float>>;

// Parameters are applied in the given order, then the node is prepared for two channels with the
// default block size and rate.
PhaserNode phaserWith(const Settings& settings)
{
    PhaserNode node;
    for (const auto& [param, value] : settings) node.setParameter(param, value);
    node.prepare(specFor(2));
    return node;
}

// Impulse response of channel 0; when `pinnedPhase` >= 0 the oscillator is put
// back there before every 64-frame block, so the sweep stands still.
std::vector<float> responseOf(PhaserNode& node, float pinnedPhase = -1.0f)
{
    // Both channels carry the impulse, but only channel 0 is returned. 16384 is a multiple of 64,
    // so the pinned loop covers every frame in whole blocks.
    Channels probe(2, impulse(16384));
    AudioThreadScope scope;
    if (pinnedPhase < 0.0f) {
        processInBlocks(node, probe);
    } else {
        // This bypasses processInBlocks so the phase can be sent again between blocks. A block
        // that is not pinned would let the oscillator drift and smear the notches.
        for (int32_t offset = 0; offset < 16384; offset += 64) {
            node.setParameter(10, pinnedPhase);
            float* pointers[2] = {probe[0].data() + offset, probe[1].data() + offset};
            quillo::dsp::AudioBufferView view{pointers, 2, 64};
            node.process(view);
        }
    }
    // The scope opens after the probe buffers exist, so only processing is counted.
    EXPECT_EQ(scope.allocations(), 0);
    return probe[0];
}

// N equal first-order all-passes with prewarped corner fc cancel the dry signal
// (mix 0.5) where their phase is an odd multiple of pi:
// tan(pi f / sr) = tan(pi fc / sr) × tan((2k + 1) pi / 2N), k = 0 .. N/2 - 1.
std::vector<double> analyticNotches(int32_t stages, double cornerHz)
{
    std::vector<double> out;
    // Worked example: with 2 stages and a corner of sqrt(200 × 1200) ≈ 489.9 Hz, k = 0 gives
    // tan(pi/4) = 1, so the single notch lands on the corner itself.
    const double t = std::tan(M_PI * cornerHz / kRate);
    // The loop runs stages/2 times, so 2 stages yield one notch and 8 yield four, ordered from low
    // to high.
    for (int32_t k = 0; k < stages / 2; ++k)
        out.push_back(kRate / M_PI * std::atan(t * std::tan((2 * k + 1) * M_PI / (2.0 * stages))));
    return out;
}

// A fixed seed makes the block reproducible. The two channels draw successive values from one
// generator, so they differ.
Channels noiseBlock(int32_t frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Channels block(2, std::vector<float>(static_cast<size_t>(frames)));
    for (auto& ch : block)
        for (float& v : ch) v = noise(rng);
    return block;
}
}  // namespace

// Holds the value sent as parameter 6 and the even stage count the test expects the node to use.
struct StagesCase {
    const char* name;
    float sent;
    int32_t stages;
};

// Failure messages name the case.
inline void PrintTo(const StagesCase& c, std::ostream* os) { *os << c.name; }

class PhaserStages : public ::testing::TestWithParam<StagesCase> {};

// Depth 0 holds the corner at the geometric centre of 200 and 1200 Hz; the stage
// count shows as N/2 notches at the all-pass phase crossings.
TEST_P(PhaserStages, CutsOneNotchPerPairOfStagesAtTheAllPassCrossings)
{
    const StagesCase& c = GetParam();
    // With parameter 1 at 0, the premise is that the corner sits still at about 489.9 Hz, whatever
    // the oscillator phase.
    PhaserNode node = phaserWith({{1, 0.0f}, {6, c.sent}});
    const std::vector<float> ir = responseOf(node);
    const std::vector<double> expected = analyticNotches(c.stages, std::sqrt(200.0 * 1200.0));
    // Only minima at least 30 dB below the largest magnitude anywhere in 20 Hz to 20 kHz are
    // counted.
    const std::vector<double> found = notchesHz(ir, 20.0, 20000.0, 30.0);
    // This is ASSERT rather than EXPECT, so the index loop below never reads past either vector.
    ASSERT_EQ(found.size(), expected.size());
    for (size_t k = 0; k < found.size(); ++k) EXPECT_NEAR(found[k] / expected[k], 1.0, 0.03) << found[k];
}

// Odd values are expected to drop to the even count below them, while 7.6 is expected to round to
// 8.
INSTANTIATE_TEST_SUITE_P(Counts, PhaserStages,
                         ::testing::Values(StagesCase{"OneBecomesTwo", 1.0f, 2}, StagesCase{"ThreeBecomesTwo", 3.0f, 2},
                                           StagesCase{"Four", 4.0f, 4}, StagesCase{"FiveBecomesFour", 5.0f, 4},
                                           StagesCase{"Six", 6.0f, 6}, StagesCase{"SevenBecomesSix", 7.0f, 6},
                                           StagesCase{"SevenPointSixRoundsToEight", 7.6f, 8},
                                           StagesCase{"NineBecomesEight", 9.0f, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PhaseCase {
    const char* name;
    bool triangle;
    float phase;
    double cornerHz;
};

// Failure messages name the case.
inline void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

class PhaserSweep : public ::testing::TestWithParam<PhaseCase> {};

// With two stages the one notch sits on the corner, which the oscillator sweeps
// exponentially from min (phase 0) through the geometric centre to max (phase 0.5).
TEST_P(PhaserSweep, OscillatorPhasePlacesTheCorner)
{
    const PhaseCase& c = GetParam();
    // Two stages give exactly one notch, at the corner. Parameter 7 chooses between the triangle
    // and cosine cases.
    PhaserNode node = phaserWith({{0, 0.05f}, {6, 2.0f}, {7, c.triangle ? 1.0f : 0.0f}});
    const std::vector<double> found = notchesHz(responseOf(node, c.phase), 20.0, 20000.0, 30.0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0] / c.cornerHz, 1.0, 0.03) << found[0];
}

// Triangle expects 200 Hz at phase 0, the geometric centre at 0.25 and 0.75, and 1200 Hz at 0.5.
// Cosine expects the centre at 0.25 and 1200 Hz at 0.5.
INSTANTIATE_TEST_SUITE_P(Phases, PhaserSweep,
                         ::testing::Values(PhaseCase{"TriangleStart", true, 0.0f, 200.0},
                                           PhaseCase{"TriangleQuarter", true, 0.25f, std::sqrt(200.0 * 1200.0)},
                                           PhaseCase{"TriangleHalf", true, 0.5f, 1200.0},
                                           PhaseCase{"CosineQuarter", false, 0.25f, std::sqrt(200.0 * 1200.0)},
                                           PhaseCase{"CosineHalf", false, 0.5f, 1200.0},
                                           PhaseCase{"TriangleThreeQuarters", true, 0.75f, std::sqrt(200.0 * 1200.0)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhaserNode, RaisingTheMinimumRaisesTheMaximumOfTheSweep)
{
    // min 1000 over max 1200: the top becomes 1500 Hz
    PhaserNode node = phaserWith({{0, 0.05f}, {6, 2.0f}, {7, 1.0f}, {3, 1200.0f}, {2, 1000.0f}});
    // The phase is pinned at 0.5, the top of the sweep, so the one notch reads the raised maximum.
    const std::vector<double> found = notchesHz(responseOf(node, 0.5f), 20.0, 20000.0, 30.0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0] / 1500.0, 1.0, 0.03);
}

TEST(PhaserNode, StaysBoundedAtMaximumFeedbackOnFullScaleNoise)
{
    // The value 5.0 lies beyond the others, so the node must stay bounded on any feedback setting
    // it clamps or accepts.
    for (const float feedback : {0.9f, -0.9f, 5.0f}) {
        PhaserNode node = phaserWith({{4, feedback}, {6, 8.0f}, {5, 1.0f}, {8, 1.0f}, {9, 12.0f}, {0, 10.0f}});
        // 480000 frames is ten seconds at 48 kHz. Each feedback value gets the same noise.
        Channels block = noiseBlock(480000, 5);
        AudioThreadScope scope;
        processInBlocks(node, block);
        EXPECT_EQ(scope.allocations(), 0);
        float largest = 0.0f;
        for (const auto& ch : block)
            for (float v : ch) {
                ASSERT_TRUE(std::isfinite(v));
                largest = std::max(largest, std::fabs(v));
            }
        // This sets a bound on magnitude, not a level match. The ASSERT above stops at the first
        // non-finite sample.
        EXPECT_LT(largest, 100.0f) << "feedback " << feedback;
    }
}

TEST(PhaserNode, ZeroMixPassesTheInputTimesTheLevel)
{
    PhaserNode node = phaserWith({{5, 0.0f}, {9, -6.0f}, {4, 0.9f}});
    const Channels in = noiseBlock(9600, 9);
    Channels out = in;
    AudioThreadScope scope;
    processInBlocks(node, out);
    EXPECT_EQ(scope.allocations(), 0);
    // 10^(-6/20) ≈ 0.501. The comparison below is exact, so with mix 0 the 0.9 feedback path must
    // leave no trace at all.
    const float level = std::pow(10.0f, -6.0f / 20.0f);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < in[ch].size(); ++i) ASSERT_EQ(out[ch][i], in[ch][i] * level);
}

TEST(PhaserNode, ColourLiftsTheLowMidsAndDipsTheTop)
{
    // Mix 0 with parameter 8 at 1 is expected to give +1.5 dB at 500 Hz, −1 dB at 20 kHz and 0 dB
    // at 40 Hz, each within 0.1 dB.
    PhaserNode node = phaserWith({{5, 0.0f}, {8, 1.0f}});
    const std::vector<float> ir = responseOf(node);
    EXPECT_NEAR(magnitudeDb(ir, 500.0), 1.5, 0.1);
    EXPECT_NEAR(magnitudeDb(ir, 20000.0), -1.0, 0.1);
    EXPECT_NEAR(magnitudeDb(ir, 40.0), 0.0, 0.1);
}
