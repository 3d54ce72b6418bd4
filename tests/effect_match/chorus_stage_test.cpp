// The chorus lag tracks and the swinging-delay fit, on tracks whose answer is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/effect_match_chorus.h"
#include "analysis/effect_match_renderer.h"
#include "guitar_kit.h"
#include "signal_kit.h"

using namespace quillo::analysis;
using namespace quillo::test;

namespace {

constexpr double kRate = 48000;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The lag the node really reads at every sample: a click every 25 ms through the
// chorus alone (mix 100 %) comes out as the cubic read's four taps, whose centroid
// sits exactly at the delay of that moment.
std::vector<double> measuredLagMs(const EffectMatchParams& chorus, size_t length)
{
    EffectMatchParams wetOnly = chorus;
    wetOnly.chorusMixPercent = 100;
    constexpr size_t kPeriod = 1200;  // longer than the longest delay
    std::vector<float> clicks(length, 0.0f);
    for (size_t t = 0; t < length; t += kPeriod) clicks[t] = 1.0f;
    const std::vector<float> out = renderThroughEffects(clicks, kRate, wetOnly);
    std::vector<double> at, lag;
    for (size_t t = 0; t + kPeriod < length; t += kPeriod) {
        double sum = 0, moment = 0;
        for (size_t k = t + 1; k < t + kPeriod; ++k) {
            sum += out[k];
            moment += static_cast<double>(k - t) * out[k];
        }
        at.push_back(static_cast<double>(t) + moment / sum);
        lag.push_back(moment / sum / (kRate / 1000));
    }
    std::vector<double> path(length);
    size_t j = 0;
    for (size_t n = 0; n < length; ++n) {
        while (j + 2 < at.size() && at[j + 1] <= static_cast<double>(n)) ++j;
        const double f = std::clamp((static_cast<double>(n) - at[j]) / (at[j + 1] - at[j]), 0.0, 1.0);
        path[n] = lag[j] + f * (lag[j + 1] - lag[j]);
    }
    return path;
}

TEST(ChorusTracking, CepstralTrackFollowsTheSwingOfARenderedChorus)
{
    EffectMatchParams p;
    p.chorusOn = true;
    p.chorusRateHz = 0.8;
    p.chorusDepthPercent = 40;       // ±3.2 ms around 15 ms
    p.chorusMixPercent = 35;
    p.chorusStereoWidthPercent = 0;  // one delay, not two
    // Noise without high partials: while the delay moves (up to 16 ms a second here)
    // the copy is pitched up or down by as much as 1.6 %, and above about 1 kHz that
    // shift exceeds a 4096-sample frame's bin width, so there the copy no longer lines
    // up with the sound and the comb it draws is smeared. Broadband noise buries the
    // peak under that smear everywhere but near the turning points.
    const std::vector<float> dry = darkNoise(15, kRate, 2);
    const std::vector<float> wet = renderThroughEffects(dry, kRate, p);
    const std::vector<double> lag = measuredLagMs(p, dry.size());
    EXPECT_NEAR(*std::max_element(lag.begin(), lag.end()), 18.2, 0.05);
    EXPECT_NEAR(*std::min_element(lag.begin(), lag.end()), 11.8, 0.05);
    const LagTrack track = trackCepstralLag(wet, kRate);
    ASSERT_GT(track.curves.size(), 300u);
    // 2.0 … 35.0 ms in 0.1 ms bins.
    ASSERT_EQ(track.curves[0].size(), 331u);
    ASSERT_EQ(track.lag0, 2.0);

    // A frame hears the lag of its middle; its time is its first sample.
    const auto truth = [&](size_t i, double sign) {
        const auto centre = static_cast<size_t>(std::lround(track.times[i] * kRate)) + 2048;
        return 15 + sign * (lag[std::min(centre, lag.size() - 1)] - 15);
    };
    const auto valueAt = [&](size_t i, double ms) { return track.curves[i][static_cast<size_t>(std::lround((ms - track.lag0) / 0.1))]; };
    const auto frames = static_cast<double>(track.curves.size());
    double along = 0, mirrored = 0, onPeak = 0;
    for (size_t i = 0; i < track.curves.size(); ++i) {
        along += valueAt(i, truth(i, 1)) / frames;
        mirrored += valueAt(i, truth(i, -1)) / frames;
        const auto& curve = track.curves[i];
        const double peak = track.lag0 + 0.1 * static_cast<double>(std::max_element(curve.begin(), curve.end()) - curve.begin());
        onPeak += (std::fabs(peak - truth(i, 1)) <= 0.3) / frames;
    }
    EXPECT_GT(along, 2.5);     // robust z-scores along the swing
    EXPECT_LT(mirrored, 0.5);  // and not along the same swing in the opposite phase
    EXPECT_GT(onPeak, 0.5);    // the frame's highest lag is the chorus's
    std::printf("cepstral track: mean z %.2f along the swing, %.2f mirrored; peak within 0.3 ms in %.0f %% of the "
                "frames\n", along, mirrored, 100 * onPeak);
}

TEST(ChorusTracking, PluckedStringsCarryTheSwingInTheirTrack)
{
    // Plucked notes draw their own lines in the track (pitch periods and their
    // multiples fill 4–35 ms), yet the chorus's swing still scores far above what the
    // same phrase scores without it, or at wrong rates; with the stereo width the mono
    // mix holds two half-strength swings, which lowers it.
    const std::vector<float> dry = pluckPhrase(20, kRate, 2, PhraseStyle::kBusy);
    const double plain = scoreLagModulation(trackCepstralLag(dry, kRate), 15, 3.2, 0.8);
    for (double width : {0.0, 70.0}) {
        EffectMatchParams p;
        p.chorusOn = true;
        p.chorusStereoWidthPercent = width;  // 0.8 Hz, 40 %, 35 % by default
        const LagTrack track = trackCepstralLag(renderThroughEffects(dry, kRate, p), kRate);
        const double along = scoreLagModulation(track, 15, 3.2, 0.8);
        double wrong = 0;
        for (double m : {0.61, 0.77, 1.31, 1.63}) wrong = std::max(wrong, scoreLagModulation(track, 15, 3.2, 0.8 * m));
        EXPECT_GT(along, 3 * plain) << width;
        EXPECT_GT(along, 1.5 * wrong) << width;
        std::printf("plucks, width %.0f: %.2f along the swing, %.2f without the chorus, %.2f at wrong rates\n", width,
                    along, plain, wrong);
    }
}

TEST(ChorusTracking, HeldLinesLeaveAGuitarTrackButTheSwingStays)
{
    // A plucked note holds its pitch period (and multiples) at one lag for as long as it
    // rings; a chorus's swing crosses a bin in a frame or two. With the held lines taken
    // out, a swing drawn over the dry take meets far less of the notes, while the
    // chorus's own swing keeps its score.
    GuitarTake take;
    take.seconds = 20;
    const std::vector<float> dry = guitarTake(take);
    EffectMatchParams p;
    p.chorusOn = true;
    p.chorusStereoWidthPercent = 0;  // 0.8 Hz, 40 %, 35 % by default
    LagTrack plain = trackCepstralLag(dry, kRate);
    LagTrack wet = trackCepstralLag(renderThroughEffects(dry, kRate, p), kRate);
    const double plainSwing = scoreLagModulation(plain, 15, 3.2, 0.8), wetSwing = scoreLagModulation(wet, 15, 3.2, 0.8);
    removeHeldLines(plain);
    removeHeldLines(wet);
    const double cleanPlain = scoreLagModulation(plain, 15, 3.2, 0.8), cleanWet = scoreLagModulation(wet, 15, 3.2, 0.8);
    std::printf("guitar track along the swing: %.2f -> %.2f with the chorus, %.2f -> %.2f without\n", wetSwing, cleanWet,
                plainSwing, cleanPlain);
    // What stays of the dry take along the swing is the notes' attacks, which no
    // held-line removal reaches; the swing must stand well clear of it.
    EXPECT_GT(cleanWet, 0.8 * wetSwing);
    EXPECT_LT(cleanPlain, 0.6 * plainSwing);
    EXPECT_GT(cleanWet, 6 * std::max(cleanPlain, 0.1));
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
