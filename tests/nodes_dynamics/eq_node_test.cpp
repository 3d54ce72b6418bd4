/*
 * Checks the three-band EQ against the magnitude of three reference biquads computed in double: a
 * low shelf at 120 Hz, a peak at 800 Hz and a high shelf at 3200 Hz. settledResponse sets the
 * gains, runs silence so the gain glides finish, then records an impulse response, which
 * signal_probe's magnitudeDb turns into a level at a given frequency. Further tests cover gain
 * clamping, flat-setting transparency, the block-wise glide, which channels are filtered and
 * stability when a band lies above Nyquist.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <complex>
#include <random>
#include <string>

#include "allocation_guard.h"
#include "dsp/nodes/eq_node.h"
#include "signal_probe.h"

using quillo::dsp::nodes::EqNode;
using namespace quillo::test;

namespace {
// |H| in dB of one cookbook section, evaluated on the unit circle in double.
struct Section {
    // Coefficients of H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2), left
    // unnormalised because a0 cancels in the magnitude.
    double b0, b1, b2, a0, a1, a2;
    double magnitudeDb(double hz) const
    {
        // z1 is e^(-jw), that is z^-1 on the unit circle, so z2 is z^-2.
        const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / kRate);
        const std::complex<double> z2 = z1 * z1;
        return toDb(std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2)));
    }
};

Section shelf(bool high, double hz, double db)
{
    // Shelves and peaks take A as the square root of the linear gain, hence /40 rather than /20.
    const double A = std::pow(10.0, db / 40.0);
    const double w = 2.0 * M_PI * hz / kRate;
    const double cw = std::cos(w);
    // This equals 2·sqrt(A)·alpha with alpha = sin(w)/2·sqrt(2), the shelf slope 1 case.
    const double t = 2.0 * std::sqrt(A) * std::sin(w) / 2.0 * std::sqrt(2.0);
    if (!high)
        return {A * ((A + 1) - (A - 1) * cw + t), 2 * A * ((A - 1) - (A + 1) * cw), A * ((A + 1) - (A - 1) * cw - t),
                (A + 1) + (A - 1) * cw + t,       -2 * ((A - 1) + (A + 1) * cw),   (A + 1) + (A - 1) * cw - t};
    return {A * ((A + 1) + (A - 1) * cw + t), -2 * A * ((A - 1) + (A + 1) * cw), A * ((A + 1) + (A - 1) * cw - t),
            (A + 1) - (A - 1) * cw + t,       2 * ((A - 1) - (A + 1) * cw),     (A + 1) - (A - 1) * cw - t};
}

Section peak(double hz, double db)
{
    const double A = std::pow(10.0, db / 40.0);
    const double w = 2.0 * M_PI * hz / kRate;
    // alpha = sin(w)/(2Q) with Q = 0.9.
    const double alpha = std::sin(w) / 1.8;
    return {1 + alpha * A, -2 * std::cos(w), 1 - alpha * A, 1 + alpha / A, -2 * std::cos(w), 1 - alpha / A};
}

// Cascaded sections multiply their magnitudes, so their dB values add.
double analyticDb(double low, double mid, double high, double hz)
{
    return shelf(false, 120.0, low).magnitudeDb(hz) + peak(800.0, mid).magnitudeDb(hz) +
           shelf(true, 3200.0, high).magnitudeDb(hz);
}

// Sends the gains, lets the 15 ms glides finish, then records the impulse
// response of channel `channel` of a `channels`-wide view.
std::vector<float> settledResponse(EqNode& node, float low, float mid, float high, int32_t channels = 2,
                                   int32_t channel = 0)
{
    node.setParameter(0, low);
    node.setParameter(1, mid);
    node.setParameter(2, high);
    // At 48 kHz, 1024 samples is more than the 720 samples of a 15 ms glide, so the design is
    // final before the probe.
    Channels settle(static_cast<size_t>(channels), std::vector<float>(1024, 0.0f));
    // Every channel gets the same impulse, so channels that share one design return identical
    // responses.
    Channels probe(static_cast<size_t>(channels), impulse(16384));
    {
        AudioThreadScope scope;
        processInBlocks(node, settle);
        processInBlocks(node, probe);
        EXPECT_EQ(scope.allocations(), 0);
    }
    return probe[static_cast<size_t>(channel)];
}
}  // namespace

struct EqCase {
    const char* name;
    float low, mid, high;
};

// Failure messages name the case.
inline void PrintTo(const EqCase& c, std::ostream* os) { *os << c.name; }

class EqMagnitude : public ::testing::TestWithParam<EqCase> {};

TEST_P(EqMagnitude, MatchesTheAnalyticResponseOfTheThreeBands)
{
    const EqCase& c = GetParam();
    EqNode node;
    node.prepare(specFor(2));
    const std::vector<float> ir = settledResponse(node, c.low, c.mid, c.high);
    // The list includes each band's design frequency as well as points between and outside the
    // bands.
    for (double hz : {30.0, 120.0, 400.0, 800.0, 1600.0, 3200.0, 15000.0})
        EXPECT_NEAR(magnitudeDb(ir, hz), analyticDb(c.low, c.mid, c.high, hz), 0.05) << hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Gains, EqMagnitude,
                         ::testing::Values(EqCase{"Flat", 0, 0, 0}, EqCase{"LowBoost", 12, 0, 0},
                                           EqCase{"MidCut", 0, -12, 0}, EqCase{"HighBoost", 0, 0, 6},
                                           EqCase{"AllThree", -6, 9, -9}, EqCase{"TopOfTheRange", 24, 0, -24}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EqNode, GainsBeyondTwentyFourDecibelsActAsTheLimit)
{
    EqNode beyond, limit;
    beyond.prepare(specFor(2));
    limit.prepare(specFor(2));
    // EXPECT_EQ compares every sample exactly, so out-of-range requests must be clamped before any
    // design is made; -1e38 and 771 have to land exactly on -24 and +24.
    EXPECT_EQ(settledResponse(beyond, 40, -1e38f, 771), settledResponse(limit, 24, -24, 24));
}

TEST(EqNode, FlatSettingPassesTheSignalUnchanged)
{
    EqNode node;
    node.prepare(specFor(2));
    // A fixed seed makes the noise, and therefore the measured error, repeatable.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Channels in(2, std::vector<float>(4800));
    for (auto& ch : in)
        for (float& v : ch) v = noise(rng);
    Channels out = in;
    AudioThreadScope scope;
    processInBlocks(node, out);
    EXPECT_EQ(scope.allocations(), 0);
    // Only the round-off of single-precision sections remains.
    for (size_t ch = 0; ch < 2; ++ch) {
        double error = 0.0;
        double signal = 0.0;
        for (size_t i = 0; i < in[ch].size(); ++i) {
            // The per-sample bound applies first, then the total error energy over 4800 samples
            // must lie at least 80 dB below the signal energy.
            ASSERT_NEAR(out[ch][i], in[ch][i], 1e-4f);
            error += std::pow(static_cast<double>(out[ch][i]) - in[ch][i], 2.0);
            signal += std::pow(static_cast<double>(in[ch][i]), 2.0);
        }
        EXPECT_LT(10.0 * std::log10(error / signal), -80.0);  // about -88 dB with sections at 120 Hz
    }
}

// The glide lasts 15 ms (720 samples); the sections are redesigned once per block
// with the gain reached at the block's end.
TEST(EqNode, MidBoostGlidesInOverFifteenMillisecondsBlockByBlock)
{
    // With a 128-sample block, one block moves the 12 dB glide 128/720 of the way.
    const auto responseAt800 = [](int32_t blocks, bool freeze) {
        EqNode node;
        node.prepare(specFor(1, 128));
        node.setParameter(1, 12.0f);
        Channels silence(1, std::vector<float>(static_cast<size_t>(blocks) * 128, 0.0f));
        Channels probe(1, impulse(16384));
        AudioThreadScope scope;
        processInBlocks(node, silence);
        // Holding the glide where it stands lets the design of that moment be measured.
        if (freeze) node.setParameter(1, 12.0f * 128.0f / 720.0f);
        processInBlocks(node, probe);
        EXPECT_EQ(scope.allocations(), 0);
        return magnitudeDb(probe[0], 800.0);
    };
    EXPECT_NEAR(responseAt800(1, true), 12.0 * 128.0 / 720.0, 0.05);
    // Six blocks are 768 samples, past 720, so the design already uses the full 12 dB.
    EXPECT_NEAR(responseAt800(6, false), 12.0, 0.05);  // 720 samples plus one block
}

TEST(EqNode, LeavesChannelsBeyondTheSecondUntouched)
{
    EqNode node;
    node.prepare(specFor(4));
    // Two separate nodes are used so that the left and right responses each start from a freshly
    // prepared node.
    const std::vector<float> left = settledResponse(node, 12.0f, -6.0f, 3.0f, 4, 0);
    EqNode twin;
    twin.prepare(specFor(4));
    const std::vector<float> right = settledResponse(twin, 12.0f, -6.0f, 3.0f, 4, 1);
    // twin is used a second time; channel 2 must come back as the bare impulse, bit for bit.
    const std::vector<float> third = settledResponse(twin, 12.0f, -6.0f, 3.0f, 4, 2);
    EXPECT_EQ(left, right);
    EXPECT_EQ(third, impulse(16384));
}

// At a 6 kHz rate the 3200 Hz shelf lies above Nyquist; its design frequency is
// held below it, so the sections stay stable.
TEST(EqNode, StaysStableWhenABandLiesAboveNyquist)
{
    EqNode node;
    // At 6000 Hz Nyquist is 3000 Hz, below the 3200 Hz shelf frequency.
    node.prepare(specFor(2, 128, 6000.0));
    node.setParameter(2, 12.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Channels block(2, std::vector<float>(60000));
    for (auto& ch : block)
        for (float& v : ch) v = noise(rng);
    AudioThreadScope scope;
    processInBlocks(node, block);
    EXPECT_EQ(scope.allocations(), 0);
    for (const auto& ch : block)
        for (float v : ch) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 20.0f) << v;
}
