/*
 * Checks the noise gate, which acts as a downward expander keyed on channel 0. Below the
 * threshold, each dB takes a further 5/6 dB off, down to a -50 dB floor. A one-pole smoother moves
 * toward that target, using the attack time when opening and the release time when closing. Attack
 * has a floor of 0.05 ms and release a floor of 1 ms. The resulting gain is applied identically to
 * every channel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "allocation_guard.h"
#include "dsp/nodes/noise_gate_node.h"
#include "signal_probe.h"

using quillo::dsp::nodes::NoiseGateNode;
using namespace quillo::test;

namespace {
// Converts dBFS to linear amplitude, for example -60 gives 0.001.
float dbfs(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }
}  // namespace

struct GateCurveCase {
    double inputDbfs;
    double gainDb;
};

class NoiseGateCurve : public ::testing::TestWithParam<GateCurveCase> {};

// Threshold -40: each dB below it takes 5/6 dB more off, down to -50 dB.
TEST_P(NoiseGateCurve, SettlesOnTheExpanderCurve)
{
    const GateCurveCase& c = GetParam();
    NoiseGateNode node;
    node.setParameter(0, -40.0f);
    node.prepare(specFor(1));
    const float level = dbfs(c.inputDbfs);
    std::vector<float> out(48000, level);
    AudioThreadScope scope;
    processMono(node, out);
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_NEAR(toDb(out.back() / level), c.gainDb, 0.2);
}

// At -45 the level is 5 dB under, giving 5·5/6 = 4.1667 dB off; -60 gives 20·5/6 = 16.667; -100
// would give 50 dB off, which is exactly the floor.
INSTANTIATE_TEST_SUITE_P(Levels, NoiseGateCurve,
                         ::testing::Values(GateCurveCase{-30, 0.0}, GateCurveCase{-45, -4.1667},
                                           GateCurveCase{-60, -16.667}, GateCurveCase{-100, -50.0}),
                         [](const auto& info) { return "Minus" + std::to_string(static_cast<int>(-info.param.inputDbfs)); });

struct GateTimingCase {
    const char* name;
    float attackMs;
    float releaseMs;
    bool opening;
    double effectiveMs;  // the time constant that should act
};

// Failure messages name the case.
inline void PrintTo(const GateTimingCase& c, std::ostream* os) { *os << c.name; }

class NoiseGateTiming : public ::testing::TestWithParam<GateTimingCase> {};

// A steady -60 dBFS input; the threshold jumps so that the target gain steps at
// once between 0 dB and -50 dB, leaving only the gain smoother to act. A one-pole
// smoother covers half the step in tau × ln 2.
TEST_P(NoiseGateTiming, CoversHalfTheStepInTheTimeConstantTimesLnTwo)
{
    const GateTimingCase& c = GetParam();
    NoiseGateNode node;
    node.setParameter(1, c.attackMs);
    node.setParameter(2, c.releaseMs);
    // With a -60 dBFS input, a 0 dB threshold leaves the gate 60 dB under and at the -50 dB floor,
    // while -80 leaves it 20 dB over and fully open.
    node.setParameter(0, c.opening ? 0.0f : -80.0f);
    node.prepare(specFor(1));
    const float level = dbfs(-60.0);
    std::vector<float> settle(96000, level);
    processMono(node, settle);
    const double closed = std::pow(10.0, -50.0 / 20.0);
    const double from = node.gain();
    const double to = c.opening ? 1.0 : closed;
    ASSERT_NEAR(from, c.opening ? closed : 1.0, 1e-5);

    // Swapping the threshold makes the target jump in one step, so the detector plays no part in
    // the transition.
    node.setParameter(0, c.opening ? -80.0f : 0.0f);
    std::vector<float> out(48000, level);
    AudioThreadScope scope;
    processMono(node, out);
    EXPECT_EQ(scope.allocations(), 0);
    // The midpoint is taken in linear gain, not in dB, which matches how the one-pole smoother
    // moves.
    const double half = 0.5 * (from + to);
    int32_t reached = -1;
    for (size_t i = 0; i < out.size() && reached < 0; ++i) {
        const double g = out[i] / level;
        if (c.opening ? g >= half : g <= half) reached = static_cast<int32_t>(i) + 1;
    }
    // At 48 samples per ms, 80 ms gives 3840·ln 2 ≈ 2662 samples; the 0.05 ms floor gives about
    // 1.7 samples.
    const double expected = c.effectiveMs * 48.0 * std::log(2.0);
    EXPECT_NEAR(reached, expected, 1.5) << "samples to half-way";
    // The tolerance scales with the target, so the nearly closed gain of about 0.0032 is held as
    // tightly as unity.
    EXPECT_NEAR(out.back() / level, to, 1e-3 * to + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Times, NoiseGateTiming,
                         ::testing::Values(GateTimingCase{"ClosesWithDefaultRelease", 1.0f, 80.0f, false, 80.0},
                                           GateTimingCase{"ClosesNoFasterThanOneMs", 1.0f, 0.2f, false, 1.0},
                                           GateTimingCase{"OpensWithDefaultAttack", 1.0f, 80.0f, true, 1.0},
                                           GateTimingCase{"OpensWithSlowAttack", 10.0f, 80.0f, true, 10.0},
                                           GateTimingCase{"OpensNoFasterThanFiftyMicroseconds", -3.0f, 80.0f, true, 0.05}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoiseGateNode, KeysOnChannelZeroAndGivesEveryChannelTheSameGain)
{
    NoiseGateNode node;
    node.prepare(specFor(3));
    Channels in(3, std::vector<float>(48000));
    in[0].assign(48000, dbfs(-60.0));  // far under the default -40 threshold
    in[1].assign(48000, 0.5f);
    in[2].assign(48000, 1.0f);         // loud, but not the key
    {
        AudioThreadScope scope;
        processInBlocks(node, in);
        EXPECT_EQ(scope.allocations(), 0);
    }
    const double gain = in[2].back();
    // The key at -60 dBFS is 20 dB under the default threshold, giving 16.667 dB off, while the
    // full-scale channel 2 is ignored.
    EXPECT_NEAR(toDb(gain), -16.667, 0.2);
    EXPECT_NEAR(in[1].back(), 0.5 * gain, 1e-7);
    // Channel 0 is scaled by the same gain, just like the other channels.
    EXPECT_NEAR(in[0].back(), dbfs(-60.0) * gain, 1e-9);
}
