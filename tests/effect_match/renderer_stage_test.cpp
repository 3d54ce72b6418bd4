// The offline renderer: the engine's own nodes, fresh for every call.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/effect_match_renderer.h"
#include "dsp/nodes/chorus_node.h"
#include "dsp/nodes/reverb_node.h"
#include "signal_kit.h"

using namespace quillo::analysis;
using namespace quillo::test;

namespace {

// With every effect off, the input comes back bit-exact followed by the requested zero tail,
// whatever the other fields hold.
TEST(EffectRenderer, AllEffectsOffPassesTheInputThroughBitExact)
{
    EffectMatchParams p = EffectMatchParams::fromArray(nullptr);
    p.delayTimeMs = 1e9;        // whatever the other values hold
    p.reverbMixPercent = -50;
    p.chorusLevelDb = 40;
    const std::vector<float> x = pluckPhrase(0.3, 48000, 1, PhraseStyle::kBusy);
    // The last argument adds that many samples after the input.
    const std::vector<float> y = renderThroughEffects(x, 48000, p, 777);
    ASSERT_EQ(y.size(), x.size() + 777);
    EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin()));
    EXPECT_TRUE(std::all_of(y.begin() + static_cast<ptrdiff_t>(x.size()), y.end(), [](float v) { return v == 0.0f; }));
    // An empty input with no tail gives an empty result.
    EXPECT_TRUE(renderThroughEffects({}, 48000, p, 0).empty());
}

// The impulse render must equal a hand-driven ReverbNode that first ran about one second of
// silence and then took a unit impulse on both channels.
TEST(EffectRenderer, ReverbImpulseIsAFreshNodeAfterOneSecondOfSilence)
{
    EffectMatchParams p;
    p.reverbDecayMs = 2500;
    p.delayOn = true;  // switched off by the impulse render
    const std::vector<float> y = renderEffectsImpulse(p, 48000, 1.0);
    ASSERT_EQ(y.size(), 48001u);

    quillo::dsp::nodes::ReverbNode node;
    node.setDecayMs(2500);
    node.prepare({48000, 512, 2});
    node.setDecayMs(2500);  // prepare starts from the last designed decay
    std::vector<float> l(512), r(512);
    float* channels[2] = {l.data(), r.data()};
    for (int block = 0; block < 94; ++block) {  // 94 × 512 ≥ 48000
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        quillo::dsp::AudioBufferView view{channels, 2, 512};
        node.process(view);
    }
    std::vector<float> left(48001, 0.0f), right(48001, 0.0f);
    left[0] = right[0] = 1.0f;
    for (size_t start = 0; start < left.size(); start += 512) {
        float* at[2] = {left.data() + start, right.data() + start};
        // 48001 = 93 × 512 + 385, so the last block is 385 samples long.
        quillo::dsp::AudioBufferView view{at, 2, static_cast<int32_t>(std::min<size_t>(512, left.size() - start))};
        node.process(view);
    }
    // Exact equality shows that the render's mono output is (left + right) · 0.5.
    for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], (left[i] + right[i]) * 0.5f) << i;
    double tail = 0;
    for (size_t i = 24000; i < y.size(); ++i) tail += static_cast<double>(y[i]) * y[i];
    EXPECT_GT(tail, 0.0);  // still ringing after half a second
}

// 375 ms at 48 kHz is 18000 samples. A tail of 19123 after 1000 input samples gives 20123 samples
// in all.
TEST(EffectRenderer, DelayEchoLandsAtItsTime)
{
    EffectMatchParams p;
    p.delayOn = true;
    p.delayTimeMs = 375;
    p.delayMixPercent = 100;
    p.delayFeedbackPercent = 0;
    std::vector<float> x(1000, 0.0f);
    x[0] = 1.0f;
    const std::vector<float> y = renderThroughEffects(x, 48000, p, 20000 - 1000 + 123);  // not a multiple of 512
    ASSERT_EQ(y.size(), 20123u);
    size_t peak = 0;
    for (size_t i = 0; i < y.size(); ++i)
        if (std::fabs(y[i]) > std::fabs(y[peak])) peak = i;
    EXPECT_EQ(peak, 18000u);
    EXPECT_NEAR(y[18000], 1.0f, 1e-6f);
    EXPECT_EQ(y[0], 0.0f);  // mix 100: nothing dry
}

// The render must match a ChorusNode that ran 94 blocks of silence first and was then fed the take
// on both channels. Rendering again must give the same output, and a nonzero width must change it.
TEST(EffectRenderer, ChorusWithoutWidthTreatsBothChannelsAlikeAndRepeats)
{
    EffectMatchParams p;
    p.chorusOn = true;
    p.chorusStereoWidthPercent = 0;
    const std::vector<float> x = pluckPhrase(1.5, 48000, 4, PhraseStyle::kBusy);
    const std::vector<float> y = renderThroughEffects(x, 48000, p);

    quillo::dsp::nodes::ChorusNode node;
    node.setStereoWidthPercent(0);
    node.prepare({48000, 512, 2});
    std::vector<float> l(512), r(512);
    float* channels[2] = {l.data(), r.data()};
    for (int block = 0; block < 94; ++block) {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        quillo::dsp::AudioBufferView view{channels, 2, 512};
        node.process(view);
    }
    // Both channels get the same take, and the render is compared with the left one.
    std::vector<float> one = x, two = x;
    for (size_t start = 0; start < one.size(); start += 512) {
        float* at[2] = {one.data() + start, two.data() + start};
        quillo::dsp::AudioBufferView view{at, 2, static_cast<int32_t>(std::min<size_t>(512, one.size() - start))};
        node.process(view);
    }
    for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], one[i]) << i;
    EXPECT_EQ(renderThroughEffects(x, 48000, p), y);
    p.chorusStereoWidthPercent = 70;
    EXPECT_NE(renderThroughEffects(x, 48000, p), y);
}

}  // namespace
