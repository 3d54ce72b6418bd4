// The parameter block, the transforms and the spectral front end of effect matching.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <complex>
#include <numbers>
#include <random>
#include <thread>

#include "analysis/effect_match_fft.h"
#include "analysis/effect_match_params.h"
#include "analysis/effect_match_spectra.h"
#include "dsp/biquad.h"
#include "signal_kit.h"

using namespace quillo::analysis;
using namespace quillo::test;

namespace {

TEST(EffectMatchParams, ArrayRoundTripWithFlagsAboveHalf)
{
    // fromArray(nullptr) gives the defaults, so this pins all 21 default slots.
    const auto defaults = EffectMatchParams::fromArray(nullptr).toArray();
    const std::array<double, 21> expectedDefaults = {0, 350, 35, 30, 0, 12000, 60, 0, 0.8, 40, 35, 70, 0,
                                                     0, 1800, 15, 30, 0, 40, 8000, 150};
    EXPECT_EQ(defaults, expectedDefaults);

    struct Case { double flag; double written; };
    // A flag reads as on only above 0.5: 0.5 and -3 come back as 0, 0.51 and 7 come back as 1.
    for (Case c : {Case{0.5, 0.0}, Case{0.51, 1.0}, Case{-3, 0.0}, Case{7, 1.0}}) {
        std::array<double, 21> in;
        // Non-flag slots hold 100 + i and must pass through unchanged.
        for (int i = 0; i < 21; ++i) in[static_cast<size_t>(i)] = 100 + i;
        in[0] = in[7] = in[13] = c.flag;
        const auto out = EffectMatchParams::fromArray(in.data()).toArray();
        for (int i = 0; i < 21; ++i) {
            const bool isFlag = i == 0 || i == 7 || i == 13;
            EXPECT_EQ(out[static_cast<size_t>(i)], isFlag ? c.written : 100 + i) << "flag " << c.flag << " index " << i;
        }
    }
}

TEST(EffectMatchResult, MetricsCarryTheirTypes)
{
    EffectMatchResult r;
    // Each slot gets i + 0.75. Slot 5 keeps 5.75, slot 6 drops 6.75 to 6, slot 12 turns 12.75 into
    // 1 and slot 13 drops 13.75 to 13.
    for (int i = 0; i < 14; ++i) r.setMetric(i, i + 0.75);
    const auto m = r.metricArray();
    EXPECT_EQ(m[5], 5.75);
    EXPECT_EQ(m[6], 6.0);   // an integer note-value code
    EXPECT_EQ(m[12], 1.0);  // a flag
    EXPECT_EQ(m[13], 13.0); // whole milliseconds
}

// A direct O(n²) transform of bins 0 to n/2 in double precision, used as the reference for
// realForward.
std::vector<std::complex<double>> naiveDft(const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
        for (size_t i = 0; i < n; ++i) out[k] += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * k * i / n);
    return out;
}

TEST(EffectMatchFft, MatchesTheDefinitionAndComesBack)
{
    for (int32_t n : {2, 8, 1024}) {
        // The 1e-9 s pad makes duration times rate yield exactly n samples; the assert below
        // checks that.
        const std::vector<float> x = pinkNoise(n / 48000.0 + 1e-9, 48000, 3);
        ASSERT_EQ(x.size(), static_cast<size_t>(n));
        std::vector<std::complex<double>> bins(static_cast<size_t>(n / 2 + 1));
        realForward(x.data(), n, bins.data());
        const auto expected = naiveDft(x);
        double scale = 0;
        for (const auto& v : expected) scale = std::max(scale, std::abs(v));
        // The tolerance scales with the largest bin, so n = 1024 is held to the same relative
        // error as n = 2 or n = 8.
        for (size_t k = 0; k < bins.size(); ++k) EXPECT_NEAR(std::abs(bins[k] - expected[k]), 0.0, 1e-5 * scale) << n << " " << k;
        std::vector<double> back(static_cast<size_t>(n));
        // The round trip must return x itself, so realInverse includes the 1/n scale.
        realInverse(bins.data(), n, back.data());
        for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], x[i], 1e-5);
    }
}

