#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "allocation_guard.h"
#include "dsp/nodes/compressor_node.h"
#include "signal_probe.h"

using quillo::dsp::nodes::CompressorNode;
using namespace quillo::test;

namespace {
float dbfs(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// Index + 1 of the first sample whose gain reduction (from a DC input of `level`)
// crosses `halfDb`, rising or falling.
int32_t samplesToReach(const std::vector<float>& out, float level, double halfDb, bool rising)
{
    for (size_t i = 0; i < out.size(); ++i) {
        const double gr = -toDb(out[i] / level);
        if (rising ? gr >= halfDb : gr <= halfDb) return static_cast<int32_t>(i) + 1;
    }
    return -1;
}
}  // namespace

struct CurveCase {
    const char* name;
    float modeValue;  // sent as given: the node rounds and clamps it
    float ratio;
    double inputDbfs;
    double makeupDb;
    double expectedGainDb;
};

// Failure messages name the case.
inline void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.name; }

class CompressorCurve : public ::testing::TestWithParam<CurveCase> {};

// Threshold -18 on a level read 24 dB hot (27 dB for RMS); steady DC so every
// detector settles exactly.
TEST_P(CompressorCurve, SettlesOnTheStaticCurve)
{
    const CurveCase& c = GetParam();
    CompressorNode node;
    node.setParameter(0, -18.0f);
    node.setParameter(1, c.ratio);
    node.setParameter(4, static_cast<float>(c.makeupDb));
    node.setParameter(5, c.modeValue);
    node.prepare(specFor(1));
    const float level = dbfs(c.inputDbfs);
    std::vector<float> out(96000, level);
    AudioThreadScope scope;
    processMono(node, out);
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_NEAR(toDb(out.back() / level), c.expectedGainDb, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CompressorCurve,
    ::testing::Values(
        CurveCase{"PeakAboveThreshold", 0.0f, 4.0f, -30.0, 0.0, -9.0},
        CurveCase{"PeakBelowThreshold", 0.0f, 4.0f, -50.0, 0.0, 0.0},
        CurveCase{"PeakHighRatio", 0.0f, 8.0f, -20.0, 0.0, -19.25},
        CurveCase{"RatioUnderOneActsAsOne", 0.0f, 0.5f, -10.0, 0.0, 0.0},
        CurveCase{"MakeUpAddsAfterReduction", 0.0f, 4.0f, -30.0, 6.0, -3.0},
        CurveCase{"NegativeModeIsPeak", -3.0f, 4.0f, -30.0, 0.0, -9.0},
        CurveCase{"RmsAboveKnee", 1.0f, 4.0f, -30.0, 0.0, -11.25},
        CurveCase{"RmsInsideKnee", 1.0f, 4.0f, -45.0, 0.0, -1.125},
        CurveCase{"RmsBelowKnee", 1.0f, 4.0f, -60.0, 0.0, 0.0},
        CurveCase{"FastPeakKeepsFourToOneAtRatioTwo", 1.6f, 2.0f, -30.0, 0.0, -9.0},
        CurveCase{"FastPeakHighRatio", 7.0f, 8.0f, -30.0, 0.0, -10.5}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimingCase {
    const char* name;
    float modeValue;
    float attackMs;
    float releaseMs;
    bool attack;         // measure the rise after a step up, else the fall after a step down
    double expectedSamples;
};

// Failure messages name the case.
inline void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class CompressorTiming : public ::testing::TestWithParam<TimingCase> {};

// DC steps between -80 and -30 dBFS (ratio 4, threshold -18): the reduction moves
// between 0 and 9 dB, and the time to half of it follows from the detector's
// time constant.
TEST_P(CompressorTiming, ReachesHalfTheReductionInTheDetectorTime)
{
    const TimingCase& c = GetParam();
    CompressorNode node;
    node.setParameter(2, c.attackMs);
    node.setParameter(3, c.releaseMs);
    node.setParameter(5, c.modeValue);
    node.prepare(specFor(1));
    const float quiet = dbfs(-80.0);
    const float loud = dbfs(-30.0);
    std::vector<float> settle(96000, c.attack ? quiet : loud);
    processMono(node, settle);
    const float level = c.attack ? loud : quiet;
    std::vector<float> out(96000, level);
    AudioThreadScope scope;
    processMono(node, out);
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_NEAR(samplesToReach(out, level, 4.5, c.attack), c.expectedSamples, 1.5);
    EXPECT_TRUE(std::isfinite(out.back()));
}

// Peak detector (mode 0) in dB: the envelope runs from -56 to -6 (attack) or back
// (release); half the reduction is at -12, so tau × ln(50/6) and tau × ln(50/44).
// Fast peak (mode 2) smooths the reduction itself: tau × ln 2.
INSTANTIATE_TEST_SUITE_P(
    Detectors, CompressorTiming,
    ::testing::Values(
        TimingCase{"PeakDefaultAttack", 0.0f, 5.0f, 100.0f, true, 240.0 * std::log(50.0 / 6.0)},
        TimingCase{"PeakSlowAttack", 0.0f, 30.0f, 100.0f, true, 1440.0 * std::log(50.0 / 6.0)},
        TimingCase{"PeakNegativeAttackIsInstant", 0.0f, -5.0f, 100.0f, true, 1.0},
        TimingCase{"PeakDefaultRelease", 0.0f, 5.0f, 100.0f, false, 4800.0 * std::log(50.0 / 44.0)},
        TimingCase{"PeakSlowRelease", 0.0f, 5.0f, 800.0f, false, 38400.0 * std::log(50.0 / 44.0)},
        TimingCase{"PeakNegativeReleaseIsInstant", 0.0f, 5.0f, -10.0f, false, 1.0},
        TimingCase{"FastPeakAttack", 2.0f, 5.0f, 100.0f, true, 14.4 * std::log(2.0)},
        TimingCase{"FastPeakRelease", 2.0f, 5.0f, 100.0f, false, 2400.0 * std::log(2.0)}),
    [](const auto& info) { return std::string(info.param.name); });

// The RMS detector lets go slowly after long, heavy compression and quickly after
// a short burst (release 0.06 s up to 2.5 s).
TEST(CompressorNode, RmsReleaseGrowsWithHowLongItHasBeenCompressing)
{
    const auto halfReleaseAfter = [](int32_t loudFrames) {
        CompressorNode node;
        node.setParameter(5, 1.0f);
        node.prepare(specFor(1));
        std::vector<float> loud(static_cast<size_t>(loudFrames), dbfs(-20.0));
        processMono(node, loud);
        const double start = node.gainReductionDb();
        std::vector<float> out(480000, dbfs(-80.0));
        AudioThreadScope scope;
        processMono(node, out);
        EXPECT_EQ(scope.allocations(), 0);
        return samplesToReach(out, dbfs(-80.0), start / 2.0, false);
    };
    const int32_t afterBurst = halfReleaseAfter(2400);     // 50 ms
    const int32_t afterLong = halfReleaseAfter(480000);    // 10 s
    EXPECT_GT(afterBurst, 0);
    EXPECT_LT(afterBurst, 4800) << "0.1 s";
    EXPECT_GT(afterLong, 48000) << "1 s";
}

TEST(CompressorNode, KeysOnChannelZeroAndGivesEveryChannelTheSameGain)
{
    const auto run = [](float key, float other) {
        CompressorNode node;
        node.prepare(specFor(3));
        Channels in{std::vector<float>(48000, key), std::vector<float>(48000, 0.5f), std::vector<float>(48000, other)};
        AudioThreadScope scope;
        processInBlocks(node, in);
        EXPECT_EQ(scope.allocations(), 0);
        return in;
    };
    const Channels squeezed = run(dbfs(-30.0), 0.25f);
    EXPECT_NEAR(toDb(squeezed[2].back() / 0.25), -9.0, 0.05);
    EXPECT_NEAR(squeezed[1].back(), 2.0f * squeezed[2].back(), 1e-7);

    const Channels untouched = run(dbfs(-60.0), 1.0f);  // a loud third channel is not the key
    EXPECT_EQ(untouched[2].back(), 1.0f);
    EXPECT_EQ(untouched[1].back(), 0.5f);
}
