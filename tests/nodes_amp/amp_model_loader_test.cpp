/*
 * Exercises the model loaders directly: where a built-in's file is looked up, the slots that
 * built-in and user loads produce, the [QUILLO_NAM] lines they print, and the node's
 * pending-reload and failed-file bookkeeping. Loaders take a creator function, and the creators
 * defined here return a scalable silent model, nothing, or throw. Two globals record what the
 * scalable model was told, and each test resets them before reading them. linesOf captures
 * standard error around a lambda and keeps only the loader's lines, in order.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "amp_node_rig.h"

namespace {

using quillo::dsp::loadBuiltinNamModel;
using quillo::dsp::loadUserNamModel;
using quillo::dsp::ModelLoadSettings;
using quillo::dsp::ProcessSpec;
using quillo::dsp::reloadNamModelIfPending;
using quillo::dsp::resolveBuiltinNamModelPath;
using quillo::dsp::nodes::NamAmplifierNode;
using namespace quillo::test::amp;
namespace fs = std::filesystem;

// -1 is never a scale the loaders pass, so a reset to -1 followed by 1.0 shows that setScale ran.
float g_lastScale = -1.0f;
// One counter serves both routes, so a test can require exactly one prewarm in total, whether the
// loader asked the creator or called the model.
int g_prewarms = 0;  // prewarms asked of the creator or run on the model

// A quality-level model that plays silence and remembers the scale it was given.
class ScalableFake final : public quillo::modelkit::NeuralModel {
public:
    void prewarm() override { ++g_prewarms; }
    // Returning true sends the built-in loader down its quality path, which prints a scale and
    // calls setScale.
    bool isScalable() const noexcept override { return true; }
    void setScale(float scale) override { g_lastScale = scale; }
    float getRecommendedOutputDbAdjustment() const noexcept override { return 0.0f; }
    // Silent output keeps any slot using this model from producing sound.
    void process(const float*, float* output, int32_t frames) noexcept override { std::fill_n(output, frames, 0.0f); }
};

// Counts a prewarm only when the loader passes true.
std::unique_ptr<quillo::modelkit::NeuralModel> scalableFake(const ModelLoadSettings&, const fs::path&, bool prewarm)
{
    if (prewarm) ++g_prewarms;
    return std::make_unique<ScalableFake>();
}
// A null model is how the loaders see a file that would not load. The slot ends up with loaded =
// false.
std::unique_ptr<quillo::modelkit::NeuralModel> noModel(const ModelLoadSettings&, const fs::path&, bool)
{
    return nullptr;
}
// The message "x" is expected inside the loader's error line: "erro ao carregar (x)".
std::unique_ptr<quillo::modelkit::NeuralModel> throwsRuntimeError(const ModelLoadSettings&, const fs::path&, bool)
{
    throw std::runtime_error("x");
}
// A non-standard exception type takes the loader's "erro desconhecido" branch.
std::unique_ptr<quillo::modelkit::NeuralModel> throwsSomethingElse(const ModelLoadSettings&, const fs::path&, bool)
{
    throw 42;
}

// The lines the loaders write, without anything else that reached standard error.
std::vector<std::string> namLines(const std::string& err)
{
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[QUILLO_NAM]", 0) == 0) lines.push_back(line);
    return lines;
}

// Runs body with standard error captured and returns only its [QUILLO_NAM] lines. Output from
// elsewhere is dropped.
template <typename F>
std::vector<std::string> linesOf(F&& body)
{
    testing::internal::CaptureStderr();
    body();
    return namLines(testing::internal::GetCapturedStderr());
}

// Lookup order: the model folder by file name, then "nam" under the program folder, then the row's
// own path unchanged.
TEST(BuiltinModelPath, ModelFolderThenProgramFolderThenTheRowPath)
{
    TemporaryFolder root;
    const fs::path models = root.path() / "models";
    const fs::path program = root.path() / "program";
    const std::string file = "QUILLO 57 CLEAN.nam";
    const std::string rowPath = "C:\\dev\\tree\\nam\\" + file;  // the name follows the last separator of either kind
    fs::create_directories(models);
    fs::create_directories(program / "nam");

    // Neither folder holds the file yet, so the row path comes back as given.
    EXPECT_EQ(resolveBuiltinNamModelPath(rowPath, models, program), rowPath);
    // Empty folder arguments also fall through to the row path.
    EXPECT_EQ(resolveBuiltinNamModelPath(rowPath, "", ""), rowPath);

    writeText(program / "nam" / file, "x");
    // Once the file exists under program/nam, it is chosen because the model folder has nothing at
    // that name.
    EXPECT_EQ(resolveBuiltinNamModelPath(rowPath, models, program), (program / "nam" / file).string());
    EXPECT_EQ(resolveBuiltinNamModelPath(rowPath, "", program), (program / "nam" / file).string());

    fs::create_symlink(root.path() / "nowhere", models / file);  // anything at the name counts, a dangling link too
    // The model folder wins over the program folder even when its entry is a dangling link.
    EXPECT_EQ(resolveBuiltinNamModelPath(rowPath, models, program), (models / file).string());
    fs::remove(models / file);
    fs::create_directory(models / file);
    // A directory at the name also counts. A row path with forward slashes yields the same name.
    EXPECT_EQ(resolveBuiltinNamModelPath("/dev/tree/" + file, models, program), (models / file).string());
}

// The same folder, however it was reached: a build folder behind a symbolic
// link names it by the link, the system by its real place.
TEST(BuiltinModelPath, ProgramFolderIsWhereTheRunningCodeLives)
{
    const fs::path folder = quillo::dsp::programFolder();
    ASSERT_FALSE(folder.empty());
    // fs::equivalent compares the files themselves, so a symlinked build folder and its real place
    // both pass.
    EXPECT_TRUE(fs::equivalent(folder, fs::read_symlink("/proc/self/exe").parent_path())) << folder;
}

TEST(BuiltinModelLoader, ReportsLoadingQualityAndCalibrationInOrder)
{
    // Empty models are gain 1 and bias 0, so all three rows are unity.
    BuiltinModelFolder folder({}, {}, {});
    // With loudness -12 the recommended makeup is -18 − (−12) = −6 dB, and 10^(−6/20) = 0.501187,
    // the outputGain and makeupLinearTotal checked below.
    writeLinearModel(folder.path() / "QUILLO 57 CLEAN.nam", 1.0f, 0.0f, -12.0);
    std::unique_ptr<quillo::dsp::NamModelSlot> slot;
    const auto lines = linesOf([&] { slot = loadBuiltinNamModel(17, ProcessSpec{48000.0, 128, 2}); });
    const std::string path = (folder.path() / "QUILLO 57 CLEAN.nam").string();
    const std::vector<std::string> expected = {
        "[QUILLO_NAM] stage=NAMAmplifier init loaded=true modelo=QUILLO 57 CLEAN (" + path +
            ") sr=48000 maxBlockSize=128",
        "[QUILLO_NAM] stage=NAMAmplifier qualidade modelo=QUILLO 57 CLEAN quality scaling nao aplicavel "
        "(comportamento atual)",
        "[QUILLO_NAM] stage=NAMAmplifier calibracao modelo=QUILLO 57 CLEAN recommendedOutputDb=-6.0000 "
        "cabinetCompensationDb=0.00(cabinet ativo) makeupLinearTotal=0.5012",
    };
    EXPECT_EQ(lines, expected);
    ASSERT_TRUE(slot->loaded);
    EXPECT_EQ(slot->modelId, 17);
    // Built-in slots keep an empty path. Only user slots store theirs.
    EXPECT_TRUE(slot->path.empty());
    EXPECT_FALSE(slot->isUserFile);
    EXPECT_NEAR(slot->outputGain, 0.501187f, 1e-5f);

    // The slot plays the model with its makeup gain.
    const std::vector<float> in(128, 0.5f);
    slot->process(in.data(), 128);
    // 0.5 input × unity model × 0.501187 makeup.
    EXPECT_NEAR(slot->output[127], 0.5f * 0.501187f, 1e-6f);
}

TEST(BuiltinModelLoader, SettingsFollowThePreparedRateAndBlock)
{
    BuiltinModelFolder folder({}, {}, {});
    // 44100.9 becomes 44100. The slot's output buffer is sized to the 96-frame block.
    const auto slot = loadBuiltinNamModel(18, ProcessSpec{44100.9, 96, 1});
    EXPECT_EQ(slot->settings.sampleRate, 44100);  // truncated
    EXPECT_EQ(slot->settings.maxBlockSize, 96);
    EXPECT_EQ(slot->output.size(), 96u);
}

TEST(BuiltinModelLoader, MissingScalableAndUnknownModels)
{
    const ProcessSpec spec{48000.0, 128, 2};
    std::unique_ptr<quillo::dsp::NamModelSlot> slot;
    // A null model gives only two lines, with no quality line. It also gets unity gain, because
    // nothing recommends makeup.
    auto lines = linesOf([&] { slot = loadBuiltinNamModel(18, spec, &noModel); });
    ASSERT_EQ(lines.size(), 2u);  // no quality line
    EXPECT_NE(lines[0].find("init loaded=false modelo=QUILLO 57 DRIVE ("), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "[QUILLO_NAM] stage=NAMAmplifier calibracao modelo=QUILLO 57 DRIVE recommendedOutputDb=0.0000 "
                        "cabinetCompensationDb=0.00(cabinet ativo) makeupLinearTotal=1.0000");
    EXPECT_FALSE(slot->loaded);
    EXPECT_EQ(slot->outputGain, 1.0f);

    g_lastScale = -1.0f;
    // The scalable model adds the quality line between the other two, and the loader sets it to
    // full scale.
    lines = linesOf([&] { slot = loadBuiltinNamModel(18, spec, &scalableFake); });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "[QUILLO_NAM] stage=NAMAmplifier qualidade modelo=QUILLO 57 DRIVE quality=COMPLETO scale=1.00");
    EXPECT_EQ(g_lastScale, 1.0f);

    // An unknown id falls back to row 0 and its name.
    lines = linesOf([&] { slot = loadBuiltinNamModel(99, spec, &scalableFake); });
    EXPECT_EQ(slot->modelId, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("modelo=QUILLO LSTM (padrão) ("), std::string::npos) << lines[0];
}

TEST(ModelLoaders, PrewarmANewModelOnce)
{
    const ProcessSpec spec{48000.0, 64, 1};
    g_prewarms = 0;
    linesOf([&] { loadBuiltinNamModel(18, spec, &scalableFake); });
    EXPECT_EQ(g_prewarms, 1);
    g_prewarms = 0;
    // The path need not exist, because scalableFake never opens it.
    linesOf([&] { loadUserNamModel("any.nam", false, spec, &scalableFake); });
    EXPECT_EQ(g_prewarms, 1);
}

TEST(UserModelLoader, ReportsKitFailuresAndTheCabinetChoice)
{
    TemporaryFolder folder;
    // The JSON stops after its first key, so the real kit creator refuses it.
    const fs::path broken = writeText(folder.path() / "broken.nam", "{\"version\": ");
    // Loudness -20 gives -18 − (−20) = +2 dB, the recommendedOutputDb in the "loaded" case.
    const fs::path good = writeLinearModel(folder.path() / "good.nam", 1.0f, 0.0f, -20.0);
    const ProcessSpec spec{48000.0, 64, 1};
    struct UserCase {
        const char* name;
        fs::path path;
        quillo::dsp::ModelCreator create;
        bool bypassesCabinet;
        std::string firstLine;  // prefix
        std::string userLine;
    };
    // Each case's last line is this prefix plus the cabinet word: "incluso" when bypassesCabinet
    // is true, "precisa de IR" when it is false.
    const std::string loadedFalse =
        "[QUILLO_NAM] stage=NAMAmplifier biblioteca loaded=false recommendedOutputDb=0.0000 gabinete=";
    const UserCase cases[] = {
        {"kit refusal", broken, &quillo::dsp::createKitModel, false, "[QUILLO_NAM] biblioteca: erro ao carregar (",
         loadedFalse + "precisa de IR"},
        {"standard exception", good, &throwsRuntimeError, true, "[QUILLO_NAM] biblioteca: erro ao carregar (x)",
         loadedFalse + "incluso"},
        {"other exception", good, &throwsSomethingElse, false, "[QUILLO_NAM] biblioteca: erro desconhecido ao carregar",
         loadedFalse + "precisa de IR"},
        {"loaded", good, &quillo::dsp::createKitModel, true, "",
         "[QUILLO_NAM] stage=NAMAmplifier biblioteca loaded=true recommendedOutputDb=2.0000 gabinete=incluso"},
    };
    for (const UserCase& c : cases) {
        std::unique_ptr<quillo::dsp::NamModelSlot> slot;
        const auto lines = linesOf([&] { slot = loadUserNamModel(c.path.string(), c.bypassesCabinet, spec, c.create); });
        // A failure prints an error line before the summary line, while a success prints only the
        // summary.
        ASSERT_EQ(lines.size(), c.firstLine.empty() ? 1u : 2u) << c.name;
        if (!c.firstLine.empty()) {
            // rfind with position 0 matches only at the start of the line, so firstLine acts as a
            // prefix.
            EXPECT_EQ(lines[0].rfind(c.firstLine, 0), 0u) << c.name << ": " << lines[0];
        }
        EXPECT_EQ(lines.back(), c.userLine) << c.name;
        EXPECT_EQ(slot->loaded, c.firstLine.empty()) << c.name;
        // Every user slot gets id 1000, whether or not it loaded.
        EXPECT_EQ(slot->modelId, 1000);
        EXPECT_TRUE(slot->isUserFile);
        EXPECT_EQ(slot->path, c.path.string());
        EXPECT_EQ(slot->bypassesCabinet, c.bypassesCabinet);
    }

    g_lastScale = -1.0f;
    const auto lines = linesOf([&] { loadUserNamModel(good.string(), false, spec, &scalableFake); });
    EXPECT_EQ(g_lastScale, 1.0f);  // user models play at full quality, without a quality line
    EXPECT_EQ(lines.size(), 1u);
}

TEST(ModelReload, RemembersAFailedUserFileUntilItIsSelectedAgain)
{
    // Rows 0 and 17 are unity models. Row 18 is left at its default.
    BuiltinModelFolder folder({1.0f, 0.0f}, {1.0f, 0.0f}, {});
    // "[1, 2" is unfinished JSON, so loading it fails.
    const fs::path broken = writeText(folder.path() / "broken.nam", "[1, 2");
    const fs::path good = writeLinearModel(folder.path() / "good.nam", 1.0f);
    NamAmplifierNode node;
    EXPECT_FALSE(reloadNamModelIfPending(node));  // never prepared
    node.selectBuiltinModel(17);
    node.prepare(ProcessSpec{48000.0, 128, 2});
    // prepare consumed the built-in selection, so nothing is pending.
    EXPECT_FALSE(node.reloadPending());

    node.setModelFile(broken.string(), false);
    EXPECT_TRUE(node.reloadPending());
    EXPECT_FALSE(node.userModelFailed());
    // The failure sets the flag and clears pending, so the same file is not retried until it is
    // chosen again.
    EXPECT_FALSE(reloadNamModelIfPending(node));
    EXPECT_TRUE(node.userModelFailed());
    EXPECT_FALSE(node.reloadPending());
    EXPECT_EQ(node.loadedModelId(), 17);  // still playing
    EXPECT_TRUE(linesOf([&] { EXPECT_FALSE(reloadNamModelIfPending(node)); }).empty());  // not retried

    node.setModelFile(broken.string(), false);  // selected again: tried again
    EXPECT_FALSE(node.userModelFailed());
    EXPECT_EQ(linesOf([&] { EXPECT_FALSE(reloadNamModelIfPending(node)); }).size(), 2u);

    node.setModelFile(good.string(), true);
    EXPECT_TRUE(reloadNamModelIfPending(node));
    EXPECT_TRUE(node.loadedIsUserFile());
    EXPECT_TRUE(node.bypassesCabinet());
    // Choosing the loaded file again with the same flag leaves nothing pending.
    node.setModelFile(good.string(), true);
    EXPECT_FALSE(node.reloadPending());

    node.selectBuiltinModel(17);
    EXPECT_TRUE(node.reloadPending());  // a built-in after a user file
    EXPECT_TRUE(reloadNamModelIfPending(node));
    EXPECT_FALSE(node.bypassesCabinet());
    EXPECT_FALSE(node.reloadPending());

    node.selectBuiltinModel(99);  // unknown: row 0, and still pending afterwards
    EXPECT_TRUE(reloadNamModelIfPending(node));
    EXPECT_EQ(node.loadedModelId(), 0);
    // Row 0 was loaded, but the selection is still 99, so the node still sees a difference.
    EXPECT_TRUE(node.reloadPending());
}

TEST(ModelReload, PrepareFallsBackToTheBuiltinWithoutRecordingTheFailure)
{
    // Only row 18 has a model, at unity.
    BuiltinModelFolder folder({}, {}, {1.0f, 0.0f});
    // "{}" parses but holds no model.
    const fs::path broken = writeText(folder.path() / "broken.nam", "{}");
    NamAmplifierNode node;
    node.selectBuiltinModel(18);
    node.setModelFile(broken.string(), false);
    // The user file fails inside prepare, so the node plays built-in 18 instead.
    node.prepare(ProcessSpec{48000.0, 128, 2});
    EXPECT_TRUE(node.loaded());
    EXPECT_EQ(node.loadedModelId(), 18);
    EXPECT_FALSE(node.userModelFailed());
    // Because the failure was not recorded, the file stays pending.
    EXPECT_TRUE(node.reloadPending());  // the next reload tries the file again
}

}  // namespace