TEST(EffectMatchFft, EachThreadKeepsTheTablesOfItsLastEightLengths)
{
    // A fresh thread starts with an empty cache, so only the lengths used here appear.
    std::thread([] {
        std::vector<float> x(1 << 12, 0.5f);
        std::vector<std::complex<double>> bins(x.size() / 2 + 1);
        for (int32_t n = 4; n <= (1 << 12); n *= 2) realForward(x.data(), n, bins.data());  // 11 lengths
        realForward(x.data(), 1 << 9, bins.data());  // a hit does not make a length younger
        // Lengths 4, 8 and 16, the oldest, were evicted. 512 was a hit and stays in its insertion
        // place.
        EXPECT_EQ(cachedTransformLengths(), (std::vector<int32_t>{32, 64, 128, 256, 512, 1024, 2048, 4096}));
    }).join();
}

TEST(EffectMatchFrontEnd, EdgeCases)
{
    // The loudest window: a take no longer than the window starts at 0; ties go to the earliest.
    const std::vector<float> twenty(20 * 100, 0.1f);
    // 20 s at 100 Hz is 2000 samples, shorter than a 25 s window, so the start is 0 and the
    // excerpt is the whole take.
    EXPECT_EQ(findLoudestWindow(twenty, 100, 25), 0u);
    EXPECT_EQ(loudestExcerpt(twenty, 100, 25).size(), twenty.size());
    std::vector<float> loudLater(4000, 0.25f);  // squares exact: every window's sum is exact
    for (size_t i = 2600; i < 3000; ++i) loudLater[i] = 0.5f;
    // Windows are 500 samples. The windows starting at 2500 and 2550 both hold all 400 loud
    // samples, so the tie goes to 2500.
    EXPECT_EQ(findLoudestWindow(loudLater, 100, 5), 2500u);  // hop of 50 samples at 100 Hz; [2500, 3000) covers the loud part first
    EXPECT_EQ(findLoudestWindow(std::vector<float>(400, 0.2f), 1, 100), 0u);  // a rate of 1 Hz hops by 1 sample
    // One second at 100 Hz is 100 samples, but only 10 remain after 3990, and none remain at 4000.
    EXPECT_EQ(excerptAt(loudLater, 3990, 100, 1).size(), 10u);
    EXPECT_TRUE(excerptAt(loudLater, 4000, 100, 1).empty());

    // Active frames: a frame exactly at the threshold stays; silent frames never do.
    std::vector<float> frames(64, 0.0f);
    // Frames are 16 samples with a hop of 16. Frame 16 holds 10 and 30, so its energy is 100 + 900
    // = 1000, and 10·log10(1000 / 1e6) = −30 dB.
    frames[0] = 1000.0f;                  // energy 1e6
    frames[16] = 10.0f;                   // energy 1000: exactly −30 dB below
    frames[20] = 30.0f;
    frames[32] = 30.0f;                   // energy 900: below
    EXPECT_EQ(selectActiveFrames(frames, 16, 16, -30.0), (std::vector<size_t>{0, 16}));
    EXPECT_TRUE(selectActiveFrames(std::vector<float>(64, 0.0f), 16, 16, -30.0).empty());

    // The weight is 1 at lag 0, 1/6 at half the span and 0 at the span, and it is continuous at
    // both ends.
    EXPECT_EQ(hannLagWeight(0, 1024), 1.0);
    EXPECT_NEAR(hannLagWeight(512, 1024), 1.0 / 6.0, 1e-12);
    EXPECT_EQ(hannLagWeight(1024, 1024), 0.0);
    EXPECT_NEAR(hannLagWeight(1e-9, 1024), 1.0, 1e-9);
    EXPECT_NEAR(hannLagWeight(1024 - 1e-6, 1024), 0.0, 1e-9);

    // The window is periodic: w[0] is 0, the peak sits at n/2 = 4, and w[7] mirrors w[1].
    const auto w = hannWindow(8);
    EXPECT_EQ(w[0], 0.0);
    EXPECT_NEAR(w[4], 1.0, 1e-15);
    EXPECT_NEAR(w[7], w[1], 1e-15);

    // 1000 samples are fewer than one 2048-sample frame, so no frame is averaged and all 2048 / 2
    // + 1 = 1025 bins stay 0.
    const auto empty = averageLogSpectrum(std::vector<float>(1000, 0.3f), 48000, 2048);
    EXPECT_EQ(empty.frameCount, 0);
    EXPECT_EQ(empty.logSpectrum, std::vector<double>(1025, 0.0));
}

// Gain and phase of a section measured on a steady sine after it settled.
std::complex<double> measuredResponse(quillo::dsp::Biquad section, double frequency, double rate)
{
    std::complex<double> in = 0, out = 0;
    for (int i = 0; i < 96000; ++i) {
        const double x = std::sin(2.0 * std::numbers::pi * frequency * i / rate);
        const double y = section.process(static_cast<float>(x));
        if (i >= 48000) {
            const auto e = std::polar(1.0, -2.0 * std::numbers::pi * frequency * i / rate);
            in += x * e;
            out += y * e;
        }
    }
    return out / in;
}

