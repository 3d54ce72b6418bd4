// The kit against outputs an independent implementation computed for the shipped
// example models: same input, prewarm and block size, compared from sample 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "model_test_support.h"
#include "test_data.h"
#include "wav_file.h"

namespace quillo::modelkit::test {
namespace {

// Expected facts about one shipped model: its prewarm length, recommended output adjustment and
// scalability. A negative size leaves the scale unset.
struct GoldenCase {
    const char* name;
    const char* model;
    float size;            // < 0: not set
    const char* golden;
    int64_t prewarmSamples;
    float recommendedDb;
    bool scalable;
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

// 90 dB and 1e-4 of the peak: well above float rounding, and every real fault
// (a fast tanh, a missing prewarm, a one-sample shift, a misplaced FiLM) fails it.
void expectWithinTolerance(const std::vector<float>& out, const std::vector<float>& ref)
{
    // Sizes are checked first so compare works on equal lengths.
    ASSERT_EQ(out.size(), ref.size());
    float peak = 0.0f;
    for (float v : ref) peak = std::max(peak, std::fabs(v));
    const Difference d = compare(out, ref);
    EXPECT_GE(d.snrDb, 90.0);
    // The bound grows with the reference peak only above 1: a peak of 0.5 allows 1e-4, and a peak
    // of 3 allows 3e-4.
    EXPECT_LE(d.maxAbs, 1e-4 * std::max(1.0f, peak));
}

TEST_P(Golden, MatchesTheReferenceOutputAtBlock64AndIndependentlyOfTheBlockSize)
{
    QUILLO_REQUIRE_TEST_DATA(dir, "nam");
    const GoldenCase& c = GetParam();
    const auto input = quillo::tools::readFirstChannel(dir / "input_48k.wav").samples;
    const auto reference = quillo::tools::readFirstChannel(dir / c.golden).samples;

    for (const int block : {64, 128}) {
        SCOPED_TRACE("block " + std::to_string(block));
        // The model is created without prewarm so the scale can be set first. Prewarm then settles
        // the histories of the size that will actually run.
        auto model = createFromFile(settingsFor(block), dir / "models" / c.model, /*prewarm=*/false);
        ASSERT_TRUE(model);
        if (c.size >= 0.0f) model->setScale(c.size);
        model->prewarm();
        // Checked after prewarm, for each block size, against the per-model count in the table.
        EXPECT_EQ(model->prewarmSamples(), c.prewarmSamples);
        EXPECT_NEAR(model->getRecommendedOutputDbAdjustment(), c.recommendedDb, 1e-4);
        EXPECT_EQ(model->isScalable(), c.scalable);
        // The value starts at -1, not 0, so the check below passes only if runInChunks writes the
        // count.
        long allocations = -1;
        // Uneven pieces at block 128 show the output does not depend on how the input is cut.
        const std::vector<int> chunks = block == 64 ? std::vector<int>{64} : std::vector<int>{128, 1, 37, 90, 5};
        // This output is compared from sample 0 with the reference, so any shift or leftover
        // prewarm state shows up.
        const auto out = runInChunks(*model, input, chunks, &allocations);
        EXPECT_EQ(allocations, 0);
        expectWithinTolerance(out, reference);
    }
}

// Both slimmable cases load the same file; only the size and the golden output differ.
INSTANTIATE_TEST_SUITE_P(ShippedModels, Golden, ::testing::Values(
    GoldenCase{"Lstm", "lstm.nam", -1.0f, "lstm_out.wav", 24000, 19.8406868f, false},
    GoldenCase{"SmallWaveNet", "wavenet.nam", -1.0f, "wavenet_out.wav", 23, 2.0207291f, false},
    GoldenCase{"StandardWaveNet", "wavenet_a1_standard.nam", -1.0f, "wavenet_a1_standard_out.wav", 4093, 0.0f, false},
    GoldenCase{"SlimmableFull", "slimmable_wavenet.nam", -1.0f, "slimmable_wavenet_out.wav", 2047, 0.0f, true},
    GoldenCase{"SlimmableHalf", "slimmable_wavenet.nam", 0.5f, "slimmable_wavenet_slim0.5_out.wav", 2047, 0.0f, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelRender, WritesTheRawModelOutputAndRefusesABadModel)
{
    QUILLO_REQUIRE_TEST_DATA(dir, "nam");
    TemporaryNamFile out("", "out.wav");
    const std::string render = QUILLO_MODEL_RENDER;
    // Paths are single-quoted for the shell, so spaces in them survive.
    const std::string run = render + " '" + (dir / "models/slimmable_wavenet.nam").string() + "' '" +
                            (dir / "input_48k.wav").string() + "' '" + out.path().string() + "' --size 0.5 --block 64";
    // A zero status from std::system means the render tool exited successfully.
    ASSERT_EQ(std::system(run.c_str()), 0);
    const auto written = quillo::tools::readFirstChannel(out.path());
    EXPECT_EQ(written.sampleRate, 48000);
    expectWithinTolerance(written.samples, quillo::tools::readFirstChannel(dir / "slimmable_wavenet_slim0.5_out.wav").samples);

    // A 44.1 kHz file runs the model at 44.1 kHz, says so, and keeps its rate.
    TemporaryNamFile in44("", "in44.wav"), log("", "render.log");
    // 4410 samples at 44100 Hz, a tenth of a second of constant 0.25.
    quillo::tools::writeFloatMono(in44.path(), 44100, std::vector<float>(4410, 0.25f));
    const std::string at44 = render + " '" + (dir / "models/slimmable_wavenet.nam").string() + "' '" +
                             in44.path().string() + "' '" + out.path().string() + "' 2>'" + log.path().string() + "'";
    ASSERT_EQ(std::system(at44.c_str()), 0);
    const auto written44 = quillo::tools::readFirstChannel(out.path());
    EXPECT_EQ(written44.sampleRate, 44100);
    EXPECT_EQ(written44.samples.size(), 4410u);
    EXPECT_NE(readText(log.path()).find("trained at 48000 Hz and runs at 44100 Hz"), std::string::npos)
        << readText(log.path());

    // An architecture the kit does not know, so loading fails.
    TemporaryNamFile bad("{\"version\": \"0.5.0\", \"architecture\": \"Transformer\", \"config\": {}, \"weights\": []}");
    const std::string refuse = render + " '" + bad.path().string() + "' '" + (dir / "input_48k.wav").string() + "' '" +
                               out.path().string() + "' 2>/dev/null";
    const int status = std::system(refuse.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // The tool refuses an unusable model with exit status 2, which is distinct from a crash or a
    // signal.
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace quillo::modelkit::test
