// The chorus lag tracks and the swinging-delay fit, on tracks whose answer is known.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "analysis/effect_match_chorus.h"
#include "analysis/effect_match_renderer.h"
#include "signal_kit.h"

using namespace quillo::analysis;
using namespace quillo::test;

namespace {

constexpr double kRate = 48000;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

TEST(ChorusTracking, CepstralTrackFollowsTheSwingOfARenderedChorus)
{
    EffectMatchParams p;
    p.chorusOn = true;
    p.chorusRateHz = 0.8;
    p.chorusDepthPercent = 40;       // ±3.2 ms around 15 ms
    p.chorusMixPercent = 35;
    p.chorusStereoWidthPercent = 0;  // one delay, not two
    const std::vector<float> wet = renderThroughEffects(pinkNoise(15, kRate, 2), kRate, p);
    const LagTrack track = trackCepstralLag(wet, kRate);
    ASSERT_GT(track.curves.size(), 300u);
    ASSERT_EQ(track.curves[0].size(), 311u);

    // The node's swing at the frame centres: its phase starts at 0 and the renderer
    // runs one second (94 blocks of 512) of silence first.
    const auto swing = [&](size_t i, double sign) {
        const double t = (48128.0 + static_cast<double>(std::lround(track.times[i] * kRate)) + 2048) / kRate;
        return 15 + sign * 3.2 * std::sin(kTwoPi * 0.8 * t);
    };
    const auto valueAt = [&](size_t i, double lag) { return track.curves[i][static_cast<size_t>(std::lround((lag - 4) / 0.1))]; };
    double along = 0, mirrored = 0;
    size_t turning = 0, onPeak = 0;
    for (size_t i = 0; i < track.curves.size(); ++i) {
        along += valueAt(i, swing(i, 1)) / static_cast<double>(track.curves.size());
        mirrored += valueAt(i, swing(i, -1)) / static_cast<double>(track.curves.size());
        // Near its turning points the delay holds still within a frame and stands out on its own.
        if (std::fabs(swing(i, 1) - 15) > 2.9) {
            ++turning;
            const auto& curve = track.curves[i];
            const double peak = 4.0 + 0.1 * static_cast<double>(std::max_element(curve.begin(), curve.end()) - curve.begin());
            onPeak += std::fabs(peak - swing(i, 1)) <= 0.3;
        }
    }
    EXPECT_GT(along, 1.5);     // robust z-scores along the swing
    EXPECT_LT(mirrored, 0.5);  // and not along the same swing in the opposite phase
    EXPECT_GT(static_cast<double>(onPeak) / static_cast<double>(turning), 0.5);
    std::printf("cepstral track: mean z %.2f along the swing, %.2f mirrored; peak within 0.3 ms in %zu of %zu "
                "frames near the turning points\n", along, mirrored, onPeak, turning);
}

// A track whose curves are bumps along c + a·sin(2π·r·t + φ): the fit must land on it.
LagTrack swingingTrack(double centre, double depth, double rate, double phase, size_t frames)
{
    LagTrack track;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) * 2048 / kRate;
        const double lag = centre + depth * std::sin(kTwoPi * rate * t + phase);
        std::vector<float> curve(311);
        for (int j = 0; j < 311; ++j) {
            const double d = (4.0 + 0.1 * j - lag) / 0.3;
            curve[static_cast<size_t>(j)] = static_cast<float>(6.0 * std::exp(-0.5 * d * d));
        }
        track.curves.push_back(curve);
        track.times.push_back(t);
    }
    return track;
}

TEST(ChorusTracking, FitRecoversCentreDepthAndRateOfASyntheticSwing)
{
    struct Case { double centre, depth, rate, phase; };
    for (Case c : {Case{15.0, 3.2, 0.8, 1.1}, Case{11.4, 1.6, 2.3, 4.0}}) {
        const LagModulationFit fit = fitLagModulation(swingingTrack(c.centre, c.depth, c.rate, c.phase, 500));
        EXPECT_NEAR(fit.centreMs, c.centre, 0.1) << c.rate;
        EXPECT_NEAR(fit.depthMs / c.depth, 1.0, 0.03) << c.rate;
        EXPECT_NEAR(fit.rateHz / c.rate, 1.0, 0.0015) << c.rate;
        EXPECT_GT(fit.score, fit.flatScore);
        EXPECT_GT(scoreLagModulation(swingingTrack(c.centre, c.depth, c.rate, c.phase, 500), c.centre, c.depth, c.rate),
                  4.0);
    }
    EXPECT_EQ(fitLagModulation(swingingTrack(15, 3, 1, 0, 11)).score, -1e9);  // fewer than 12 frames
}

TEST(ChorusTracking, ShuffleIsTheGoldenPermutation)
{
    // From an independent MT19937 (init_genrand 4242) and the bounded draw, in Python.
    EXPECT_EQ(shuffledFrameOrder(10), (std::vector<size_t>{1, 4, 7, 8, 0, 5, 3, 9, 6, 2}));
    const std::vector<size_t> order = shuffledFrameOrder(187);
    EXPECT_EQ(std::vector<size_t>(order.begin(), order.begin() + 12),
              (std::vector<size_t>{118, 53, 18, 105, 152, 27, 3, 30, 6, 154, 168, 150}));
    size_t weighted = 0;
    for (size_t i = 0; i < order.size(); ++i) weighted += i * order[i];
    EXPECT_EQ(weighted, 1604928u);
}

TEST(ChorusTracking, ResidualTrackShowsAnEchoInPercentOfTheDirectSound)
{
    // The wet take is the dry one plus a 40 % copy 12 ms late: a steady residual at 12 ms.
    const std::vector<float> dry = pluckPhrase(6, kRate, 3, PhraseStyle::kBusy);
    std::vector<float> wet = dry;
    const auto lag = static_cast<size_t>(0.012 * kRate);
    for (size_t i = lag; i < wet.size(); ++i) wet[i] += 0.4f * dry[i - lag];
    // The copy belongs to the average transfer too; a track against a dry render that
    // lacks it sees the copy as the residual of every frame.
    const LagTrack track = trackResidualLag(wet, dry, kRate, {});
    ASSERT_GT(track.curves.size(), 50u);
    double atEcho = 0, elsewhere = 0;
    for (const auto& curve : track.curves) {
        atEcho += curve[80] / static_cast<double>(track.curves.size());      // 12.0 ms
        elsewhere += curve[200] / static_cast<double>(track.curves.size());  // 24.0 ms
    }
    // Below 40 %: the frame's window keeps only part of an echo that late, and the
    // regularised division shrinks the quiet bins between a pluck's harmonics.
    EXPECT_GT(atEcho, 25.0);
    EXPECT_LT(atEcho, 40.0);
    EXPECT_LT(elsewhere, 5.0);
    std::printf("residual track: %.1f %% at the echo, %.2f %% elsewhere\n", atEcho, elsewhere);
    const LagTrack same = trackResidualLag(dry, dry, kRate, dry);
    for (size_t i = 0; i < same.curves.size(); ++i)
        for (float v : same.curves[i]) ASSERT_LT(v, 1.0f);  // nothing but the direct sound
}

}  // namespace