// The analytic response must match the engine's Biquad designed with the same cutoff and Q, in
// both pass band and stop band.
TEST(EffectMatchFrontEnd, BiquadResponseIsTheDelayFeedbackFilter)
{
    using quillo::dsp::BiquadDesign;
    struct Case { BiquadKind kind; int type; double cutoff, frequency; };
    for (Case c : {Case{BiquadKind::kLowPass, BiquadDesign::kLowPass, 3000, 1000},
                   Case{BiquadKind::kLowPass, BiquadDesign::kLowPass, 3000, 6000},
                   Case{BiquadKind::kHighPass, BiquadDesign::kHighPass, 200, 90},
                   Case{BiquadKind::kHighPass, BiquadDesign::kHighPass, 200, 1500}}) {
        quillo::dsp::Biquad section;
        section.sampleRate = 48000;
        BiquadDesign::make(section, c.type, c.cutoff, 0.707, 0.0);
        const auto expected = measuredResponse(section, c.frequency, 48000);
        const auto got = biquadResponse(c.kind, c.cutoff, 0.707, 48000, c.frequency);
        // The 1e-5 absolute term keeps the check meaningful in the stop band, where the expected
        // gain is small.
        EXPECT_NEAR(std::abs(got - expected), 0.0, 2e-3 * std::abs(expected) + 1e-5) << c.cutoff << " " << c.frequency;
    }
}

TEST(EffectMatchFrontEnd, TransferSpectrumRecoversAKnownFilter)
{
    const double rate = 48000;
    const std::vector<float> played = pinkNoise(20, rate, 11);
    // A short FIR with a clear shape: a peak near 2 kHz and a dip near 6 kHz.
    std::vector<float> fir(48, 0.0f);
    fir[0] = 1.0f; fir[12] = 0.45f; fir[24] = -0.3f; fir[47] = 0.2f;
    // The convolution tail is trimmed so reference and played have the same length.
    std::vector<float> reference = convolve(played, fir);
    reference.resize(played.size());
    const int32_t length = 16384;
    const EffectSpectra s = transferSpectrum(reference, played, played.size(), rate, length);
    ASSERT_GT(s.frameCount, 50);
    ASSERT_EQ(s.transfer.size(), static_cast<size_t>(length / 2 + 1));
    double worst = 0;
    for (int32_t k = 0; k <= length / 2; ++k) {
        // Each bin is 48000 / 16384 ≈ 2.93 Hz wide.
        const double f = k * rate / length;
        if (f < 100 || f > 10000) continue;
        std::complex<double> h = 0;
        for (size_t j = 0; j < fir.size(); ++j) h += static_cast<double>(fir[j]) * std::polar(1.0, -2.0 * std::numbers::pi * f * j / rate);
        const double errorDb = 20.0 * std::log10(std::abs(s.transfer[static_cast<size_t>(k)]) / std::abs(h));
        worst = std::max(worst, std::fabs(errorDb));
        // logSpectrum holds the natural log of |H|² for each bin.
        EXPECT_NEAR(s.logSpectrum[static_cast<size_t>(k)], std::log(std::norm(s.transfer[static_cast<size_t>(k)])), 1e-3);
    }
    EXPECT_LT(worst, 0.2);
    std::printf("transfer of a known filter: worst error %.3f dB over 100 Hz – 10 kHz\n", worst);
}

}  // namespace

namespace {

// Each case runs in a fresh process: the switch is read once per process.
TEST(EffectMatchDebugLines, SwitchIsReadOnceAtTheFirstLine)
{
    // In threadsafe style each EXPECT_EXIT child re-executes the test binary, so every child reads
    // the switch afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first print latches the switch as off, so setting the variable afterwards prints
    // nothing.
    EXPECT_EXIT(
        {
            unsetenv("QUILLO_EM_DEBUG");
            emDebugPrint("[em] early\n");
            setenv("QUILLO_EM_DEBUG", "1", 1);
            emDebugPrint("[em] late\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("[em]")));
    // Set before the first print, an empty value already turns printing on.
    EXPECT_EXIT(
        {
            setenv("QUILLO_EM_DEBUG", "", 1);  // any value, even empty
            emDebugPrint("[em] L=%d\n", 131072);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::HasSubstr("[em] L=131072"));
}

}  // namespace
