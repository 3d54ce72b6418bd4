// Delay estimation on renders of the engine's own delay node.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "analysis/effect_match_delay.h"
#include "analysis/effect_match_renderer.h"
#include "signal_kit.h"

using namespace quillo::analysis;
using namespace quillo::test;

namespace {

constexpr double kRate = 48000;

EffectMatchParams delay375()
{
    EffectMatchParams p;
    p.delayOn = true;
    p.delayTimeMs = 375;
    p.delayFeedbackPercent = 35;
    p.delayMixPercent = 30;
    return p;
}

// The take an unpaired reference is made of. Its own notes leave no cepstral peak
// strong enough to be taken for an echo (some seeds' low notes do: rahmonics above 60 ms).
const std::vector<float>& otherTake()
{
    static const std::vector<float> take = pluckPhrase(30, kRate, 2, PhraseStyle::kBusy);
    return take;
}

// That take through the delay, as an unpaired reference is.
const std::vector<float>& delayedReference()
{
    static const std::vector<float> reference = renderThroughEffects(otherTake(), kRate, delay375());
    return reference;
}

TEST(DelayEstimation, FindsARenderedDelayAndFitsItsMixAndFeedback)
{
    const EffectSpectra spectra = averageLogSpectrum(delayedReference(), kRate, 262144);
    const DelayDetection d = detectDelay(spectra, 60);
    ASSERT_TRUE(d.detected) << "strength " << d.strength;
    EXPECT_NEAR(d.lag, 18000, 1.0);
    EXPECT_GE(d.strength, 10);
    EXPECT_EQ(d.taps, 4);  // lagMax 96000 holds four echoes of 18000
    EXPECT_EQ(d.bands.size(), 3u);

    const DelayFit fit = fitDelay(d, kRate, 262144, 60);
    EXPECT_NEAR(fit.mixPercent, 30, 8);
    EXPECT_NEAR(fit.feedbackPercent, 35, 15);
    EXPECT_LT(fit.bestCost, 0.7 * fit.baselineCost);
    std::printf("375 ms delay: lag %.2f strength %.1f mix %.1f feedback %.1f high cut %.0f gain %.2f\n", d.lag,
                d.strength, fit.mixPercent, fit.feedbackPercent, fit.highCutHz, 1 - fit.bestCost / fit.baselineCost);

    // Half the reference at the shorter frame: lagMax 65536 holds three echoes.
    const std::vector<float> half(delayedReference().begin(), delayedReference().begin() + 15 * 48000);
    const DelayDetection shorter = detectDelay(averageLogSpectrum(half, kRate, 131072), 60);
    ASSERT_TRUE(shorter.detected);
    EXPECT_NEAR(shorter.lag, 18000, 1.0);
    EXPECT_EQ(shorter.taps, 3);
}

TEST(DelayEstimation, NothingIsFoundOnceTheDelayIsDividedOut)
{
    ASSERT_FALSE(detectDelay(averageLogSpectrum(otherTake(), kRate, 262144), 60).detected);
    const std::vector<float> removed = applyDelayModelSpectrum(delayedReference(), kRate, delay375());
    ASSERT_EQ(removed.size(), delayedReference().size());
    const DelayDetection d = detectDelay(averageLogSpectrum(removed, kRate, 262144), 60);
    EXPECT_FALSE(d.detected && std::fabs(d.lag - 18000) < 50) << "lag " << d.lag << " strength " << d.strength;
    EXPECT_LT(d.strength, 10) << "lag " << d.lag;

    EffectMatchParams off = delay375();
    off.delayOn = false;
    EXPECT_EQ(applyDelayModelSpectrum(delayedReference(), kRate, off), delayedReference());
}

// A log spectrum with ripples at the given lags (cepstral peaks) over a little noise.
EffectSpectra rippledSpectrum(int32_t length, std::initializer_list<std::pair<double, double>> ripples)
{
    EffectSpectra s;
    s.frameLength = length;
    s.sampleRate = kRate;
    s.frameCount = 1;
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int32_t k = 0; k <= length / 2; ++k) {
        double v = noise(random);
        for (auto [lag, amplitude] : ripples) v += amplitude * std::cos(2.0 * std::numbers::pi * k * lag / length);
        s.logSpectrum.push_back(v);
    }
    return s;
}

TEST(DelayEstimation, AStrongPeakAtAThirdOrAHalfIsTheEchoItself)
{
    struct Case { const char* name; double strong, other, otherAmplitude, expected; };
    for (Case c : {Case{"third", 30000, 10000, 0.4, 10000},   // g/3 qualifies: the shorter lag
                   Case{"half", 30000, 15000, 0.4, 15000},    // g/2 only
                   Case{"weak third", 30000, 10000, 0.02, 30000}}) {
        const DelayDetection d = detectDelay(rippledSpectrum(131072, {{c.strong, 1.0}, {c.other, c.otherAmplitude}}), 60);
        ASSERT_TRUE(d.detected) << c.name;
        EXPECT_NEAR(d.lag, c.expected, 0.5) << c.name;
    }
}

// A live reference carries rumble (handling, a wobbling offset) that the rig's
// output, after its preamp's low cut, does not: the ratio of the two is huge
// below 20 Hz. The echo above it is still found.
TEST(DelayEstimation, RumbleBelowTwentyHertzDoesNotHideTheEcho)
{
    EffectSpectra s = rippledSpectrum(262144, {{18000.0, 0.6}});
    const double binWidth = kRate / s.frameLength;
    for (int32_t k = 0; k * binWidth < 19.0; ++k) s.logSpectrum[static_cast<size_t>(k)] += 16.0;  // about 70 dB
    const DelayDetection d = detectDelay(s, 60);
    ASSERT_TRUE(d.detected) << "strength " << d.strength;
    EXPECT_NEAR(d.lag, 18000, 1.0);
    EXPECT_EQ(d.bands.size(), 3u);
}

TEST(DelayEstimation, EdgeCases)
{
    // lagMin + 10 = lagMax: nothing is searched, strength 0.
    EffectSpectra tiny = rippledSpectrum(256, {{40, 1.0}});
    tiny.sampleRate = 1000;  // lagMax = min(153, 2000, 128) = 128; 118 ms gives lagMin 118
    const DelayDetection none = detectDelay(tiny, 118);
    EXPECT_FALSE(none.detected);
    EXPECT_EQ(none.strength, 0.0);

    EffectSpectra empty = rippledSpectrum(1024, {{300, 1.0}});
    empty.frameCount = 0;
    EXPECT_FALSE(detectDelay(empty, 60).detected);

    // Echoes a quarter frame apart: the fourth multiple and later fall out of the frame.
    EXPECT_GT(echoOverlapFactor(0.75), 0.0);
    EXPECT_EQ(echoOverlapFactor(1.0), 0.0);
    EXPECT_EQ(echoOverlapFactor(1.25), 0.0);
    EXPECT_EQ(echoOverlapFactor(0.0), 1.0);

    // A band 55 dB or more below the spectrum's peak is dropped.
    EffectSpectra quietTop = rippledSpectrum(131072, {});
    const double perBin = kRate / 131072;
    for (size_t k = 0; k < quietTop.logSpectrum.size(); ++k)
        if (k * perBin > 1900) quietTop.logSpectrum[k] -= 56.0 * std::numbers::ln10 / 10.0;
    EXPECT_EQ(buildDelayBands(quietTop).size(), 2u);
}

}  // namespace
