// Tiny hand-built models (tools/test_models/make_modelkit_fixtures.py), one per
// feature the shipped files lack, against the generator's float64 loops.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "allocation_guard.h"
#include "model_test_support.h"

namespace quillo::modelkit::test {
namespace {

using Json = nlohmann::json;

// Parsed once on first use and kept. Each model's entry under "models" holds "input" and "output"
// as arrays of channels.
const Json& expectations()
{
    static const Json e = Json::parse(readText(fixtureDir() / "expected.json"));
    return e;
}

class Fixture : public ::testing::TestWithParam<std::string> {};

// Frame-major interleaving of channels × frames.
std::vector<float> interleave(const Json& channels)
{
    // Assumes at least one channel, and takes every channel to be as long as channel 0.
    const std::size_t count = channels.size(), frames = channels[0].size();
    std::vector<float> out(count * frames);
    for (std::size_t c = 0; c < count; ++c)
        for (std::size_t t = 0; t < frames; ++t) out[t * count + c] = channels[c][t].get<float>();
    return out;
}

TEST_P(Fixture, MatchesTheReferenceLoopsInAnyChunkingWithoutAllocating)
{
    const Json& e = expectations()["models"][GetParam()];
    const std::vector<float> input = interleave(e["input"]);
    const std::vector<float> expected = interleave(e["output"]);
    // Frames are counted from the first input channel, per the assumption in interleave.
    const std::size_t frames = e["input"][0].size();

    std::vector<float> reference;
    // Three cuttings of the same input: the block size 7, uneven pieces taken in turn, and 48,
    // which is larger than the 7 the model was created for.
    for (const std::vector<int>& chunks : {std::vector<int>{7}, std::vector<int>{1, 5, 3, 7, 2}, std::vector<int>{48}}) {
        // Each cutting gets a fresh model, so state from the previous pass cannot leak in. Without
        // prewarm, outputs compare from the first frame.
        auto model = createFromFile(settingsFor(7), fixtureDir() / GetParam(), /*prewarm=*/false);
        ASSERT_TRUE(model);
        ASSERT_EQ(static_cast<std::size_t>(model->numInputChannels()), e["input"].size());
        ASSERT_EQ(static_cast<std::size_t>(model->numOutputChannels()), e["output"].size());
        std::vector<float> out(expected.size());
        quillo::test::AudioThreadScope scope;
        {
            NoEigenMalloc noMalloc;
            std::size_t t = 0;
            // Chunk sizes are taken in turn and the last one is clipped. With {1,5,3,7,2} and 20
            // frames, t goes 1, 6, 9, 16, 18, 19, then 5 is clipped to 1, reaching 20.
            for (std::size_t i = 0; t < frames; ++i) {
                const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(chunks[i % chunks.size()]), frames - t);
                // Both buffers are interleaved, so the offset is t times the channel count.
                model->processInterleaved(input.data() + t * model->numInputChannels(),
                                          out.data() + t * model->numOutputChannels(), static_cast<int32_t>(n));
                t += n;
            }
        }
        // Allocations seen by the scope during the processing above must be zero.
        EXPECT_EQ(scope.allocations(), 0);
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(out[i], expected[i], 2e-5 * std::max(1.0f, std::fabs(expected[i]))) << "sample " << i;
        // Chunking may only move rounding: vectorised and scalar exp differ in the last bit.
        if (reference.empty()) reference = out;
        else
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR(out[i], reference[i], 1e-6 * std::max(1.0f, std::fabs(reference[i]))) << "sample " << i;
    }
}

// Test names drop ".nam" (the last 4 characters) and every underscore, so "wavenet_film.nam"
// becomes "wavenetfilm".
INSTANTIATE_TEST_SUITE_P(Features, Fixture, ::testing::Values(
    "linear.nam", "linear_stereo.nam", "convnet.nam", "convnet_batchnorm.nam", "wavenet_dilated.nam",
    "wavenet_gated.nam", "wavenet_blended.nam", "wavenet_film.nam", "wavenet_groups.nam",
    "wavenet_condition_head.nam", "wavenet_activations.nam"),
    [](const auto& info) {
        std::string n = info.param.substr(0, info.param.size() - 4);
        std::erase(n, '_');
        return n;
    });

// Builds the text of a minimal model file. Anything in `extra` goes after the weights, so it must
// begin with a comma.
std::string nam(const std::string& architecture, const std::string& config, const std::string& weights,
                const std::string& extra = "")
{
    return R"({"version": "0.5.4", "architecture": ")" + architecture + R"(", "config": )" + config +
           R"(, "weights": )" + weights + extra + "}";
}

TEST(LinearModel, IsAnFirFilterWithTheFirstTapOnTheCurrentSample)
{
    // The first three weights are taps and the last, 0.1, is the bias.
    TemporaryNamFile file(nam("Linear", R"({"receptive_field": 3, "bias": true})", "[0.5, 0.25, -0.125, 0.1]"));
    auto model = createFromFile(settingsFor(4), file.path(), true);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->prewarmSamples(), 0);
    const std::vector<float> in = {1, 0, 0, 0, 2, 0, 0, 0, 0};
    const auto out = runInChunks(*model, in, {4}, nullptr);
    // Traced: 0.5·1+0.1 = 0.6, 0.25+0.1 = 0.35, -0.125+0.1 = -0.025, then the bias alone, 0.1. At
    // the second impulse, 0.5·2+0.1 = 1.1.
    const std::vector<float> expected = {0.6f, 0.35f, -0.025f, 0.1f, 1.1f, 0.6f, -0.15f, 0.1f, 0.1f};
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-6) << i;
}

