/*
 * Checks the drive building blocks one at a time: oversampler alias rejection and passband, static
 * saturation curves, each voicing's sag law and envelope, TS PRO's mid-focus peak and control
 * handling, and the Santo stage gains, leveller, soft limit and non-finite guard. Signals run
 * through runStereo in fixed blocks inside an AudioThreadScope and are measured after a settling
 * stretch; each processing test also asserts zero allocations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "allocation_guard.h"
#include "drive_probe.h"
#include "dsp/nodes/drive/drive_oversampler.h"
#include "dsp/nodes/drive/santo_voicing.h"
#include "dsp/nodes/drive/two_times_voicing.h"

using namespace quillo::dsp;
using namespace quillo::dsp::nodes;
using namespace quillo::test;

namespace {

// Controls at rest on the given values.
DriveRamps restingRamps(float drive, float level, float tone = 0.5f, float presence = 0.0f, float midFocus = 0.0f,
                        float tight = 0.0f, float more = 0.0f)
{
    DriveRamps r;
    r.drive.snap(drive);
    r.level.snap(level);
    r.tone.snap(tone);
    r.presence.snap(presence);
    r.midFocus.snap(midFocus);
    r.tight.snap(tight);
    r.more.snap(more);
    return r;
}

// Decimating to 48 kHz folds a tone to its distance from the nearest multiple of 48 kHz: 40 kHz
// gives 48 − 40 = 8 kHz, 60 kHz gives 12 kHz and 90 kHz gives 96 − 90 = 6 kHz.
struct OversamplerCase {
    int32_t factor;
    double subRateHz;  // a tone above the base Nyquist, made at the oversampled rate
    double aliasHz;    // where decimation folds it
};

// A tone above the base Nyquist must not fold back into the audio band; a tone
// well inside it must pass at unity.
TEST(DriveOversampler, RejectsAliasesAndPassesTheBand)
{
    for (const OversamplerCase c : {OversamplerCase{2, 40000.0, 8000.0}, OversamplerCase{4, 60000.0, 12000.0},
                                    OversamplerCase{4, 90000.0, 6000.0}}) {
        DriveOversampler os;
        const int32_t frames = 4800;
        os.prepare(c.factor, kDriveRate, frames);
        const double fastRate = kDriveRate * c.factor;
        // The tone is written straight into channel 0's oversampled work buffer, bypassing
        // upsample, so all its content lies above the base Nyquist.
        float* w = os.work(0);
        for (int32_t i = 0; i < frames * c.factor; ++i)
            w[i] = os.antiAlias(0, static_cast<float>(std::sin(2.0 * std::numbers::pi * c.subRateHz * i / fastRate)));
        std::vector<float> out(static_cast<size_t>(frames));
        for (int32_t k = 0; k < frames; ++k) out[static_cast<size_t>(k)] = os.decimated(0, k);
        // The first 480 frames (10 ms) are skipped so the filter's start-up transient does not
        // count.
        EXPECT_LT(dB(amplitudeAt(out, c.aliasHz, 480)), -45.0) << c.factor << "x " << c.subRateHz;

        // The passband check uses channel 1 so its filter starts fresh instead of from the alias
        // tone's state in channel 0.
        const std::vector<float> band = sineWave(1000.0, frames, 1.0);
        os.upsample(1, band.data(), frames);
        w = os.work(1);
        for (int32_t i = 0; i < frames * c.factor; ++i) w[i] = os.antiAlias(1, w[i]);
        for (int32_t k = 0; k < frames; ++k) out[static_cast<size_t>(k)] = os.decimated(1, k);
        EXPECT_NEAR(dB(amplitudeAt(out, 1000.0, 480)), 0.0, 0.1) << c.factor;
    }
}

TEST(DriveSaturationCurves, MapKnownPoints)
{
    // AC LEAD's rows at +1 and −1 expect 0.6 and −0.4444, so that curve is held asymmetric, and
    // its 0 row pins it through the origin.
    const struct { const char* name; float (*curve)(float); float in; float out; } cases[] = {
        {"TS PRO", tsProCurve, 1.0f, 0.5f},     {"TS PRO", tsProCurve, -3.0f, -0.75f},
        {"ICE", iceCurve, 1.0f, 0.6760f},       {"ICE", iceCurve, 10.0f, 0.9819f},
        {"AC LEAD", acLeadCurve, 1.0f, 0.6f},   {"AC LEAD", acLeadCurve, -1.0f, -0.4444f},
        {"AC LEAD", acLeadCurve, 0.0f, 0.0f}};
    for (const auto& c : cases) EXPECT_NEAR(c.curve(c.in), c.out, 2e-4f) << c.name << " " << c.in;
    EXPECT_NEAR(satchCurve(1.0f, 1.0f, 1.0f), 0.642f, 1e-3f);  // more 0: G2 = 1
}

// Only `more` is set on the frame; the chain derives its sag ceiling from it and the chain's sag
// law gives the cut at that level.
template <class Chain>
float sagDbOf(float levelDb, float more)
{
    DriveFrame frame;
    frame.more = more;
    return Chain::kSag.sagDb(levelDb, Chain::ceilingDb(frame));
}

TEST(DriveSag, EachVoicingTakesOffUpToItsCeiling)
{
    // TS PRO takes nothing off at −60 dB and below, 1.5 dB at −50, and its 3 dB ceiling by −40,
    // which `more` 1 does not raise; for SATCH and MODERN LEAD a `more` of 1 raises the cut at −30
    // dB.
    const struct { const char* name; float (*sag)(float, float); float levelDb, more, sagDb; } cases[] = {
        {"TS PRO", sagDbOf<TsProChain>, -120.0f, 0.0f, 0.0f},     {"TS PRO", sagDbOf<TsProChain>, -60.0f, 0.0f, 0.0f},
        {"TS PRO", sagDbOf<TsProChain>, -50.0f, 0.0f, 1.5f},      {"TS PRO", sagDbOf<TsProChain>, -40.0f, 0.0f, 3.0f},
        {"TS PRO", sagDbOf<TsProChain>, 0.0f, 1.0f, 3.0f},
        {"SATCH", sagDbOf<SatchChain>, -50.0f, 0.0f, 2.0f},       {"SATCH", sagDbOf<SatchChain>, -30.0f, 0.0f, 4.0f},
        {"SATCH", sagDbOf<SatchChain>, -30.0f, 1.0f, 5.6f},       {"SATCH", sagDbOf<SatchChain>, 0.0f, 1.0f, 7.0f},
        {"ICE", sagDbOf<IceChain>, -50.0f, 0.0f, 1.0f},           {"ICE", sagDbOf<IceChain>, -20.0f, 1.0f, 4.0f},
        {"AC LEAD", sagDbOf<AcLeadChain>, -40.0f, 0.0f, 2.2f},    {"AC LEAD", sagDbOf<AcLeadChain>, -20.0f, 0.0f, 2.5f},
        {"MODERN LEAD", sagDbOf<ModernLeadChain>, -50.0f, 0.0f, 2.0f},
        {"MODERN LEAD", sagDbOf<ModernLeadChain>, -30.0f, 0.0f, 5.0f},
        {"MODERN LEAD", sagDbOf<ModernLeadChain>, -30.0f, 1.0f, 6.0f},
        {"MODERN LEAD", sagDbOf<ModernLeadChain>, -120.0f, 1.0f, 0.0f}};
    for (const auto& c : cases) EXPECT_NEAR(c.sag(c.levelDb, c.more), c.sagDb, 1e-4f) << c.name << " " << c.levelDb;
    // gain turns the cut into a linear factor: 1.5 dB off gives 10^(−1.5/20), about 0.841.
    EXPECT_NEAR(TsProChain::kSag.gain(-50.0f, 3.0f), std::pow(10.0f, -1.5f / 20.0f), 1e-6f);
}

TEST(DriveSag, EnvelopeOfALoudSignalLowersTheGain)
{
    // At a steady -20 dB sine the envelope settles near the peak level, where TS PRO's sag is at its ceiling.
    TsProVoicing voicing;
    voicing.prepare(ProcessSpec{kDriveRate, 128, 1});
    DriveRamps ramps = restingRamps(1.0f, 1.0f);
    std::vector<float> x = sineWave(500.0, 24000, 0.1), unused(x.size());
    AudioThreadScope scope;
    runStereo(x, unused, 128, [&](AudioBufferView& v) {
        // One channel only, so the second vector serves just to give runStereo a pointer.
        v.numChannels = 1;
        voicing.process(v, ramps);
    });
    EXPECT_GT(voicing.envelopeDb(), -40.0f);
    EXPECT_LT(voicing.envelopeDb(), -20.0f);
    // Silence lets it fall away.
    std::fill(x.begin(), x.end(), 0.0f);
    runStereo(x, unused, 128, [&](AudioBufferView& v) {
        v.numChannels = 1;
        voicing.process(v, ramps);
    });
    EXPECT_LT(voicing.envelopeDb(), -100.0f);
    EXPECT_EQ(scope.allocations(), 0);
}

// Small-signal gain at `hz` of TS PRO at drive 1 (linear there: no sag, no clipping).
double tsProGainDb(float midFocus, double hz)
{
    TsProVoicing voicing;
    voicing.prepare(ProcessSpec{kDriveRate, 128, 2});
    DriveRamps ramps = restingRamps(1.0f, 1.0f, 0.5f, 0.0f, midFocus);
    // An amplitude of 1e-4 (−80 dB) keeps the voicing linear, so the output-to-input ratio is a
    // pure gain.
    std::vector<float> left = sineWave(hz, 9600, 1e-4), right = left;
    AudioThreadScope scope;
    runStereo(left, right, 128, [&](AudioBufferView& v) { voicing.process(v, ramps); });
    EXPECT_EQ(scope.allocations(), 0);
    return dB(amplitudeAt(left, hz, 4800) / 1e-4);
}

TEST(TsProVoicing, MidFocusPeakActsAnOctaveAboveItsDesignFrequency)
{
    // Designed at 900 Hz for the base rate, run on the 2× signal: it peaks at 1800 Hz.
    const double at1800 = tsProGainDb(1.0f, 1800.0) - tsProGainDb(0.0f, 1800.0);
    const double at900 = tsProGainDb(1.0f, 900.0) - tsProGainDb(0.0f, 900.0);
    EXPECT_NEAR(at1800, 6.0, 0.3);
    EXPECT_LT(at900, 2.5);
}

TEST(TwoTimesVoicing, ReadsOnlyItsOwnControlsAndHandlesTwoChannels)
{
    TsProVoicing voicing;
    voicing.prepare(ProcessSpec{kDriveRate, 64, 3});
    DriveRamps ramps = restingRamps(2.0f, 1.0f);
    ramps.level.length = ramps.more.length = 480;
    ramps.level.retarget(0.5f);
    ramps.more.retarget(1.0f);  // TS PRO has no "more": it must not move
    std::vector<float> a = sineWave(440.0, 100, 0.5), b = a, c = a;
    const std::vector<float> input = a;
    float* channels[3] = {a.data(), b.data(), c.data()};
    // 100 frames and three channels, more than the 64 frames the voicing was prepared for.
    AudioBufferView view{channels, 3, 100};
    {
        AudioThreadScope scope;
        voicing.process(view, ramps);
        EXPECT_EQ(scope.allocations(), 0);
    }
    EXPECT_EQ(ramps.more.current, 0.0f);
    EXPECT_EQ(ramps.level.remaining, 480 - 64);  // one step per processed frame
    EXPECT_EQ(a, b);
    EXPECT_EQ(c, input);
    // Frames past the prepared 64 are left unprocessed.
    for (size_t i = 64; i < 100; ++i) ASSERT_EQ(a[i], input[i]);
}

TEST(SantoStages, GainsFollowTheDriveAndToneLaws)
{
    // Drive 1 and drive 0 both give unity stages; at drive 15 raising tone moves gain from the
    // first stage to the second, and drive 30 with tone 1 must equal drive 15 with tone 2.
    const struct { float drive, tone, g1, g2; } cases[] = {
        {1.0f, 0.5f, 1.0f, 1.0f},         {0.0f, 1.0f, 1.0f, 1.0f},
        {15.0f, 0.0f, 6.75f, 8.65f},      {15.0f, 0.5f, 6.0f, 10.225f},
        {30.0f, 1.0f, 5.25f, 11.8f},      {15.0f, 2.0f, 5.25f, 11.8f}};
    for (const auto& c : cases) {
        const SantoStageGains g = santoStageGains(c.drive, c.tone);
        EXPECT_NEAR(g.first, c.g1, 1e-4f) << c.drive << " " << c.tone;
        EXPECT_NEAR(g.second, c.g2, 1e-4f) << c.drive << " " << c.tone;
    }
}

TEST(SantoInputLeveller, SettlesAroundMinusTwentyDb)
{
    // The −30 dB row expects half the distance to −20 dB (+3), while −40 and 0 dB expect +6 and −6
    // dB.
    const struct { float magnitude; float liftDb; } cases[] = {
        {0.1f, 0.0f}, {0.01f, 6.0f}, {1.0f, -6.0f}, {0.031622777f, 3.0f}};
    for (const auto& c : cases) {
        SantoVoicing voicing;
        voicing.prepare(ProcessSpec{kDriveRate, 128, 2});
        DriveRamps ramps = restingRamps(3.0f, 1.0f);
        std::vector<float> left(10 * 48000), right;
        // Alternating ±magnitude gives a steady level at the Nyquist rate, run for 10 s so the
        // leveller settles.
        for (size_t i = 0; i < left.size(); ++i) left[i] = (i % 2 == 0) ? c.magnitude : -c.magnitude;
        right = left;
        AudioThreadScope scope;
        runStereo(left, right, 128, [&](AudioBufferView& v) { voicing.process(v, ramps); });
        EXPECT_EQ(scope.allocations(), 0);
        EXPECT_NEAR(voicing.inputLiftDb(0), c.liftDb, 0.05f) << c.magnitude;
        EXPECT_NEAR(voicing.inputLiftDb(1), c.liftDb, 0.05f) << c.magnitude;
    }
}

TEST(SantoSoftLimit, PassesUpTo094AndNeverReachesOne)
{
    // Inputs up to ±0.94 pass bit-exact; beyond that, even at 1e6, output stays strictly between
    // 0.94 and 1 and is odd-symmetric.
    for (float x : {0.0f, 0.5f, -0.94f, 0.94f}) EXPECT_EQ(santoSoftLimit(x), x);
    for (float x : {0.95f, 1.0f, 3.0f, 1e6f}) {
        EXPECT_GT(santoSoftLimit(x), 0.94f);
        EXPECT_LT(santoSoftLimit(x), 1.0f);
        EXPECT_EQ(santoSoftLimit(-x), -santoSoftLimit(x));
    }
}

TEST(SantoVoicing, HoldsAFullScaleSineBelowOneAndZeroesANonFiniteFrame)
{
    SantoVoicing voicing;
    voicing.prepare(ProcessSpec{kDriveRate, 128, 2});
    DriveRamps ramps = restingRamps(20.0f, 1.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f);
    std::vector<float> left = sineWave(150.0, 24000, 1.0), right = left;
    left[20000] = std::numeric_limits<float>::quiet_NaN();
    AudioThreadScope scope;
    runStereo(left, right, 128, [&](AudioBufferView& v) { voicing.process(v, ramps); });
    EXPECT_EQ(scope.allocations(), 0);
    float peak = 0.0f;
    // The peak is taken before the NaN frame, where the limit must keep it above 0.9 but below 1.
    for (size_t i = 0; i < 20000; ++i) peak = std::max(peak, std::fabs(left[i]));
    EXPECT_GT(peak, 0.9f);
    EXPECT_LT(peak, 1.0f);
    // The NaN frame must come out as zero, and every later left sample must stay finite, so it
    // does not spread.
    EXPECT_EQ(left[20000], 0.0f);
    for (float v : left) ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(*std::max_element(right.begin(), right.end()), 1.0f);
}

}  // namespace
