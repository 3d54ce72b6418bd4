// Time behaviour of the preamp: gain smoothing, pickup blend, automatic gain,
// notch glide, microphone fade, saturation and the transient shaper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "allocation_guard.h"
#include "dsp/nodes/acoustic_preamp_node.h"
#include "dsp/quillo_engine_handle.h"
#include "preamp_reference.h"

using quillo::dsp::ProcessSpec;
using quillo::dsp::QuilloEngineHandle;
using quillo::dsp::nodes::AcousticPreampNode;
using namespace quillo::test;

static_assert(AcousticPreampNode::kPickupPosition == QuilloEngineHandle::kPreampPickupPosition,
              "the engine forwards the pickup position under the preamp's own number");

namespace {
constexpr int32_t kBlock = 128;

struct PreparedPreamp {
    explicit PreparedPreamp(const Settings& settings = {}, double rate = kRate)
    {
        for (const auto& [param, value] : settings) node.setParameter(param, value);
        node.prepare(ProcessSpec{rate, kBlock, 2});
    }
    void send(const Settings& settings)
    {
        for (const auto& [param, value] : settings) node.setParameter(param, value);
    }
    // Runs a mono signal through both channels; returns channel 0.
    std::vector<float> run(const std::vector<float>& signal)
    {
        Channels io{signal, signal};
        AudioThreadScope scope;
        processInBlocks(node, io, kBlock);
        EXPECT_EQ(scope.allocations(), 0);
        return io[0];
    }
    AcousticPreampNode node;
};

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Ratio in dB of the hz component of two signals over [from, from + count).
double attenuationDb(const std::vector<float>& out, const std::vector<float>& ref, double hz, size_t from, size_t count)
{
    return toDb(amplitudeAt(out, hz, from, count) / amplitudeAt(ref, hz, from, count));
}
}  // namespace

// ---------------------------------------------------------------------------
struct GainCase {
    const char* name;
    Settings change;      // sent after 10 ms
    double finalGain;
};

class PreampOutputGain : public ::testing::TestWithParam<GainCase> {};

// The output gain moves over about 20 ms of blocks and is ramped inside each
// block, so it never steps at a block edge.
TEST_P(PreampOutputGain, MovesSmoothlyToTheNewGain)
{
    const GainCase& c = GetParam();
    const std::vector<float> input = sine(1000, 19200, 0.25f);
    PreparedPreamp changed;
    PreparedPreamp steady;
    const size_t switchAt = 480;  // a block edge away from the tone's zero crossings
    const std::vector<float> head(input.begin(), input.begin() + switchAt);
    const std::vector<float> tail(input.begin() + switchAt, input.end());
    std::vector<float> out = changed.run(head);
    changed.send(c.change);
    out = concat(out, changed.run(tail));
    const std::vector<float> ref = steady.run(input);

    double previous = 1.0;
    size_t previousAt = 0;
    double largestStep = 0.0;  // per sample
    double gainAt20ms = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (std::fabs(ref[i]) < 0.05f) continue;  // the ratio is meaningless near zero crossings
        const double gain = out[i] / ref[i];
        if (i < switchAt) {
            EXPECT_EQ(gain, 1.0);
        }
        if (i > 0) largestStep = std::max(largestStep, std::fabs(gain - previous) / static_cast<double>(i - previousAt));
        previous = gain;
        previousAt = i;
        if (i <= switchAt + 960) gainAt20ms = gain;
    }
    EXPECT_NEAR(previous, c.finalGain, 1e-4);
    // Most of the way after 20 ms, but not there at once.
    EXPECT_GT(std::fabs(gainAt20ms - 1.0), 0.5 * std::fabs(c.finalGain - 1.0));
    EXPECT_LT(std::fabs(gainAt20ms - 1.0), 0.9 * std::fabs(c.finalGain - 1.0));
    // One block's share of the change spread over its 128 samples.
    EXPECT_LT(largestStep, 0.2 * std::fabs(c.finalGain - 1.0) / 128 * 1.5);
}

