/*
 * Tests QuilloDriveEngine: equal-power crossfades between models, queued and collapsed model
 * requests, parameter clamping, per-model trim and makeup, fallback for unknown indices,
 * block-size independence, the tone stack's neutral bypass and band gains, and hand-off through
 * QuilloEngineHandle. run feeds one signal to both channels in blocks, returns the left, and
 * checks for zero allocations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "allocation_guard.h"
#include "drive_probe.h"
#include "dsp/nodes/drive/drive_tone_stack.h"
#include "dsp/nodes/quillo_drive_engine.h"
#include "dsp/quillo_engine_handle.h"

using namespace quillo::dsp;
using namespace quillo::dsp::nodes;
using namespace quillo::test;

namespace {

using Settings = std::vector<std::pair<int32_t, float>>;

std::unique_ptr<QuilloDriveEngine> makeEngine(int32_t model, const Settings& settings = {}, int32_t block = 128)
{
    // Model and settings go in before prepare, so the chosen model is current from the first block
    // with no fade.
    auto engine = std::make_unique<QuilloDriveEngine>();
    engine->selectModel(model);
    for (const auto& [param, value] : settings) engine->setParameter(param, value);
    engine->prepare(ProcessSpec{kDriveRate, block, 2});
    return engine;
}

// Stereo signal through the engine in blocks; returns the left channel.
std::vector<float> run(QuilloDriveEngine& engine, std::vector<float> left, int32_t block = 128)
{
    std::vector<float> right = left;
    AudioThreadScope scope;
    runStereo(left, right, block, [&](AudioBufferView& v) { engine.process(v); });
    EXPECT_EQ(scope.allocations(), 0);
    return left;
}

TEST(QuilloDriveEngine, CrossfadesWithEqualPowerOverThirtyMilliseconds)
{
    // 48 blocks of 128 frames; the switch falls after the fourth block, at frame 512.
    const std::vector<float> input = sineWave(300.0, 48 * 128, 0.05);
    const size_t switchAt = 4 * 128;
    auto fading = makeEngine(1);
    std::vector<float> out(input.begin(), input.begin() + switchAt);
    out = run(*fading, out);
    fading->selectModel(4);
    const std::vector<float> tail(input.begin() + switchAt, input.end());
    const std::vector<float> mixed = run(*fading, tail);

    // References: model 1 all along, and model 4 fresh from the switch (it never ran before it).
    auto oldModel = makeEngine(1);
    const std::vector<float> before = run(*oldModel, input);
    auto newModel = makeEngine(4);
    const std::vector<float> after = run(*newModel, tail);

    // 1440 frames is 30 ms at 48 kHz.
    ASSERT_EQ(fading->fadeLength(), 1440);
    for (size_t i = 0; i < tail.size(); ++i) {
        // p runs from 0 to 1 over 1440 frames; sine and cosine of p × π/2 weight new and old
        // outputs so their squares sum to 1, e.g. at i = 720 both are about 0.7071.
        const float p = i < 1440 ? static_cast<float>(i) / 1440.0f : 1.0f;
        const float a = p * 1.5707964f;
        const float expected = std::sin(a) * after[i] + std::cos(a) * before[switchAt + i];
        // Absolute floor plus relative term covers samples near zero and large ones.
        ASSERT_NEAR(mixed[i], expected, 1e-6f + 1e-5f * std::fabs(expected)) << i;
    }
    EXPECT_EQ(fading->currentModel(), 4);
    EXPECT_EQ(fading->fadeRemaining(), 0);
}

TEST(QuilloDriveEngine, ARequestDuringAFadeWaitsAndTheLastOfTwoWins)
{
    auto engine = makeEngine(1);
    std::vector<float> block = sineWave(200.0, 128, 0.1);
    run(*engine, block);
    engine->selectModel(5);
    engine->selectModel(4);  // two requests between the same blocks: one fade, to the later one
    run(*engine, block);
    EXPECT_EQ(engine->currentModel(), 4);
    // The fade to 4 began with this block, and 128 of its frames are spent.
    EXPECT_EQ(engine->fadeRemaining(), 1440 - 128);
    // A request during a fade does not interrupt it: the current model stays 4 until the fade runs
    // out.
    engine->selectModel(2);
    int32_t blocks = 1;
    // blocks starts at 1 to count the block already run, so it totals every block of the fade.
    while (engine->fadeRemaining() > 0) {
        run(*engine, block);
        EXPECT_EQ(engine->currentModel(), 4);
        ++blocks;
    }
    EXPECT_EQ(blocks, 12);  // 1440 / 128, rounded up
    run(*engine, block);
    // The queued request starts its own fade on the first block after the previous one ends.
    EXPECT_EQ(engine->currentModel(), 2);
    EXPECT_EQ(engine->fadeRemaining(), 1440 - 128);
}

TEST(QuilloDriveEngine, SwitchesAtOnceWhenAFadeHasNoRoom)
{
    // Selected before prepare: current from the first block.
    auto engine = makeEngine(6);
    EXPECT_EQ(engine->currentModel(), 6);
    EXPECT_EQ(engine->fadeRemaining(), 0);

    // The switch to 3 must complete within this single 64-frame, three-channel call, leaving no
    // fade pending.
    engine->selectModel(3);
    std::vector<float> a(64, 0.1f), b = a, c = a;
    float* channels[3] = {a.data(), b.data(), c.data()};
    AudioBufferView view{channels, 3, 64};
    {
        AudioThreadScope scope;
        engine->process(view);
        EXPECT_EQ(scope.allocations(), 0);
    }
    EXPECT_EQ(engine->currentModel(), 3);
    EXPECT_EQ(engine->fadeRemaining(), 0);
}

// Each row: a setting and one that must sound the same (or, with `sign` -1, inverted).
struct ClampCase {
    const char* name;
    int32_t param;
    float value;
    float equivalent;
    float sign;
};

class DriveParameterClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(DriveParameterClamp, SoundsLikeItsLimit)
{
    const ClampCase& c = GetParam();
    const std::vector<float> input = sineWave(700.0, 4800, 0.2);
    for (int32_t model : {0, 1, 2, 6}) {
        auto a = makeEngine(model, {{c.param, c.value}});
        auto b = makeEngine(model, {{c.param, c.equivalent}});
        const std::vector<float> out = run(*a, input);
        const std::vector<float> ref = run(*b, input);
        // From 20 ms on: the Klon stage glides from its own defaults for its first 10 ms.
        for (size_t i = 960; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], c.sign * ref[i]) << "model " << model << " " << i;
    }
}

// Drive below 1 plays as 1, negative level as its inversion, tone and more stop at 1, tight at 0,
// bass and treble at ±12 dB, NaN on parameter 3 plays as 0, unknown parameter 11 changes nothing,
// and trim −95 plays as −100.
INSTANTIATE_TEST_SUITE_P(Rows, DriveParameterClamp, ::testing::Values(
    ClampCase{"DriveBelowOne", 0, 0.2f, 1.0f, 1.0f},
    ClampCase{"NegativeLevelInverts", 1, -0.5f, 0.5f, -1.0f},
    ClampCase{"ToneAboveOne", 2, 1.7f, 1.0f, 1.0f},
    ClampCase{"TightBelowZero", 5, -3.0f, 0.0f, 1.0f},
    ClampCase{"MoreAboveOne", 6, 4.0f, 1.0f, 1.0f},
    ClampCase{"BassAboveTwelve", 7, 20.0f, 12.0f, 1.0f},
    ClampCase{"TrebleBelowMinusTwelve", 9, -30.0f, -12.0f, 1.0f},
    ClampCase{"NotANumberIgnored", 3, std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f},
    ClampCase{"TrimAtMinus95KeepsModelTrims", 10, -95.0f, -100.0f, 1.0f},
    ClampCase{"UnknownParameterIgnored", 11, 5.0f, 0.0f, 1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuilloDriveEngine, ModelTrimReplacesEachModelsInputTrimAndMakeup)
{
    // At -100 dBFS and drive 1 every model is linear, so removing the trims
    // (parameter 10 = 0) changes the output by exactly the model's makeup.
    const std::array<float, 7> makeupDb{0.6f, 7.1f, 10.2f, 8.7f, 6.8f, 9.7f, 11.3f};
    const std::vector<float> input = sineWave(1000.0, 24000, 1e-5);
    for (int32_t model = 0; model < 7; ++model) {
        // Both engines run at drive 1; the untrimmed one also sets parameter 10 to 0.
        auto trimmed = makeEngine(model, {{0, 1.0f}});
        auto untrimmed = makeEngine(model, {{0, 1.0f}, {10, 0.0f}});
        // 1e-5 is −100 dBFS; measurement starts at frame 12000 (250 ms) to skip settling.
        const double a = amplitudeAt(run(*trimmed, input), 1000.0, 12000);
        const double b = amplitudeAt(run(*untrimmed, input), 1000.0, 12000);
        EXPECT_NEAR(dB(a / b), makeupDb[static_cast<size_t>(model)], 0.05) << "model " << model;
    }
}

TEST(QuilloDriveEngine, AnIndexOutsideTheTablePlaysAsModelZero)
{
    const std::vector<float> input = sineWave(440.0, 4800, 0.3);
    auto nine = makeEngine(9, {{7, 6.0f}});
    auto zero = makeEngine(0, {{7, 6.0f}});
    // Index 9 lies past the seven models and must give bit-identical output to model 0.
    EXPECT_EQ(run(*nine, input), run(*zero, input));
    EXPECT_EQ(nine->currentModel(), 9);  // the index is kept as sent
}

TEST(QuilloDriveEngine, UnevenBlocksGiveTheSameOutputForEveryModel)
{
    const std::vector<float> input = sineWave(260.0, 3000, 0.3);
    for (int32_t model = 0; model < 7; ++model) {
        auto a = makeEngine(model);
        auto b = makeEngine(model);
        // 41 divides neither 3000 nor 128, so every model must carry its state across arbitrary
        // block boundaries.
        EXPECT_EQ(run(*a, input, 128), run(*b, input, 41)) << "model " << model;
    }
}

TEST(DriveToneStack, NeutralPassesUntouchedUntilItHasOnceFiltered)
{
    DriveToneStack stack;
    stack.prepare(48000.0f);
    const ToneStackFrequencies row{1600, 3000, 180, 1000, 2500};
    const int32_t segment = 4800;
    std::vector<float> x = sineWave(3000.0, 3 * segment, 0.5);
    const std::vector<float> input = x;
    auto processSegment = [&](int32_t index, float bassDb) {
        float* ch[1] = {x.data() + index * segment};
        AudioBufferView view{ch, 1, segment};
        AudioThreadScope scope;
        // Tone 0.5 with every other gain at 0 is neutral; only bassDb varies between segments.
        stack.process(view, row, 0.5f, 0.0f, bassDb, 0.0f, 0.0f);
        EXPECT_EQ(scope.allocations(), 0);
    };
    processSegment(0, 0.0f);
    // The first neutral segment must come back bit-exact and leave the stack inactive.
    EXPECT_TRUE(std::equal(x.begin(), x.begin() + segment, input.begin()));
    EXPECT_FALSE(stack.active());

    // A +6 dB bass segment switches filtering on; back at neutral it stays on until its output
    // settles within 1e-5 over the last 1000 frames.
    processSegment(1, 6.0f);
    processSegment(2, 0.0f);
    EXPECT_TRUE(stack.active());
    EXPECT_FALSE(std::equal(x.begin() + 2 * segment, x.end(), input.begin() + 2 * segment));  // still filtering
    for (size_t i = 3 * segment - 1000; i < x.size(); ++i) ASSERT_NEAR(x[i], input[i], 1e-5f) << i;  // flat
}

TEST(DriveToneStack, ToneTiltsAndShelvesMoveTheirBands)
{
    const ToneStackFrequencies row{1600, 3000, 180, 1000, 2500};
    // Each call uses a fresh stack and measures from frame 9600 (200 ms), so results do not depend
    // on earlier calls.
    auto gainDb = [&](double hz, float tone, float bass) {
        DriveToneStack stack;
        stack.prepare(48000.0f);
        std::vector<float> x = sineWave(hz, 19200, 0.1);
        float* ch[1] = {x.data()};
        AudioBufferView view{ch, 1, static_cast<int32_t>(x.size())};
        stack.process(view, row, tone, 0.0f, bass, 0.0f, 0.0f);
        return dB(amplitudeAt(x, hz, 9600) / 0.1);
    };
    EXPECT_NEAR(gainDb(12000.0, 1.0f, 0.0f), 9.0, 0.5);   // tilt up: +9 dB above the tilt frequency
    EXPECT_NEAR(gainDb(40.0, 1.0f, 0.0f), -3.0, 0.5);     // and a third of it, opposite, far below
    EXPECT_NEAR(gainDb(12000.0, 0.0f, 0.0f), -9.0, 0.5);
    EXPECT_NEAR(gainDb(30.0, 0.5f, 12.0f), 12.0, 0.5);    // bass shelf at 180 Hz
    EXPECT_NEAR(gainDb(10000.0, 0.5f, 12.0f), 0.0, 0.2);
}

TEST(QuilloDriveEngine, TheEngineHandsItsRememberedModelAndParametersToSlotThree)
{
    QuilloEngineHandle handle;
    // The model index set on the handle before prepareEngine must be the drive node's starting
    // model.
    handle.driveModelIndex = 5;
    handle.prepareEngine(ProcessSpec{kDriveRate, 128, 2});
    auto* drive = dynamic_cast<QuilloDriveEngine*>(&handle.chain().node(kSlotDrive)->inner());
    ASSERT_NE(drive, nullptr);
    EXPECT_STREQ(drive->name(), "QuilloDriveEngine");
    EXPECT_EQ(drive->currentModel(), 5);
    // Tone (parameter 2) and model trim (parameter 10) sent through the handle on slot 3 must
    // reach the engine.
    handle.applyParameter(ParamChange{3, 2, 0.9f});
    handle.applyParameter(ParamChange{3, 10, -3.0f});
    // Tone is checked on its ramp target, since no processing has run to move its current value.
    EXPECT_FLOAT_EQ(drive->ramps().tone.target, 0.9f);
    EXPECT_FLOAT_EQ(drive->modelTrimDb(), -3.0f);
}

}  // namespace
