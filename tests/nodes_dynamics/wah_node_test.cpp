/*
 * Tests a wah node by reading impulse responses for the band-pass peak's frequency and height
 * across pedal positions and range limits. The tests then cover auto mode, the dry blend and
 * stability under extreme settings. bandPassWah zeroes parameters 7 and 9 before the case's own
 * settings and prepare, so the output is the band-pass path alone unless a case overrides them.
 * The auto-mode test runs two identical nodes and subtracts their outputs to isolate a small probe
 * impulse. Each processing run expects zero allocations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "allocation_guard.h"
#include "dsp/nodes/wah_node.h"
#include "signal_probe.h"

using quillo::dsp::nodes::WahNode;
using namespace quillo::test;

namespace {
// The 80 Hz input high-pass shaves a little off the band-pass peak.
double highPassGain(double hz) { return hz / std::hypot(hz, 80.0); }

// Band-pass alone: no low-pass share, no dry blend.
WahNode bandPassWah(const std::vector<std::pair<int32_t, float>>& settings)
{
    // These are sent before the settings, so a case can still override them.
    WahNode node;
    node.setParameter(7, 0.0f);
    node.setParameter(9, 0.0f);
    for (const auto& [param, value] : settings) node.setParameter(param, value);
    node.prepare(specFor(2));
    return node;
}
}  // namespace

struct SweepCase {
    const char* name;
    std::vector<std::pair<int32_t, float>> settings;  // sent in this order, before prepare
    double centreHz;
    double peakGain;  // the effective resonance
};

// Failure messages name the case.
inline void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

class WahSweep : public ::testing::TestWithParam<SweepCase> {};

// The band-pass peak sits at min × (max/min)^position, and its height is the
// resonance, which falls toward the toe by 0.45 × qTracking.
TEST_P(WahSweep, PeaksAtTheCentreForThePedalPosition)
{
    const SweepCase& c = GetParam();
    WahNode node = bandPassWah(c.settings);
    // Both channels carry the impulse. The test expects them to come out identical.
    Channels probe(2, impulse(16384));
    {
        AudioThreadScope scope;
        processInBlocks(node, probe);
        EXPECT_EQ(scope.allocations(), 0);
    }
    const double measured = peakHz(probe[0], 100.0, 6000.0);
    EXPECT_NEAR(measured / c.centreHz, 1.0, 0.03) << measured << " Hz";
    // The linear peak height is divided by the high-pass loss, leaving the resonance, which is
    // compared within 3 percent of the expected value.
    EXPECT_NEAR(std::pow(10.0, magnitudeDb(probe[0], measured) / 20.0) / highPassGain(measured), c.peakGain,
                0.03 * c.peakGain);
    EXPECT_EQ(probe[0], probe[1]);
}

// Middle expects sqrt(350 × 2200) ≈ 877.5 Hz at 6 × 0.8875 = 5.325, and Toe expects 6 × 0.775 =
// 4.65. The last three cases expect the maximum at 1.5 × the minimum, for example 1.5 × 900 = 1350
// Hz.
INSTANTIATE_TEST_SUITE_P(
    Positions, WahSweep,
    ::testing::Values(
        SweepCase{"Heel", {{0, 0.0f}}, 350.0, 6.0},
        SweepCase{"Middle", {{0, 0.5f}}, 350.0 * std::sqrt(2200.0 / 350.0), 6.0 * (1 - 0.5 * 0.45 * 0.5)},
        SweepCase{"Toe", {{0, 1.0f}}, 2200.0, 4.65},
        SweepCase{"ToeWithoutTaper", {{0, 1.0f}, {5, 0.0f}}, 2200.0, 6.0},
        SweepCase{"PositionClampedToToe", {{0, 3.0f}, {4, 20.0f}}, 2200.0, 16.0 * 0.775},
        SweepCase{"MinimumClampedTo150", {{0, 0.0f}, {2, 100.0f}}, 150.0, 6.0},
        SweepCase{"MaximumClampedTo4000", {{0, 1.0f}, {3, 5000.0f}}, 4000.0, 4.65},
        SweepCase{"RaisingMinimumRaisesMaximum", {{3, 1200.0f}, {2, 1000.0f}, {0, 1.0f}}, 1500.0, 4.65},
        SweepCase{"LowMaximumIsRaisedToOneAndAHalfMinimum", {{2, 700.0f}, {3, 800.0f}, {0, 1.0f}}, 1050.0, 4.65},
        SweepCase{"NinetyPercentOfMinimum", {{3, 1000.0f}, {2, 900.0f}, {0, 1.0f}}, 1350.0, 4.65}),
    [](const auto& info) { return std::string(info.param.name); });

struct AutoCase {
    const char* name;
    float level;      // steady input level
    double centreHz;
};

// Failure messages name the case.
inline void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }

class WahAuto : public ::testing::TestWithParam<AutoCase> {};

// In auto mode the envelope × sensitivity (12) is the position; 1/12 opens it fully.
// A steady DC input sets the envelope; a tiny impulse on top reads the filter,
// taken as the difference from a twin fed the DC alone.
TEST_P(WahAuto, EnvelopeTimesSensitivitySetsThePosition)
{
    const AutoCase& c = GetParam();
    const std::vector<std::pair<int32_t, float>> settings{{1, 1.0f}, {0, 0.0f}};
    WahNode probed = bandPassWah(settings);
    WahNode reference = bandPassWah(settings);
    // Two seconds of steady DC on one channel let the envelope settle before probing.
    Channels dc(1, std::vector<float>(96000, c.level));
    Channels dcCopy = dc;
    // Both twins get identical DC, so their states match when the probe starts.
    processInBlocks(probed, dc);
    processInBlocks(reference, dcCopy);

    Channels withImpulse(1, std::vector<float>(16384, c.level));
    // The probe is kept tiny so it barely moves the envelope, and with it the position.
    withImpulse[0][0] += 1e-3f;
    Channels plain(1, std::vector<float>(16384, c.level));
    {
        AudioThreadScope scope;
        processInBlocks(probed, withImpulse);
        processInBlocks(reference, plain);
        EXPECT_EQ(scope.allocations(), 0);
    }
    std::vector<float> ir(16384);
    // The DC response cancels in the difference, provided the twins stay identical, leaving the
    // filter's response to the impulse.
    for (size_t i = 0; i < ir.size(); ++i) ir[i] = withImpulse[0][i] - plain[0][i];
    EXPECT_NEAR(peakHz(ir, 100.0, 6000.0) / c.centreHz, 1.0, 0.03);
}

// Levels times 12 give 1.2, which is clamped fully open, then about 1.0008, and then 0.6, where
// 350 × (2200/350)^0.6 ≈ 1055 Hz.
INSTANTIATE_TEST_SUITE_P(Levels, WahAuto,
                         ::testing::Values(AutoCase{"FullyOpen", 0.1f, 2200.0},
                                           AutoCase{"JustOpen", 0.0834f, 2200.0},
                                           AutoCase{"SixtyPercent", 0.05f, 350.0 * std::pow(2200.0 / 350.0, 0.6)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WahNode, FullDryBlendIsHalfDryHalfFiltered)
{
    WahNode node = bandPassWah({{6, 0.0f}, {9, 1.0f}, {10, 6.0f}});  // filter output silenced
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Channels in(2, std::vector<float>(4800));
    for (auto& ch : in)
        for (float& v : ch) v = noise(rng);
    Channels out = in;
    AudioThreadScope scope;
    processInBlocks(node, out);
    EXPECT_EQ(scope.allocations(), 0);
    // 10^(6/20) ≈ 1.995, so each output sample should be about 0.998 times its input, within 1e-6.
    const float level = std::pow(10.0f, 6.0f / 20.0f);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < in[ch].size(); ++i) ASSERT_NEAR(out[ch][i], 0.5f * in[ch][i] * level, 1e-6f);
}

TEST(WahNode, StaysFiniteAtMaximumResonanceAndDriveOnFullScaleNoise)
{
    // A bare node is used here, so parameters 7 and 9 keep their defaults, unlike in bandPassWah.
    WahNode node;
    for (const auto& [param, value] : std::vector<std::pair<int32_t, float>>{
             {4, 16.0f}, {8, 1.0f}, {6, 4.0f}, {10, 12.0f}, {1, 1.0f}, {11, 200.0f}})
        node.setParameter(param, value);
    node.prepare(specFor(2));
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Ten seconds of full-scale noise at 48 kHz.
    Channels block(2, std::vector<float>(480000));
    for (auto& ch : block)
        for (float& v : ch) v = noise(rng);
    AudioThreadScope scope;
    processInBlocks(node, block);
    EXPECT_EQ(scope.allocations(), 0);
    for (const auto& ch : block)
        for (float v : ch) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1000.0f) << v;
}
