/*
 * Tests the Klon overdrive node: its static diode solver against a slow bisection reference, its
 * drive-to-gain law, and its block processing. Processing must scale by level, keep both channels
 * alike, match for any block split, allocate nothing and stop at the prepared block size and two
 * channels. runKlon builds a fresh node per call, so separate runs compare directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "allocation_guard.h"
#include "drive_probe.h"
#include "dsp/nodes/klon_overdrive_node.h"

using quillo::dsp::AudioBufferView;
using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::KlonOverdriveNode;
using namespace quillo::test;

namespace {

// Slow and exact: bisection in long double on the monotonic diode equation.
double exactDiodeVoltage(double u)
{
    // The ±2 bracket holds every root tested; 200 halvings shrink its width of 4 far below long
    // double resolution.
    long double lo = -2.0L, hi = 2.0L;
    for (int i = 0; i < 200; ++i) {
        const long double mid = 0.5L * (lo + hi);
        // f rises monotonically with the voltage, so its sign tells which half holds the root.
        const long double f = mid + 5.04e-6L * std::sinh(mid / 0.02585L) - u;
        (f < 0 ? lo : hi) = mid;
    }
    return static_cast<double>(0.5L * (lo + hi));
}

TEST(KlonDiodeSolver, MatchesAnExactSolveFromAnyStartingGuess)
{
    // Inputs span five decades; each is solved from guesses on both sides of the root and far
    // outside it, and the negated input checks odd symmetry.
    for (double u : {0.0, 0.001, 0.01, 0.1, 0.3, 0.5, 1.0, 2.5, 10.0, 40.0, 120.0, 400.0}) {
        const double expected = exactDiodeVoltage(u);
        for (float guess : {0.0f, -0.45f, 0.45f, 3.0f, -3.0f}) {
            EXPECT_NEAR(KlonOverdriveNode::solveDiode(static_cast<float>(u), guess), expected, 1e-5)
                << "u=" << u << " guess=" << guess;
            EXPECT_NEAR(KlonOverdriveNode::solveDiode(static_cast<float>(-u), guess), -expected, 1e-5)
                << "u=" << -u << " guess=" << guess;
        }
    }
}

TEST(KlonDiodeSolver, HitsTheReferencePointsOfTheCurve)
{
    const struct { float u; float v; } points[] = {
        {0.01f, 0.0100f}, {0.5f, 0.2926f}, {1.0f, 0.3232f}, {40.0f, 0.4283f}, {120.0f, 0.4569f}};
    for (const auto& p : points) EXPECT_NEAR(KlonOverdriveNode::solveDiode(p.u, 0.0f), p.v, 1e-4) << p.u;
}

TEST(KlonGain, FollowsTheDriveLaw)
{
    // Gain holds at 0.5714286 up to drive 1 and at 120 from 15, and interpolates geometrically
    // between knots: drive 5.5, halfway from 1 to 10, gives 0.5714286 × √70, the geometric mean of
    // 0.5714286 and 40.
    const struct { float drive; float gain; } cases[] = {
        {0.2f, 0.5714286f}, {1.0f, 0.5714286f}, {5.5f, 0.5714286f * std::sqrt(70.0f)}, {10.0f, 40.0f},
        {12.5f, 40.0f * std::sqrt(3.0f)}, {15.0f, 120.0f}, {20.0f, 120.0f}};
    for (const auto& c : cases) EXPECT_NEAR(KlonOverdriveNode::gainFor(c.drive), c.gain, c.gain * 1e-5f) << c.drive;
}

std::vector<float> runKlon(float level, std::vector<float> signal, int32_t block = 128)
{
    KlonOverdriveNode node;
    node.setLevel(level);
    node.prepare(ProcessSpec{kDriveRate, 128, 2});
    std::vector<float> right = signal;
    AudioThreadScope scope;
    runStereo(signal, right, block, [&](AudioBufferView& v) { node.process(v); });
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_EQ(signal, right);  // both channels alike
    return signal;
}

TEST(KlonOverdriveNode, LevelScalesAndInvertsAndSilenceStaysSilent)
{
    const std::vector<float> tone = sineWave(220.0, 9600, 0.3);
    const std::vector<float> unit = runKlon(1.0f, tone);
    const std::vector<float> inverted = runKlon(-0.5f, tone);
    // Level −0.5 must give exactly −0.5 times the unity output, so level acts after the nonlinear
    // stage.
    for (size_t i = 0; i < unit.size(); ++i) ASSERT_NEAR(inverted[i], -0.5f * unit[i], 1e-6f) << i;
    // Clipped: a 0.3 sine at drive 3 comes out near the diode ceiling, far below 0.3 × gain.
    EXPECT_GT(rmsOf(unit, 4800), 0.3);
    EXPECT_LT(*std::max_element(unit.begin(), unit.end()), 0.5f / 0.4f);

    for (float v : runKlon(0.0f, tone)) ASSERT_EQ(v, 0.0f);
    std::vector<float> silence = tone;
    std::fill(silence.begin() + 4800, silence.end(), 0.0f);
    const std::vector<float> out = runKlon(1.0f, silence);
    EXPECT_LT(std::fabs(out.back()), 1e-6f);
}

TEST(KlonOverdriveNode, UnevenBlocksGiveTheSameOutput)
{
    const std::vector<float> tone = sineWave(330.0, 4000, 0.2);
    // 37 divides neither 4000 nor 128, so any state lost between blocks would show as a
    // difference.
    EXPECT_EQ(runKlon(1.0f, tone, 128), runKlon(1.0f, tone, 37));
}

TEST(KlonOverdriveNode, LeavesFramesPastThePreparedBlockUntouched)
{
    KlonOverdriveNode node;
    node.prepare(ProcessSpec{kDriveRate, 256, 2});
    std::vector<float> left = sineWave(1000.0, 300, 0.5), right = left, third = left;
    const std::vector<float> input = left;
    float* channels[3] = {left.data(), right.data(), third.data()};
    AudioBufferView view{channels, 3, 300};
    {
        AudioThreadScope scope;
        node.process(view);
        EXPECT_EQ(scope.allocations(), 0);
    }
    for (size_t i = 256; i < 300; ++i) ASSERT_EQ(left[i], input[i]) << i;
    // Frame 100 lies inside the prepared block and must change, so the untouched tail is not a
    // node doing nothing.
    EXPECT_NE(left[100], input[100]);
    EXPECT_EQ(third, input);  // only the first two channels are driven
}

}  // namespace
