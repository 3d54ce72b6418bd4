// The whole chorus estimation on renders of the engine's own chorus (heavy: release only).
#include <gtest/gtest.h>

#include "analysis/effect_match_chorus.h"
#include "analysis/effect_match_renderer.h"
#include "signal_kit.h"

using namespace quillo::analysis;
using namespace quillo::test;

namespace {

constexpr double kRate = 48000;

struct Outcome {
    bool found = false;
    EffectMatchParams working;
    EffectMatchResult result;
};

enum class Material { kPlucks, kDarkNoise };

// An unpaired estimate: the reference is another take (seed 2) through `effect`.
Outcome estimateUnpaired(const EffectMatchParams& effect, Material material = Material::kPlucks)
{
    const bool plucks = material == Material::kPlucks;
    const std::vector<float> played = plucks ? pluckPhrase(30, kRate, 1, PhraseStyle::kBusy) : darkNoise(30, kRate, 1);
    const std::vector<float> other = plucks ? pluckPhrase(30, kRate, 2, PhraseStyle::kBusy) : darkNoise(30, kRate, 2);
    const std::vector<float> reference = renderThroughEffects(other, kRate, effect);
    Outcome out;
    out.working.chorusStereoWidthPercent = effect.chorusStereoWidthPercent;  // the rig's own width
    ChorusContext context{out.working, played, kRate, false, reference, kRate, AnalysisClock::now(), out.result};
    out.found = estimateChorus(context);
    return out;
}

EffectMatchParams chorus(double rate, double depth, double mix)
{
    EffectMatchParams p;
    p.chorusStereoWidthPercent = 0;
    p.chorusOn = true;
    p.chorusRateHz = rate;
    p.chorusDepthPercent = depth;
    p.chorusMixPercent = mix;
    return p;
}

// Unpaired, on another take of unpitched noise with a mono chorus (width 0): one
// swinging copy, which the track draws as a ridge only about ±0.2 ms wide. Guitar takes
// and wide choruses are in the guitar take tests.
TEST(ChorusEstimation, FindsARenderedChorusInAnotherTake)
{
    const Outcome o = estimateUnpaired(chorus(0.8, 40, 35), Material::kDarkNoise);
    ASSERT_TRUE(o.found);
    EXPECT_TRUE(o.working.chorusOn);
    EXPECT_NEAR(o.working.chorusRateHz, 0.8, 0.08);
    EXPECT_GE(o.working.chorusDepthPercent, 28);
    EXPECT_LE(o.working.chorusDepthPercent, 55);
    EXPECT_GE(o.working.chorusMixPercent, 15);
    EXPECT_LE(o.working.chorusMixPercent, 50);
    EXPECT_NEAR(o.result.metric(9), 15, 1.5);
    EXPECT_GT(o.result.metric(1), 0);
    std::printf("chorus found: rate %.3f Hz depth %.1f %% mix %.1f %% centre %.2f ms confidence %.2f\n",
                o.working.chorusRateHz, o.working.chorusDepthPercent, o.working.chorusMixPercent, o.result.metric(9),
                o.result.metric(1));

    // Same inputs, same answer: the only random source is seeded afresh.
    const Outcome again = estimateUnpaired(chorus(0.8, 40, 35), Material::kDarkNoise);
    EXPECT_EQ(again.working.toArray(), o.working.toArray());
    EXPECT_EQ(again.result.metricArray(), o.result.metricArray());
}

// Paired: the reference is the played take itself through the chorus, at the rig's
// default width; the residual track holds no pitch lines of its own.
TEST(ChorusEstimation, FindsAWideChorusOnPluckedStringsWhenPaired)
{
    struct Case { double rate, depth, mix; };
    for (Case c : {Case{0.8, 40, 35}, Case{2.0, 25, 50}}) {
        EffectMatchParams effect = chorus(c.rate, c.depth, c.mix);
        effect.chorusStereoWidthPercent = 70;
        const std::vector<float> played = pluckPhrase(25, kRate, 1, PhraseStyle::kBusy);
        const std::vector<float> reference = renderThroughEffects(played, kRate, effect);
        Outcome o;
        ChorusContext context{o.working, played, kRate, true, reference, kRate, AnalysisClock::now(), o.result};
        ASSERT_TRUE(estimateChorus(context)) << c.rate;
        EXPECT_NEAR(o.working.chorusRateHz, c.rate, 0.1 * c.rate);
        EXPECT_NEAR(o.working.chorusDepthPercent, c.depth, 0.15 * c.depth);
        EXPECT_GE(o.working.chorusMixPercent, 15);
        EXPECT_LE(o.working.chorusMixPercent, 50);
        EXPECT_NEAR(o.result.metric(9), 15, 1.5);
        std::printf("paired plucks: rate %.3f Hz depth %.1f %% mix %.1f %% (rendered %.1f Hz, %.0f %%, %.0f %%)\n",
                    o.working.chorusRateHz, o.working.chorusDepthPercent, o.working.chorusMixPercent, c.rate, c.depth,
                    c.mix);
    }
}

TEST(ChorusEstimation, ADryOrDelayedReferenceHasNoChorus)
{
    EffectMatchParams delay;
    delay.delayOn = true;
    delay.delayTimeMs = 375;
    for (const EffectMatchParams& effect : {EffectMatchParams{}, delay}) {
        const Outcome o = estimateUnpaired(effect);
        EXPECT_FALSE(o.found) << "delay " << effect.delayOn;
        EffectMatchParams untouched;
        untouched.chorusStereoWidthPercent = effect.chorusStereoWidthPercent;
        EXPECT_EQ(o.working.toArray(), untouched.toArray());
        EXPECT_EQ(o.result.metric(1), 0.0);
        EXPECT_EQ(o.result.metric(9), 0.0);
    }
}

}  // namespace
