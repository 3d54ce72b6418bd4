/*
 * Checks LinearRamp's stepping toward a target and BiquadDesign's filter shapes. Each Biquad is
 * measured by feeding it a sine and reading the steady-state peak.
 */
#include <gtest/gtest.h>

#include "biquad.h"
#include "linear_ramp.h"

#include <cmath>
#include <vector>

using quillo::dsp::Biquad;
using quillo::dsp::BiquadDesign;
using quillo::dsp::LinearRamp;

// From 0, a length of 4 steps by 0.25: 0.25, 0.5, 0.75, then exactly 1.0, where it stays and
// reports at rest.
TEST(LinearRamp, ReachesTheTargetInLengthStepsThenSnapsExactly)
{
    LinearRamp ramp;
    ramp.length = 4;
    ramp.retarget(1.0f);
    std::vector<float> seen;
    for (int i = 0; i < 6; ++i) seen.push_back(ramp.advance());
    EXPECT_FLOAT_EQ(seen[0], 0.25f);
    EXPECT_FLOAT_EQ(seen[3], 1.0f);
    EXPECT_EQ(seen[4], 1.0f);
    EXPECT_TRUE(ramp.atRest());
}

// Retargeting to the value already under way keeps the count: 10 steps minus 2 advances leaves 8.
TEST(LinearRamp, RepeatedTargetDoesNotRestartARampUnderWay)
{
    LinearRamp ramp;
    ramp.length = 10;
    ramp.retarget(1.0f);
    ramp.advance();
    ramp.advance();
    ramp.retarget(1.0f);
    EXPECT_EQ(ramp.remaining, 8);
}

namespace {
// Steady-state gain of a section at `hz`, measured with a sine.
double measuredGainDb(Biquad section, double hz)
{
    const double rate = section.sampleRate;
    double peak = 0.0;
    for (int i = 0; i < 48000; ++i) {
        const float y = section.process(static_cast<float>(std::sin(2 * M_PI * hz * i / rate)));
        if (i > 24000) peak = std::max(peak, std::fabs(static_cast<double>(y)));
    }
    return 20.0 * std::log10(peak);
}
}  // namespace

TEST(BiquadDesign, ResponsesMatchTheirDesign)
{
    struct Case { int type; double f, q, gain, probeHz, expectDb, tolDb; };
    const Case cases[] = {
        {BiquadDesign::kLowPass, 1000, 0.707, 0, 100, 0.0, 0.1},
        {BiquadDesign::kLowPass, 1000, 0.707, 0, 1000, -3.0, 0.2},
        {BiquadDesign::kLowPass, 1000, 0.707, 0, 8000, -38.4, 0.3},  // bilinear: steeper than 12 dB/oct near Nyquist
        {BiquadDesign::kHighPass, 1000, 0.707, 0, 100, -40.0, 1.0},
        {BiquadDesign::kPeaking, 1000, 1.0, 6, 1000, 6.0, 0.1},
        {BiquadDesign::kLowShelf, 200, 0.707, -9, 30, -9.0, 0.3},
        {BiquadDesign::kHighShelf, 3000, 0.707, 6, 15000, 6.0, 0.5},
    };
    for (const Case& c : cases) {
        Biquad s;
        BiquadDesign::make(s, c.type, c.f, c.q, c.gain);
        EXPECT_NEAR(measuredGainDb(s, c.probeHz), c.expectDb, c.tolDb) << "type " << c.type << " at " << c.probeHz;
    }
}

// At a 32 kHz rate, a 20 kHz cutoff lies above Nyquist; the impulse response after 10000 samples
// must be finite and below 1e-3.
TEST(BiquadDesign, CutoffAboveNyquistStaysStable)
{
    Biquad s;
    s.sampleRate = 32000.0f;
    BiquadDesign::make(s, BiquadDesign::kLowPass, 20000.0, 0.707, 0.0);
    float y = 0.0f;
    for (int i = 0; i < 10000; ++i) y = s.process(i == 0 ? 1.0f : 0.0f);
    EXPECT_TRUE(std::isfinite(y));
    EXPECT_LT(std::fabs(y), 1e-3f);
}
