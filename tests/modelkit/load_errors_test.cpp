// What the kit does with files it can't use: null for what is not a model file,
// a ModelError naming the file and the problem for a broken or hostile one.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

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
    mutated("VersionWithFiveParts", "MAJOR.MINOR.PATCH", [](Json& j) { j["version"] = "0.0.999999.999999.999999"; }),
    mutated("VersionMinorBeyondAnyNumber", "newer than", [](Json& j) { j["version"] = "0.99999999999999999999999.0"; }),
    mutated("VersionEmptyPart", "MAJOR.MINOR.PATCH", [](Json& j) { j["version"] = "0..5"; }),
    mutated("SecondaryActivationOfAGatedLayer", "unknown activation \"\"", [](Json& j) {
        j["config"]["layers"][0]["gating_mode"] = Json::array({"none", "gated"});
        j["config"]["layers"][0]["secondary_activation"] = "";
    }),
    mutated("MissingWeights", "missing required key \"weights\"", [](Json& j) { j.erase("weights"); }),
    mutated("MissingHeadScale", "missing required key \"head_scale\"", [](Json& j) { j["config"].erase("head_scale"); }),
    mutated("NullFilm", "must be false or an object", [](Json& j) { j["config"]["layers"][0]["conv_pre_film"] = nullptr; }),
    mutated("NonNumericWeight", "not a number", [](Json& j) { j["weights"][3] = "x"; }),
    mutated("GroupsThatDontDivide", "groups don't divide", [](Json& j) { j["config"]["layers"][0]["groups_input"] = 2; }),
    mutated("UnknownGating", "unknown gating mode", [](Json& j) { j["config"]["layers"][0]["gating_mode"] = "maybe"; }),
    mutated("UnknownSlimming", "unknown slimming method",
            [](Json& j) { j["config"]["layers"][0]["slimmable"] = {{"method", "prune"}}; }),
    mutated("HugeHistory", "of memory", [](Json& j) {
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

// A one-array WaveNet of `channels` channels in which every convolution is
// depthwise (one group per channel), with zero weights: tiny files, wide models.
Json depthwiseWaveNet(int channels, const std::vector<int>& dilations, int kernel)
{
    Json a = {{"input_size", 1}, {"condition_size", 1}, {"channels", channels}, {"kernel_size", kernel},
              {"dilations", dilations}, {"activation", "Tanh"}, {"gating_mode", "none"},
              {"groups_input", channels}, {"layer1x1", {{"active", true}, {"groups", channels}}},
              {"head", {{"out_channels", 1}, {"kernel_size", 1}, {"bias", true}}}};
    const std::size_t layers = dilations.size(), c = static_cast<std::size_t>(channels);
    // rechannel; per layer: conv taps and bias, mixin, layer1x1 and bias; head and bias; head scale.
    const std::size_t count = c + layers * (c * static_cast<std::size_t>(kernel) + c + c + c + c) + c + 1 + 1;
    return {{"version", "0.6.0"}, {"architecture", "WaveNet"}, {"sample_rate", 48000},
            {"config", {{"head_scale", 1.0}, {"layers", Json::array({a})}}},
            {"weights", std::vector<float>(count, 0.0f)}};
}

// An LSTM of one layer with zero weights.
Json lstm(int hidden, double sampleRate)
{
    const std::size_t h = static_cast<std::size_t>(hidden);
    return {{"version", "0.5.4"}, {"architecture", "LSTM"}, {"sample_rate", sampleRate},
            {"config", {{"input_size", 1}, {"hidden_size", hidden}, {"num_layers", 1}}},
            {"weights", std::vector<float>(4 * h * (1 + h) + 4 * h + 2 * h + h + 1, 0.0f)}};
}

// Well-formed models of a few kilobytes that would take the machine: each is
// refused before its buffers exist, with the limit it breaks.
TEST(HostileModels, AreRefusedBeforeAllocatingWithTheLimitTheyBreak)
{
    struct Case {
        const char* name;
        Json model;
        const char* message;
    };
    std::vector<int> wideDilations(16, 1 << 16);
    const Case cases[] = {
        // 1024 channels over 16 layers of a 65536-frame dilation: gigabytes of history.
        {"wide and long", depthwiseWaveNet(1024, wideDilations, 2), "of memory"},
        // One FIR of 8192 taps on each of 1024 channels: 8.4 M multiply-adds a sample.
        {"wide FIR", {{"version", "0.5.4"}, {"architecture", "Linear"},
                      {"config", {{"receptive_field", 8192}, {"bias", false}, {"in_channels", 1024}}},
                      {"weights", std::vector<float>(8192, 0.0f)}},
         "multiply-adds per sample"},
        // Claims a training rate of 10 MHz: its half-second prewarm is five million steps.
        {"slow to settle", lstm(64, 1.0e7), "too long to settle"},
    };
    for (const Case& c : cases) {
        TemporaryNamFile file(c.model.dump());
        EXPECT_LT(std::filesystem::file_size(file.path()), 1000000u) << c.name;
        try {
            createFromFile(settingsFor(64), file.path(), true);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const ModelError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(HostileModels, GroupedConvolutionsCostWhatTheFileHolds)
{
    // 1024 channels, depthwise, two layers: stored as full matrices this would be
    // 8.4 M multiply-adds a sample, beyond the limit; by group it is 12 K weights.
    Json j = depthwiseWaveNet(1024, {1, 2}, 3);
    std::vector<float> weights = j["weights"];
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 0.001f * static_cast<float>(i % 7);
    j["weights"] = weights;
    TemporaryNamFile file(j.dump());
    auto model = createFromFile(settingsFor(64), file.path(), true);
    ASSERT_TRUE(model);
    std::vector<float> in(256, 0.25f), out(256, 0.0f);
    model->process(in.data(), out.data(), 256);
    for (const float v : out) ASSERT_TRUE(std::isfinite(v));
}

TEST(HostileModels, RealSizesLoadWithAWideMargin)
{
    // A 64-channel WaveNet twice as wide as the widest community capture, and an
    // LSTM trained at 96 kHz, at the largest block the engine uses.
    Json wide = goodWaveNet();
    auto& a = wide["config"]["layers"][0];
    a["channels"] = 64;
    a["kernel_size"] = 3;
    a["dilations"] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
    const std::size_t weights = 64 + 20 * (64 * 64 * 3 + 64 + 64 + 64 * 64 + 64) + 64 + 1 + 1;
    wide["weights"] = std::vector<float>(weights, 0.0f);
    for (const Json& model : {wide, lstm(32, 96000.0)}) {
        TemporaryNamFile file(model.dump());
        EXPECT_NE(createFromFile(settingsFor(8192), file.path(), false), nullptr);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In a child of the test: loads `path` with 192 MB of address space; exits 0 for a
// ModelError about memory, anything else for any other outcome.
[[noreturn]] void loadWithLittleMemory(const std::filesystem::path& path)
{
    const rlim_t limit = 192u << 20;
    rlimit r{};
    r.rlim_cur = r.rlim_max = limit;
    setrlimit(RLIMIT_AS, &r);
    try {
        createFromFile(settingsFor(64), path, false);
        _exit(2);
    } catch (const ModelError& e) {
        _exit(std::string(e.what()).find("memory") != std::string::npos ? 0 : 3);
    } catch (...) {
        _exit(4);
    }
}
#endif

TEST(HostileModels, RunningOutOfMemoryIsAModelError)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#else
    // 1024 channels over a 32768-frame dilation: 256 MB of history, allowed by the
    // limits but beyond the address space this child process is given.
    TemporaryNamFile file(depthwiseWaveNet(1024, {1 << 15}, 2).dump());
    EXPECT_EXIT(loadWithLittleMemory(file.path()), ::testing::ExitedWithCode(0), "");
#endif
}

// Options that the chosen mode does not use are not read, however they are written.
TEST(CreateFromFile, IgnoresOptionsTheModeDoesNotUse)
{
    Json j = goodWaveNet();
    auto& a = j["config"]["layers"][0];
    a["gating_mode"] = "none";
    a["secondary_activation"] = "";                       // as trainers write it for ungated layers
    a["head1x1"] = {{"active", false}, {"groups", "n/a"}};
    a["layer1x1"] = {{"active", true}, {"groups", 1}};
    a["conv_post_film"] = {{"active", false}, {"groups", 0}, {"shift", "x"}};
    TemporaryNamFile plain(goodWaveNet().dump()), extras(j.dump());
    auto reference = createFromFile(settingsFor(64), plain.path(), true);
    auto model = createFromFile(settingsFor(64), extras.path(), true);
    ASSERT_TRUE(reference);
    ASSERT_TRUE(model);
    std::vector<float> in(128), a1(128), a2(128);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * std::sin(0.1f * static_cast<float>(i));
    reference->process(in.data(), a1.data(), 128);
    model->process(in.data(), a2.data(), 128);
    EXPECT_EQ(a1, a2);
}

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