TEST(LstmModel, OneUnitWithTheForgetGateShutIsADoubleTanhClipper)
{
    // Gates i, f, g, o: input and output saturated open, forget shut, no recurrence.
    const float w = 1.7f, b = 0.2f, wOut = 0.8f, bOut = -0.1f;
    // Read against the expected output, w drives the g gate from the input. Biases of 100 and -100
    // hold i and o open and f shut, b biases g, and wOut and bOut form the output head. The cell
    // is therefore tanh(w·x+b), and the output takes a second tanh.
    const std::string weights = "[0, 0, 0, 0, " + std::to_string(w) + ", 0, 0, 0, " + "100, -100, " + std::to_string(b) +
                                ", 100, 0, 0, " + std::to_string(wOut) + ", " + std::to_string(bOut) + "]";
    TemporaryNamFile file(nam("LSTM", R"({"input_size": 1, "hidden_size": 1, "num_layers": 1})", weights,
                              R"(, "sample_rate": 48000)"));
    auto model = createFromFile(settingsFor(16), file.path(), true);
    ASSERT_TRUE(model);
    // 24000 samples is half a second at the file's 48000 Hz.
    EXPECT_EQ(model->prewarmSamples(), 24000);
    std::vector<float> in(40);
    // A ramp from -2 to 1.9, wide enough to reach both saturated ends of the clipper.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = -2.0f + 0.1f * static_cast<float>(i);
    const auto out = runInChunks(*model, in, {16}, nullptr);
    for (std::size_t i = 0; i < in.size(); ++i)
        EXPECT_NEAR(out[i], wOut * std::tanh(std::tanh(w * in[i] + b)) + bOut, 1e-6) << i;
}

TEST(WaveNetModel, UsesTheLastWeightAsHeadScaleAndIgnoresTheConfigValue)
{
    Json model = Json::parse(readText(fixtureDir() / "wavenet_dilated.nam"));
    const Json& e = expectations()["models"]["wavenet_dilated.nam"];
    model["config"]["head_scale"] = 123.0;
    // head_scale is set to 123 in the config, but only this doubled last weight should show up in
    // the output.
    model["weights"].back() = model["weights"].back().get<double>() * 2.0;  // doubles the output
    TemporaryNamFile file(model.dump());
    auto m = createFromFile(settingsFor(8), file.path(), false);
    ASSERT_TRUE(m);
    std::vector<float> in;
    for (const auto& v : e["input"][0]) in.push_back(v.get<float>());
    const auto out = runInChunks(*m, in, {8}, nullptr);
    for (std::size_t i = 0; i < in.size(); ++i)
        EXPECT_NEAR(out[i], 2.0 * e["output"][0][i].get<double>(), 4e-5) << i;
}

