// Unpaired estimates on the guitar kit's takes (heavy: release only): the reference is
// another take (seed 2) through the effect, the played take is seed 1, and no dry take
// of the reference exists, as with a recording of someone else's guitar.
#include <gtest/gtest.h>

#include <cstdio>

#include "analysis/effect_match.h"
#include "analysis/effect_match_chorus.h"
#include "analysis/effect_match_renderer.h"
#include "guitar_kit.h"

using namespace quillo::analysis;
using namespace quillo::test;

namespace {

constexpr double kRate = 48000;

std::vector<float> take(GuitarStyle style, uint32_t seed, double stiffness = 1, double driftCents = 0)
{
    GuitarTake t;
    t.style = style;
    t.seed = seed;
    t.stiffness = stiffness;
    t.driftCents = driftCents;
    return guitarTake(t);
}

const char* name(GuitarStyle style) { return style == GuitarStyle::kPlucked ? "plucked" : "strummed"; }

// Rate within 5 %, depth within 10 %, mix within 8 points, at the widths 0, 70 and 100
// (the rig's width is the reference's, as when the guitarist set it by ear).
void expectChorusFound(GuitarStyle style)
{
    const std::vector<float> played = take(style, 1), other = take(style, 2);
    struct Chorus { double rate, depth, mix; };
    for (Chorus c : {Chorus{0.8, 40, 35}, Chorus{2.0, 25, 50}})
        for (double width : {0.0, 70.0, 100.0}) {
            EffectMatchParams effect;
            effect.chorusOn = true;
            effect.chorusRateHz = c.rate;
            effect.chorusDepthPercent = c.depth;
            effect.chorusMixPercent = c.mix;
            effect.chorusStereoWidthPercent = width;
            const std::vector<float> reference = renderThroughEffects(other, kRate, effect);
            EffectMatchParams working;
            working.chorusStereoWidthPercent = width;
            EffectMatchResult result;
            const ChorusContext context{working, played, kRate, false, reference, kRate, AnalysisClock::now(), result};
            const bool found = estimateChorus(context);
            std::printf("%s, chorus %.1f Hz %.0f %% mix %.0f width %.0f: found %d, %.3f Hz %.1f %% mix %.1f centre %.2f ms "
                        "(%lld ms)\n", name(style), c.rate, c.depth, c.mix, width, found, working.chorusRateHz,
                        working.chorusDepthPercent, working.chorusMixPercent, result.metric(9),
                        static_cast<long long>(elapsedMs(context.start)));
            ASSERT_TRUE(found) << c.rate << " Hz, width " << width;
            EXPECT_NEAR(working.chorusRateHz, c.rate, 0.05 * c.rate) << width;
            EXPECT_NEAR(working.chorusDepthPercent, c.depth, 0.1 * c.depth) << width;
            EXPECT_NEAR(working.chorusMixPercent, c.mix, 8) << c.rate << " Hz, width " << width;
        }
}

// The whole unpaired analysis finds neither a chorus nor a reverb on a reference that
// has none: dry, through a delay only, on very stiff strings, with a slow pitch drift.
void expectNothingFound(GuitarStyle style)
{
    const std::vector<float> played = take(style, 1);
    EffectMatchParams delay;
    delay.delayOn = true;
    delay.delayTimeMs = 375;
    struct Case { const char* what; std::vector<float> reference; };
    const Case cases[] = {
        {"dry", take(style, 2)},
        {"delay only", renderThroughEffects(take(style, 2), kRate, delay)},
        {"stiff strings", take(style, 2, 10)},
        {"slow pitch drift", take(style, 2, 1, 15)},
    };
    for (const Case& c : cases) {
        const auto start = AnalysisClock::now();
        const EffectMatchResult r = analyzeEffects(c.reference.data(), c.reference.size(), played.data(), played.size(),
                                                   EffectMatchOptions{});
        const EffectMatchParams& p = r.suggested;
        std::printf("%s, %s: delay %d %.1f ms | chorus %d | reverb %d %.0f ms mix %.1f | %lld ms\n", name(style), c.what,
                    p.delayOn, p.delayTimeMs, p.chorusOn, p.reverbOn, p.reverbDecayMs, p.reverbMixPercent,
                    static_cast<long long>(elapsedMs(start)));
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_FALSE(p.chorusOn) << c.what;
        EXPECT_FALSE(p.reverbOn) << c.what;
        EXPECT_EQ(r.metric(1), 0.0) << c.what;
        EXPECT_EQ(r.metric(2), 0.0) << c.what;
    }
}

// The rig's own reverb (1.8 s at 30 %) over strings that ring on is found: the strings'
// decays must not hide a plain room.
TEST(GuitarTakes, RigReverbOverRingingStrings)
{
    for (GuitarStyle style : {GuitarStyle::kPlucked, GuitarStyle::kStrummed}) {
        EffectMatchParams reverb;
        reverb.reverbOn = true;
        const std::vector<float> played = take(style, 1), reference = renderThroughEffects(take(style, 2), kRate, reverb);
        const EffectMatchResult r = analyzeEffects(reference.data(), reference.size(), played.data(), played.size(),
                                                   EffectMatchOptions{});
        const EffectMatchParams& p = r.suggested;
        std::printf("%s, rig reverb: reverb %d %.0f ms mix %.1f | chorus %d | delay %d\n", name(style), p.reverbOn,
                    p.reverbDecayMs, p.reverbMixPercent, p.chorusOn, p.delayOn);
        ASSERT_TRUE(r.ok) << name(style);
        EXPECT_TRUE(p.reverbOn) << name(style);
        EXPECT_FALSE(p.chorusOn) << name(style);
        EXPECT_FALSE(p.delayOn) << name(style);
    }
}

TEST(GuitarTakes, ChorusOnPluckedPhrases) { expectChorusFound(GuitarStyle::kPlucked); }
TEST(GuitarTakes, ChorusOnStrummedChords) { expectChorusFound(GuitarStyle::kStrummed); }
TEST(GuitarTakes, NothingOnPluckedPhrases) { expectNothingFound(GuitarStyle::kPlucked); }
TEST(GuitarTakes, NothingOnStrummedChords) { expectNothingFound(GuitarStyle::kStrummed); }

}  // namespace
