// What the kit does with files it can't use: null for what is not a model file,
// a ModelError naming the file and the problem for a broken or hostile one.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "model_test_support.h"

namespace quillo::modelkit::test {
namespace {

using Json = nlohmann::ordered_json;

// A valid two-layer WaveNet (1 channel, kernel 2) with the right number of weights.
Json goodWaveNet()
{
    return Json::parse(R"({"version": "0.5.4", "architecture": "WaveNet", "sample_rate": 48000,
        "config": {"head_scale": 0.02, "layers": [{"input_size": 1, "condition_size": 1, "channels": 1,
            "kernel_size": 2, "dilations": [1, 2], "activation": "Tanh", "gated": false,
            "head_size": 1, "head_bias": true}]},
        "weights": [1, 0.5, 0.25, 0, 0.3, 1, 0.1, 0.7, -0.2, 0.4, 0.5, 0.6, 0.1, 0.9, 0.05, 0.02]})");
}

struct BadFile {
    const char* name;
    std::string text;
    const char* message;  // part of the expected error
};

BadFile mutated(const char* name, const char* message, void (*edit)(Json&))
{
    Json j = goodWaveNet();
    edit(j);
    return {name, j.dump(), message};
}

class Refusal : public ::testing::TestWithParam<BadFile> {};

TEST_P(Refusal, ThrowsAModelErrorNamingTheFileAndTheProblem)
{
    TemporaryNamFile file(GetParam().text);
    try {
        createFromFile(settingsFor(64), file.path(), true);
        FAIL() << "no error";
    } catch (const ModelError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(file.path().string()), std::string::npos) << what;
        EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
    }
}

std::string deepNesting()
{
    return std::string(100000, '[') + std::string(100000, ']');
}

INSTANTIATE_TEST_SUITE_P(Files, Refusal, ::testing::Values(
    BadFile{"BadJson", "{\"version\": \"0.5.4\", \"architecture\": ", "not valid JSON"},
    BadFile{"NotAnObject", "[1, 2, 3]", "not a JSON object"},
    BadFile{"DeepNesting", deepNesting(), "nested more than"},
    mutated("UnknownArchitecture", "unknown architecture \"Transformer\"", [](Json& j) { j["architecture"] = "Transformer"; }),
    mutated("TooFewWeights", "too few weights", [](Json& j) { j["weights"].erase(j["weights"].size() - 1); }),
    mutated("TooManyWeights", "too many weights", [](Json& j) { j["weights"].push_back(1.0); }),
    mutated("AbsurdChannelCount", "channels = 100000000 is out of range",
            [](Json& j) { j["config"]["layers"][0]["channels"] = 100000000; }),
    mutated("FractionalDilation", "is not a whole number", [](Json& j) { j["config"]["layers"][0]["dilations"][1] = 2.5; }),
    mutated("NegativeKernel", "out of range", [](Json& j) { j["config"]["layers"][0]["kernel_size"] = -3; }),
    mutated("UnknownActivation", "unknown activation \"Wiggle\"", [](Json& j) { j["config"]["layers"][0]["activation"] = "Wiggle"; }),
    mutated("VersionTooNew", "newer than", [](Json& j) { j["version"] = "1.0.0"; }),
    mutated("VersionTooOld", "older than", [](Json& j) { j["version"] = "0.4.9"; }),
    mutated("VersionMalformed", "MAJOR.MINOR.PATCH", [](Json& j) { j["version"] = "0.5"; }),
    mutated("VersionWithLetters", "MAJOR.MINOR.PATCH", [](Json& j) { j["version"] = "0.5.x"; }),
    mutated("MissingWeights", "missing required key \"weights\"", [](Json& j) { j.erase("weights"); }),
    mutated("MissingHeadScale", "missing required key \"head_scale\"", [](Json& j) { j["config"].erase("head_scale"); }),
    mutated("NullFilm", "must be false or an object", [](Json& j) { j["config"]["layers"][0]["conv_pre_film"] = nullptr; }),
    mutated("NonNumericWeight", "not a number", [](Json& j) { j["weights"][3] = "x"; }),
    mutated("GroupsThatDontDivide", "groups don't divide", [](Json& j) { j["config"]["layers"][0]["groups_input"] = 2; }),
    mutated("UnknownGating", "unknown gating mode", [](Json& j) { j["config"]["layers"][0]["gating_mode"] = "maybe"; }),
    mutated("UnknownSlimming", "unknown slimming method",
            [](Json& j) { j["config"]["layers"][0]["slimmable"] = {{"method", "prune"}}; }),
    mutated("HugeHistory", "absurd amount of history memory", [](Json& j) {
        // 1000 channels over a 2^20-frame dilation: gigabytes of history from a small file.
        auto& a = j["config"]["layers"][0];
        a["channels"] = 1000;
        a["kernel_size"] = 2;
        a["dilations"] = Json::array({1 << 20});
        a["groups_input"] = 1000;
        a["layer1x1"] = {{"active", true}, {"groups", 1000}};
        j["weights"] = Json::array();
        for (int i = 0; i < 8002; ++i) j["weights"].push_back(0.01);
    }),
    mutated("HugeReceptiveField", "receptive field",
            [](Json& j) { j["config"]["layers"][0]["dilations"] = Json::array({1 << 20, 1 << 20, 1 << 20}); })),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CreateFromFile, ReturnsNullForAMissingPathOrAFileThatIsNotNam)
{
    TemporaryNamFile json(goodWaveNet().dump(), "model.json");
    EXPECT_EQ(createFromFile(settingsFor(64), json.path(), true), nullptr);
    EXPECT_EQ(createFromFile(settingsFor(64), json.path().parent_path() / "absent.nam", true), nullptr);
    TemporaryNamFile upper(goodWaveNet().dump(), "MODEL.NAM");
    EXPECT_NE(createFromFile(settingsFor(64), upper.path(), true), nullptr);
}

TEST(CreateFromFile, LoadsALaterPatchOfTheNewestVersionItReads)
{
    Json j = goodWaveNet();
    j["version"] = "0.7.3";
    TemporaryNamFile file(j.dump());
    EXPECT_NE(createFromFile(settingsFor(64), file.path(), true), nullptr);
}

TEST(CreateFromFile, RefusesABlockSizeBelowOne)
{
    TemporaryNamFile file(goodWaveNet().dump());
    EXPECT_THROW(createFromFile(settingsFor(0), file.path(), true), std::invalid_argument);
}

TEST(CreateFromFile, GivesNoLoudnessAdjustmentWithoutALoudness)
{
    Json j = goodWaveNet();
    j["metadata"] = {{"loudness", nullptr}, {"input_level_dbu", 18.3}};
    TemporaryNamFile file(j.dump());
    auto model = createFromFile(settingsFor(64), file.path(), true);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->getRecommendedOutputDbAdjustment(), 0.0f);
    EXPECT_DOUBLE_EQ(model->inputLevelDbu(), 18.3);
    EXPECT_FALSE(model->isScalable());
    model->setScale(0.2f);  // ignored by a model without sizes
}

}  // namespace
}  // namespace quillo::modelkit::test