TEST(WaveNetModel, PrewarmSettlesTheHistoriesSoSilenceGivesTheSteadyOutput)
{
    // Biases make silence produce a non-zero steady output; without the prewarm the
    // first frames would still see the zeroed histories.
    auto warm = createFromFile(settingsFor(8), fixtureDir() / "wavenet_dilated.nam", true);
    auto cold = createFromFile(settingsFor(8), fixtureDir() / "wavenet_dilated.nam", false);
    ASSERT_TRUE(warm && cold);
    const std::vector<float> silence(64, 0.0f);
    // The cold model's last output after 64 silent samples is taken as the steady value.
    const auto settled = runInChunks(*cold, silence, {8}, nullptr).back();
    const auto warmOut = runInChunks(*warm, silence, {8}, nullptr);
    for (float v : warmOut) EXPECT_FLOAT_EQ(v, settled);
    // A third, untouched model is needed here, because the cold one has already been run to its
    // steady state.
    EXPECT_NE(runInChunks(*createFromFile(settingsFor(8), fixtureDir() / "wavenet_dilated.nam", false), silence, {8},
                          nullptr)
                  .front(),
              settled);
}

TEST(SlimmableContainer, PicksTheFirstSubmodelAboveTheSizeAndKeepsItsOwnLoudness)
{
    // A one-tap linear model without bias is a plain gain, so its output is the gain times the
    // input.
    auto linearGain = [](const char* gain, const char* loudness) {
        return nam("Linear", R"({"receptive_field": 1, "bias": false})", std::string("[") + gain + "]",
                   std::string(R"(, "sample_rate": 48000, "metadata": {"loudness": )") + loudness + "}");
    };
    const std::string container =
        R"({"version": "0.7.0", "architecture": "SlimmableContainer", "sample_rate": 48000,
            "metadata": {"loudness": -26.0}, "weights": [], "config": {"submodels": [
            {"max_value": 0.5, "model": )" + linearGain("0.25", "-24.0") + R"(},
            {"max_value": 1.0, "model": )" + linearGain("1.0", "-30.0") + "}]}}";
    TemporaryNamFile file(container);
    auto model = createFromFile(settingsFor(4), file.path(), true);
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->isScalable());
    // 8 dB follows from the container's own loudness of -26, not from either submodel's -24 or
    // -30.
    EXPECT_NEAR(model->getRecommendedOutputDbAdjustment(), 8.0f, 1e-5);

    struct Step { float size; float gain; };
    const std::vector<float> in = {1.0f, -0.5f};
    // The first submodel whose max_value exceeds the size is chosen, so 0.49 picks gain 0.25 but
    // 0.5 picks 1.0. At 1.0, none exceeds the size and the last is used. NaN leaves the previous
    // choice of 0.25.
    for (const Step s : {Step{2.0f, 1.0f} /* default: the last */, Step{0.49f, 0.25f}, Step{0.5f, 1.0f},
                         Step{0.0f, 0.25f}, Step{NAN, 0.25f} /* ignored */, Step{1.0f, 1.0f}}) {
        // The 2.0 step never calls setScale, so it checks the default choice.
        if (s.size <= 1.0f || std::isnan(s.size)) model->setScale(s.size);
        const auto out = runInChunks(*model, in, {2}, nullptr);
        EXPECT_FLOAT_EQ(out[0], s.gain) << "size " << s.size;
        EXPECT_FLOAT_EQ(out[1], -0.5f * s.gain) << "size " << s.size;
    }
}

TEST(NamModel, FeedsAMonoInputToEveryChannelAndReturnsTheFirstOutput)
{
    auto model = createFromFile(settingsFor(4), fixtureDir() / "linear_stereo.nam", false);
    // A separate twin keeps its state apart from the model run through runInChunks.
    auto twin = createFromFile(settingsFor(4), fixtureDir() / "linear_stereo.nam", false);
    ASSERT_TRUE(model && twin);
    const std::vector<float> mono = {0.3f, -0.2f, 0.9f, 0.0f, 0.5f};
    std::vector<float> stereo;
    for (float v : mono) stereo.insert(stereo.end(), {v, v});
    std::vector<float> both(stereo.size());
    twin->processInterleaved(stereo.data(), both.data(), static_cast<int32_t>(mono.size()));
    const auto out = runInChunks(*model, mono, {3}, nullptr);
    // The first of each interleaved pair is the first output channel, which the mono path must
    // return.
    for (std::size_t i = 0; i < mono.size(); ++i) EXPECT_FLOAT_EQ(out[i], both[2 * i]);
}

}  // namespace
}  // namespace quillo::modelkit::test