INSTANTIATE_TEST_SUITE_P(Changes, PreampOutputGain,
                         ::testing::Values(GainCase{"BoostOnDoubles", {{19, 1}}, std::pow(10.0, 6.0 / 20)},
                                           GainCase{"VolumeFive", {{21, 5}}, 0.25},
                                           GainCase{"VolumeZero", {{21, 0}}, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The pickup position picks the voicing's blend; the blend is measured as the
// share of the voiced path at the frequencies where the voicing differs most.
struct BlendCase {
    const char* name;
    Settings settings;
    double blend;
};

class PreampPickup : public ::testing::TestWithParam<BlendCase> {};

TEST_P(PreampPickup, SetsTheBlendFromTheVoicingTable)
{
    const BlendCase& c = GetParam();
    auto impulseDft = [](Settings settings, double hz) {
        settings.push_back({27, 0});  // no pickup correction: the voiced path is row 4 alone
        PreparedPreamp p(settings);
        std::vector<float> in(1 << 16, 0.0f);
        in[0] = 1e-3f;  // keeps row 4's saturation linear
        return dft(p.run(in), hz);
    };
    const std::vector<Section> row4 = {{Section::kPeaking, 101, 19, 4}, {Section::kPeaking, 188, 13, 2.5},
                                       {Section::kPeaking, 368, 20, 1.5}, {Section::kPeaking, 180, 1.5, 3.5},
                                       {Section::kPeaking, 2500, 1.5, -2.5}};
    Settings dry = c.settings;
    dry.push_back({10, 0});
    double num = 0, den = 0;
    for (double hz : {101.0, 150.0, 180.0, 188.0, 2500.0}) {
        const std::complex<double> v = response(row4, hz) - 1.0;
        const std::complex<double> r = impulseDft(c.settings, hz) / impulseDft(dry, hz) - 1.0;
        num += std::real(std::conj(v) * r);
        den += std::norm(v);
    }
    EXPECT_NEAR(num / den, c.blend, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, PreampPickup,
    ::testing::Values(BlendCase{"DefaultPositionTwo", {{9, 4}}, 0.65},
                      BlendCase{"PositionOneFromZeroPointFour", {{9, 4}, {100, 0.4f}}, 0.35},
                      BlendCase{"PositionThreeFromThreePointSeven", {{9, 4}, {100, 3.7f}}, 1.0},
                      BlendCase{"PositionKeptWhenTheVoicingChanges", {{100, 1}, {9, 1}, {9, 4}}, 0.35},
                      BlendCase{"BlendSentAfterwardsWins", {{9, 4}, {100, 1}, {10, 0.2f}}, 0.2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
struct AgcCase {
    const char* name;
    double levelDb;      // power of a steady input
    float amount;
    double targetDb;
    double halfwayLo, halfwayHi;  // seconds until half the target is reached
};

class PreampAutomaticGain : public ::testing::TestWithParam<AgcCase> {};

// Gain falls fast (5 ms) and rises slowly (350 ms) toward clamp(-15 - L, -6, 12) × amount.
TEST_P(PreampAutomaticGain, SettlesOnTheTargetWithItsTiming)
{
    const AgcCase& c = GetParam();
    PreparedPreamp p({{23, 1}, {24, c.amount}});
    const auto level = static_cast<float>(std::pow(10.0, c.levelDb / 20.0));
    // A steady level with a small tone on top to measure the gain actually applied.
    const std::vector<float> tone = sine(1000, 48000 * 4, 2e-4f);
    std::vector<float> in(tone.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = level + tone[i];

    double halfway = -1.0;
    Channels io{in, in};
    float* pointers[2];
    AudioThreadScope scope;
    for (size_t offset = 0; offset < in.size(); offset += kBlock) {
        pointers[0] = io[0].data() + offset;
        pointers[1] = io[1].data() + offset;
        quillo::dsp::AudioBufferView view{pointers, 2, kBlock};
        p.node.process(view);
        if (halfway < 0 && c.targetDb != 0 && std::fabs(p.node.agcGainDb()) >= 0.5 * std::fabs(c.targetDb))
            halfway = static_cast<double>(offset + kBlock) / kRate;
        if (c.targetDb == 0) {
            ASSERT_EQ(p.node.agcGainDb(), 0.0f);
        }
    }
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_NEAR(p.node.agcGainDb(), c.targetDb, 0.05);
    if (c.targetDb != 0) {
        EXPECT_GE(halfway, c.halfwayLo);
        EXPECT_LE(halfway, c.halfwayHi);
    }
    // The gain the readout reports is the gain the signal gets.
    const size_t last = in.size() - 4800;
    const double expected = 2e-4 * std::pow(10.0, c.targetDb / 20.0) *
                            std::abs(response({{Section::kHighPass, 70, 0.707, 0}, {Section::kLowPass, 19500, 0.707, 0}}, 1000));
    EXPECT_NEAR(amplitudeAt(io[0], 1000, last, 4800) / expected, 1.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, PreampAutomaticGain,
    ::testing::Values(AgcCase{"QuietRaisedSlowly", -25, 1.0f, 10, 0.2, 0.3},
                      AgcCase{"QuietHalfAmount", -25, 0.5f, 5, 0.2, 0.3},
                      AgcCase{"VeryQuietRaisedAtMostTwelve", -40, 1.0f, 12, 0.2, 0.3},
                      AgcCase{"LoudLoweredFast", -5, 1.0f, -6, 0.001, 0.02},
                      AgcCase{"BelowTheFloorLeftAlone", -60, 1.0f, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreampAutomaticGain, ReturnsToZeroWhenSwitchedOffOrWhenTheSignalFades)
{
    const std::vector<float> quiet(48000 * 3, static_cast<float>(std::pow(10.0, -25.0 / 20)));
    {
        PreparedPreamp p({{23, 1}, {24, 1}});
        p.run(quiet);
        ASSERT_NEAR(p.node.agcGainDb(), 10.0, 0.05);
        p.send({{23, 0}});
        p.run(std::vector<float>(quiet.begin(), quiet.begin() + kBlock));
        EXPECT_GT(p.node.agcGainDb(), 2.0f);   // gliding back, not reset at once
        EXPECT_LT(p.node.agcGainDb(), 9.0f);
        p.run(std::vector<float>(quiet.begin(), quiet.begin() + 4800));
        EXPECT_EQ(p.node.agcGainDb(), 0.0f);
    }
    {
        PreparedPreamp p({{23, 1}, {24, 1}});
        p.run(quiet);
        p.run(std::vector<float>(48000 * 4, static_cast<float>(std::pow(10.0, -70.0 / 20))));
        EXPECT_NEAR(p.node.agcGainDb(), 0.0, 0.01);
    }
}

// ---------------------------------------------------------------------------
// A notch change glides over about 30 ms; a change of q alone is applied too.
TEST(PreampNotches, GlideToNewSettingsWithoutAJump)
{
    const std::vector<float> tone500 = sine(500, 48000, 0.5f);
    PreparedPreamp p;
    PreparedPreamp ref;
    p.send({{1, 500}, {2, -24}});
    const std::vector<float> out = p.run(tone500);
    const std::vector<float> refOut = ref.run(tone500);
    double previous = 0.0;
    for (size_t w = 0; w < 30; ++w) {  // 10 ms windows
        const double db = attenuationDb(out, refOut, 500, w * 480, 480);
        EXPECT_LE(db, previous + 0.05) << "window " << w;
        previous = db;
        if (w == 0) {
            EXPECT_GT(db, -12.0);
        }
    }
    EXPECT_NEAR(attenuationDb(out, refOut, 500, 48000 - 4800, 4800), -24.0, 0.2);

    // Now widen the notch: 400 Hz is cut far more at q 2 than at q 15.
    const std::vector<float> tone400 = sine(400, 48000, 0.5f);
    const double narrow = attenuationDb(p.run(tone400), ref.run(tone400), 400, 48000 - 4800, 4800);
    p.send({{7, 2}});
    const double wide = attenuationDb(p.run(tone400), ref.run(tone400), 400, 48000 - 4800, 4800);
    EXPECT_NEAR(wide, toDb(std::abs(response({{Section::kPeaking, 500, 2, -24}}, 400))), 0.2);
    EXPECT_GT(narrow, -3.0);
}

// ---------------------------------------------------------------------------
TEST(PreampMicrophone, FadesInAndReportsItsPosition)
{
    PreparedPreamp p({{10, 1}});
    p.send({{25, 1}, {26, 0.7f}});
    EXPECT_EQ(p.node.micPosition(), 0.0f);
    const std::vector<float> tone = sine(8000, 48000, 0.1f);
    p.run(std::vector<float>(tone.begin(), tone.begin() + 2400));  // 50 ms: on its way
    EXPECT_GT(p.node.micPosition(), 0.3f);
    EXPECT_LT(p.node.micPosition(), 0.6f);
    p.run(tone);
    EXPECT_NEAR(p.node.micPosition(), 0.7f, 1e-3);
}

// Samples past the 4096th of a block get no microphone model, and nothing is
// written past the per-sample arrays.
TEST(PreampMicrophone, LongBlocksPassTheirTailWithoutTheMicModel)
{
    constexpr int32_t kFrames = 12288;
    auto runLong = [](const Settings& settings) {
        AcousticPreampNode node;
        for (const auto& [param, value] : settings) node.setParameter(param, value);
        node.prepare(ProcessSpec{kRate, kFrames, 1});
        std::vector<float> io(kFrames, 0.0f);
        io[6000] = 1.0f;
        float* ch[1] = {io.data()};
        quillo::dsp::AudioBufferView view{ch, 1, kFrames};
        AudioThreadScope scope;
        node.process(view);
        EXPECT_EQ(scope.allocations(), 0);
        return io;
    };
    const std::vector<float> withMic = runLong({{25, 1}, {26, 1}, {10, 1}});
    const std::vector<float> without = runLong({});
    for (int32_t i = 0; i < kFrames; ++i) ASSERT_NEAR(withMic[i], without[i], 1e-5f) << i;
}

// ---------------------------------------------------------------------------
struct SaturationCase {
    const char* name;
    float voicing;
    double drive, even;   // the voicing's saturation: drive and share of even harmonics
    float amplitude;      // of a 300 Hz input tone
};

class PreampSaturation : public ::testing::TestWithParam<SaturationCase> {};

// The first three harmonics of the output match the soft clip applied to the
// tone and then the equaliser's response.
TEST_P(PreampSaturation, HarmonicsFollowTheVoicingsSoftClip)
{
    const SaturationCase& c = GetParam();
    // Harmonic k of the soft clip of amplitude × sin, by numeric integration.
    auto clipHarmonic = [&](int k) {
        constexpr int kSteps = 20000;
        std::complex<double> sum = 0.0;
        for (int i = 0; i < kSteps; ++i) {
            const double theta = 2.0 * std::numbers::pi * (i + 0.5) / kSteps;
            const double y = std::clamp(c.amplitude * std::sin(theta) * c.drive, -1.0, 1.0);
            sum += (y - y * y * y / 3.0 + c.even * y * y) / c.drive * std::polar(1.0, -k * theta);
        }
        return 2.0 * std::abs(sum) / kSteps;
    };
    // Direct path only, so the voicing's filters stay out of it.
    PreparedPreamp p({{9, c.voicing}, {10, 0}});
    const std::vector<float> out = p.run(sine(300, 48000, c.amplitude));
    const std::vector<Section> eq = {{Section::kHighPass, 70, 0.707, 0}, {Section::kLowPass, 19500, 0.707, 0}};
    for (int k = 1; k <= 3; ++k) {
        const double expected = clipHarmonic(k) * std::abs(response(eq, 300.0 * k));
        EXPECT_NEAR(amplitudeAt(out, 300.0 * k, 24000, 24000), expected, 0.01 * clipHarmonic(1)) << "harmonic " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Voicings, PreampSaturation,
                         ::testing::Values(SaturationCase{"Row5UnitPeakBecomesTwoThirds", 5, 1.0, 0.0, 1.0f},
                                           SaturationCase{"Row5Overdriven", 5, 1.0, 0.0, 4.0f},
                                           SaturationCase{"Row4EvenOrder", 4, 1.15, 0.08, 1.0f},
                                           SaturationCase{"Row4Overdriven", 4, 1.15, 0.08, 4.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Voicing 6 holds the high band of a sustained sound down (to -30 dB) and opens
// it at each attack, after which it dies away 60 dB in 40 ms down to that floor.
TEST(PreampTransientShaper, HighBandOpensAtAnAttackAndDiesAway)
{
    // A sustained 200 Hz body with a 10 kHz overtone, and a 1 ms click after one second.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    const size_t click = 48000;
    const auto frames = static_cast<int32_t>(click + 9600);
    const std::vector<float> body = sine(200, frames, 0.2f);
    const std::vector<float> overtone = sine(10000, frames, 0.02f);
    std::vector<float> in(body.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = body[i] + overtone[i] + (i >= click && i < click + 48 ? noise(rng) : 0.0f);

    PreparedPreamp shaped({{9, 6}, {10, 0}});
    PreparedPreamp plain({{9, 0}, {10, 0}});
    const std::vector<float> out = shaped.run(in);
    const std::vector<float> ref = plain.run(in);
    EXPECT_LT(attenuationDb(out, ref, 10000, click - 4800, 4800), -28.0);  // sustained: at the floor
    EXPECT_GT(attenuationDb(out, ref, 10000, click + 96, 240), -10.0);     // 2 to 7 ms after the click
    EXPECT_LT(attenuationDb(out, ref, 10000, click + 1920, 480), -25.0);   // 40 to 50 ms after
    EXPECT_GT(attenuationDb(out, ref, 200, click + 1920, 480), -3.0);      // the body stays
}

// With the voiced path blended out, a voicing without shaper or saturation
// gives exactly the neutral voicing's output; voicing 6's shaper changes it.
TEST(PreampTransientShaper, OnlyVoicingSixShapesTheDirectPath)
{
    std::vector<float> in(9600, 0.0f);
    for (size_t i = 4800; i < in.size(); ++i) in[i] = (i % 7 == 0) ? 0.8f : -0.1f;
    const std::vector<float> neutral = PreparedPreamp({{9, 0}, {10, 0}}).run(in);
    for (float voicing : {1.0f, 2.0f, 3.0f, 7.0f}) EXPECT_EQ(PreparedPreamp({{9, voicing}, {10, 0}}).run(in), neutral);
    EXPECT_NE(PreparedPreamp({{9, 6}, {10, 0}}).run(in), neutral);
}
