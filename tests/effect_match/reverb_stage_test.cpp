// Reverb measures and the reverb fits, on decays whose answer is known.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "analysis/effect_match_renderer.h"
#include "analysis/effect_match_reverb.h"
#include "analysis/effect_match_reverb_measures.h"
#include "signal_kit.h"

using namespace quillo::analysis;
using namespace quillo::test;

namespace {

constexpr double kRate = 48000;

TEST(ReverbMeasures, RecoversTheDecayTimeInEveryOctaveBand)
{
    // One noise tail is one random draw: its band envelopes wander by a few percent.
    // The mean over four draws must be within the tolerance, every draw within twice it.
    struct Case { double t60, noiseFloorDb, tolerance; };
    for (Case c : {Case{0.4, 0, 0.05}, Case{1.2, 0, 0.05}, Case{3.0, 0, 0.05},
                   Case{0.4, -70, 0.10}, Case{1.2, -70, 0.10}, Case{3.0, -70, 0.10}}) {
        std::array<double, 4> mean{};
        for (uint32_t seed = 21; seed < 25; ++seed) {
            std::vector<float> tail = expDecayNoise(c.t60, kRate, std::max(1.5, 2.0 * c.t60), seed);
            if (c.noiseFloorDb < 0) {
                std::mt19937 random(seed + 100);
                std::normal_distribution<double> floor(0.0, 0.3 * std::pow(10.0, c.noiseFloorDb / 20.0));
                for (float& v : tail) v += static_cast<float>(floor(random));
            }
            const TailAnalysis t = analyzeTailEnvelope(tail, 0, tail.size(), kRate);
            ASSERT_TRUE(t.valid);
            for (size_t b = 0; b < 4; ++b) {
                ASSERT_TRUE(t.bandValid[b]) << c.t60 << " band " << b;
                EXPECT_NEAR(t.decayMs[b], 1000 * c.t60, 2000 * c.t60 * c.tolerance)
                    << "T60 " << c.t60 << " floor " << c.noiseFloorDb << " band " << b << " seed " << seed;
                mean[b] += t.decayMs[b] / 4;
            }
        }
        for (size_t b = 0; b < 4; ++b) {
            EXPECT_NEAR(mean[b], 1000 * c.t60, 1000 * c.t60 * c.tolerance)
                << "T60 " << c.t60 << " floor " << c.noiseFloorDb << " band " << b;
            std::printf("T60 %.1f s, floor %.0f dB, band %zu: mean %.1f ms\n", c.t60, c.noiseFloorDb, b, mean[b]);
        }
    }
    // A response that never falls 15 dB has no decay time.
    const std::vector<float> flat = pinkNoise(1.0, kRate, 4);
    EXPECT_FALSE(estimateDecayTime(flat, 0, flat.size(), kRate).first);
}

TEST(ReverbMeasures, WetLevelIsTheTailToDirectEnergyRatio)
{
    // A direct click and a tail of separate clicks every 10 ms: each click is flat in
    // frequency, so every octave band sees the broadband energy ratio.
    std::vector<float> response(static_cast<size_t>(2.0 * kRate), 0.0f);
    response[0] = 1.0f;
    double tailEnergy = 0.0;
    for (int k = 0; k < 80; ++k) {
        const float a = 0.5f * std::pow(10.0f, -3.0f * (0.02f + 0.01f * k) / 0.6f) * (k % 2 ? -1.0f : 1.0f);
        response[static_cast<size_t>((0.02 + 0.01 * k) * kRate)] = a;
        tailEnergy += static_cast<double>(a) * a;
    }
    const TailAnalysis t = analyzeTailEnvelope(response, 0, response.size(), kRate);
    ASSERT_TRUE(t.valid);
    for (size_t b = 0; b < 4; ++b) EXPECT_NEAR(t.wetDb[b], 10.0 * std::log10(tailEnergy), 0.5) << "band " << b;
    EXPECT_EQ(t.peakMs, 20.0);  // the first tail click, 3 ms after the start or later
}

TEST(ReverbMeasures, DecayProfileCountsTheBurstsOfATrack)
{
    // Ten bursts, each falling 50 dB a second for 0.8 s, then 1.2 s of silence.
    const std::vector<float> track = noiseBursts(20, kRate, 9, 0.5, 0.8, 2.0);
    const DecayProfile p = decayProfile(track, kRate);
    EXPECT_EQ(p.attackCount, 10);
    EXPECT_EQ(p.noteEndCount, 10);
    EXPECT_NEAR(p.tails[2].decayMs, 1200, 60);   // −60 dB at 50 dB a second
    EXPECT_NEAR(p.tails[2].drop200, -10, 1.5);
    EXPECT_LT(p.tails[2].drop1000, -60);         // silence by then
    EXPECT_NEAR(p.attackDrops[1 + 9 * 2], -6, 1.5);  // 120 ms after the attacks

    EXPECT_EQ(decayProfileDistance(p, p), 0.0);
    const DecayProfile shortTake = decayProfile(std::span(track).first(static_cast<size_t>(2.5 * kRate)), kRate);
    EXPECT_EQ(shortTake.attackCount, 0);
    EXPECT_EQ(shortTake.noteEndCount, 0);
    EXPECT_EQ(decayProfileDistance(shortTake, DecayProfile{}), 0.0);
}

TEST(ReverbMeasures, BandSpectrumDistanceIgnoresStaticEqualisation)
{
    const std::vector<BandFrame> frames = bandSpectrumFrames(pinkNoise(2, kRate, 6), kRate);
    ASSERT_EQ(frames.size(), static_cast<size_t>((2 * kRate - 1024) / 513) + 1);
    std::vector<BandFrame> equalised = frames;
    for (BandFrame& f : equalised)
        for (size_t k = 0; k < f.size(); ++k) f[k] += (k % 3 == 0) ? 4.0 : -2.5;
    EXPECT_NEAR(bandSpectrumDistance(frames, equalised), 0.0, 1e-9);

    std::vector<BandFrame> louder = frames;
    for (size_t i = 0; i < louder.size(); i += 2) louder[i][5] += 6.0;  // changes over time: seen
    EXPECT_NEAR(bandSpectrumDistance(frames, louder), std::sqrt(9.0 / 20.0), 0.01);

    const std::vector<BandFrame> nine(frames.begin(), frames.begin() + 9);
    EXPECT_EQ(bandSpectrumDistance(nine, std::vector<BandFrame>(louder.begin(), louder.begin() + 9)), 0.0);

    std::vector<BandFrame> decay(50);
    for (size_t i = 0; i < decay.size(); ++i) decay[i].fill(i < 10 ? 0.0 : (i < 20 ? -10.0 : -30.0));
    const std::vector<double> w = tailEmphasisWeights(decay);
    EXPECT_EQ(w[0], 1.0);
    EXPECT_EQ(w[9], 1.0);
    EXPECT_NEAR(w[15], 2.5, 1e-12);
    EXPECT_NEAR(w[37], 4.0, 1e-12);  // frame 9 is still among the last 28
    EXPECT_NEAR(w[38], 4.0, 1e-12);  // 20 dB below frame 10
    EXPECT_NEAR(w[48], 1.0, 1e-12);  // only −30 dB frames left in the window
}

TEST(ReverbSearch, MovesOneSettingAtATimeOnAKnownBowl)
{
    std::vector<double> decays;
    const ReverbCost bowl = [&](const EffectMatchParams& s) {
        decays.push_back(s.reverbDecayMs);
        const double d = std::log(s.reverbDecayMs / 2500), m = (s.reverbMixPercent - 30) / 10;
        return d * d + m * m;
    };
    EffectMatchParams s;
    s.reverbDecayMs = 1000;
    s.reverbMixPercent = 12;
    const double cost = coordinateSearch(s, bowl, 3, 1.0, 3);
    EXPECT_NEAR(s.reverbDecayMs, 2500, 250);
    EXPECT_NEAR(s.reverbMixPercent, 30, 2);
    EXPECT_LT(cost, 0.02);
    // Down first (worse, undone), then up three times at most.
    ASSERT_GE(decays.size(), 5u);
    EXPECT_DOUBLE_EQ(decays[1], 1000 / 1.35);
    EXPECT_DOUBLE_EQ(decays[2], 1000 * 1.35);
    EXPECT_DOUBLE_EQ(decays[3], 1000 * 1.35 * 1.35);
    EXPECT_DOUBLE_EQ(decays[4], 1000 * 1.35 * 1.35 * 1.35);
    // The third pass steps the decay by 1 + 0.35 × 0.55².
    const double third = 1.0 + 0.35 * 0.3025;
    bool seen = false;
    for (size_t i = 1; i < decays.size(); ++i) seen = seen || std::fabs(decays[i] / decays[i - 1] - 1 / third) < 1e-12;
    EXPECT_TRUE(seen);
}

TEST(ReverbSearch, KeepsOnlyMovesBetterByMoreThanOneMillionth)
{
    struct Case { double gain; double expectedMix; };
    for (Case c : {Case{1e-6, 30.0}, Case{2e-6, 100.0}}) {
        EffectMatchParams s;
        s.reverbMixPercent = 30;
        // Every step up in mix gains exactly `gain`; the top of the range ends the walk.
        const ReverbCost cost = [&](const EffectMatchParams& p) {
            return 1.0 - c.gain * std::round((p.reverbMixPercent - 30) / 8.0 * 1e6) / 1e6 * (p.reverbMixPercent > 30);
        };
        coordinateSearch(s, cost, 1, 1.0, 100);
        EXPECT_EQ(s.reverbMixPercent, c.expectedMix) << c.gain;
    }
}

TEST(ReverbSearch, ImpulseFitRecoversARenderedReverb)
{
    EffectMatchParams truth;
    truth.reverbDecayMs = 2500;
    truth.reverbMixPercent = 30;
    truth.reverbDampingPercent = 40;
    truth.reverbPreDelayMs = 0;
    const std::vector<float> measured = renderEffectsImpulse(truth, kRate, 3.0);
    ImpulseContext context;
    context.sampleRate = kRate;
    context.durationSeconds = static_cast<double>(measured.size()) / kRate;
    for (size_t i = 0; i < static_cast<size_t>(0.005 * kRate); ++i) context.directEnergy += measured[i] * measured[i];
    context.measured = analyzeTailEnvelope(measured, 0, measured.size(), kRate);
    ASSERT_TRUE(context.measured.valid);

    EffectMatchParams guess = truth;
    guess.reverbDecayMs = 1200;
    guess.reverbMixPercent = 15;
    const double start = reverbImpulseCost(context, guess);
    const double end = fitReverbToImpulse(guess, context, 2, 1.0, 3);
    EXPECT_LT(end, start);
    EXPECT_NEAR(guess.reverbDecayMs, 2500, 500);
    std::printf("impulse fit: decay %.0f mix %.1f cost %.2f -> %.2f\n", guess.reverbDecayMs, guess.reverbMixPercent,
                start, end);
}

}  // namespace
