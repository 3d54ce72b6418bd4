// The amplifier through the engine library's exported functions only.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "allocation_guard.h"
#include "amp_test_support.h"
#include "quillo_engine.h"

namespace {

using namespace quillo::test::amp;
namespace fs = std::filesystem;

// Every prepare and process call uses 128-frame blocks, so run(375, …) covers 48000 frames, which
// is one second at 48 kHz.
constexpr int32_t kBlock = 128;
// prepare leaves this node-state index at 0 and sets each of the other fourteen indices (0 to 14)
// to 2.
constexpr int32_t kAmplifierSlot = 4;
// 48000 / 50 = 960 samples per period, so 9600 is ten whole periods. An RMS over whole periods
// does not depend on where the window starts: the input's RMS is 0.05/√2 ≈ 0.0354 wherever it
// begins.
constexpr size_t kTenPeriods = 9600;  // of the 50 Hz test sine

// An engine with only the amplifier switched on, fed a quiet 50 Hz sine.
class AmpRig {
public:
    // m_engine is already set by its default member initializer when this body runs, so the folder
    // is set on a live engine before any prepare.
    explicit AmpRig(const fs::path& modelFolder)
    {
        quillo_engine_set_nam_model_dir(m_engine, modelFolder.string().c_str());
    }
    // Resets the model folder setting before destroying the engine. The engine pointer is owned by
    // the rig alone.
    ~AmpRig()
    {
        quillo_engine_set_nam_model_dir(m_engine, "");
        quillo_engine_destroy(m_engine);
    }
    // Copies are deleted because two rigs holding one engine pointer would destroy it twice.
    AmpRig(const AmpRig&) = delete;
    AmpRig& operator=(const AmpRig&) = delete;

    QuilloEngine* engine() const { return m_engine; }

    void prepare()
    {
        quillo_engine_prepare(m_engine, 48000.0, kBlock, 2);
        // Slots 0 to 14 are set in one pass, after prepare, so the state applies to the chain that
        // prepare built.
        for (int32_t slot = 0; slot < 15; ++slot)
            quillo_engine_set_node_state(m_engine, slot, slot == kAmplifierSlot ? 0 : 2);
    }

    // Runs `blocks` blocks and appends channel 0 of the output to `out`; counts
    // audio-thread allocations and frees.
    void run(int blocks, std::vector<float>& out, int64_t& heapUse)
    {
        // These buffers are allocated once per run call, outside the counting scope. The engine
        // processes them in place, and the result is read back from `left`.
        std::vector<float> left(kBlock), right(kBlock);
        float* channels[2] = {left.data(), right.data()};
        for (int b = 0; b < blocks; ++b) {
            for (int32_t i = 0; i < kBlock; ++i) {
                // m_frame carries over between run calls, so the sine continues without a phase
                // jump across a model swap. Any jump in the output then comes from the engine.
                const double t = static_cast<double>(m_frame++) / 48000.0;
                left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] =
                    0.05f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 50.0 * t));
            }
            // The scope lives to the end of the iteration. heapUse is read before out.insert, so
            // the output vector's growth is never counted.
            quillo::test::AudioThreadScope scope;
            quillo_engine_process(m_engine, channels, 2, kBlock);
            heapUse += scope.allocations() + scope.frees();
            out.insert(out.end(), left.begin(), left.end());
        }
    }

private:
    QuilloEngine* m_engine = quillo_engine_create();
    int64_t m_frame = 0;
};

// Precondition: count ≤ x.size(). A larger count makes the unsigned start index wrap.
double rmsOfLast(const std::vector<float>& x, size_t count)
{
    double sum = 0.0;
    for (size_t i = x.size() - count; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(count));
}

// The second difference of the 0.05 sine at 50 Hz is about 0.05·(2π·50/48000)² ≈ 2.1e-6 per
// sample, far under the tests' 1e-3 limit, so a step or kink at a swap stands out. The index
// starts no lower than 2 so that i − 2 is valid.
double largestSecondDifference(const std::vector<float>& x, size_t from)
{
    double largest = 0.0;
    for (size_t i = std::max<size_t>(from, 2); i < x.size(); ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(x[i]) - 2.0 * x[i - 1] + x[i - 2]));
    return largest;
}

size_t namLineCount(const std::string& err)
{
    size_t count = 0;
    std::istringstream in(err);
    // The per-block statistics lines reach standard error from the log's writer
    // thread whenever it drains; only the loader's own lines are counted.
    for (std::string line; std::getline(in, line);)
        count += line.rfind("[QUILLO_NAM]", 0) == 0 && line.find(" block frames=") == std::string::npos ? 1 : 0;
    return count;
}

// Writes the three built-in files, as unity, quarter-gain and unity models, plus two user files.
// The broken one stops after the "architecture" key, which makes it invalid JSON.
class AmpModelFolder : public ::testing::Test {
protected:
    AmpModelFolder()
    {
        writeLinearModel(m_folder.path() / "lstm.nam", 1.0f);
        writeLinearModel(m_folder.path() / "QUILLO 57 CLEAN.nam", 0.25f);
        writeLinearModel(m_folder.path() / "QUILLO 57 DRIVE.nam", 1.0f);
        m_broken = writeText(m_folder.path() / "user" / "broken.nam", "{\"version\": \"0.5.4\", \"architecture\": ");
        m_good = writeLinearModel(m_folder.path() / "user" / "good.nam", 0.5f);
    }
    TemporaryFolder m_folder;
    fs::path m_broken;
    fs::path m_good;
};

TEST_F(AmpModelFolder, SelectingAnotherBuiltinSwapsWithoutADiscontinuity)
{
    AmpRig rig(m_folder.path());
    // Before prepare there is no chain, so this only records the choice, and prepare then loads
    // row 17 at gain 0.25.
    quillo_engine_select_nam_model(rig.engine(), 17);  // before the chain exists
    rig.prepare();
    std::vector<float> out;
    int64_t heapUse = 0;
    rig.run(375, out, heapUse);
    const double clean = rmsOfLast(out, kTenPeriods);

    const size_t swapAt = out.size();
    quillo_engine_select_nam_model(rig.engine(), 18);
    // The first reload performs the pending swap and returns true. A second call finds nothing to
    // do.
    ASSERT_TRUE(quillo_engine_reload_nam_model_if_pending(rig.engine()));
    EXPECT_FALSE(quillo_engine_reload_nam_model_if_pending(rig.engine()));  // nothing pending any more
    heapUse = 0;
    // 188 blocks = 24064 frames, enough for the swap to finish before the last 9600 samples that
    // the RMS reads.
    rig.run(188, out, heapUse);
    EXPECT_EQ(heapUse, 0);
    // 20·log10(1.0 / 0.25) = 12.04 dB, the ratio of the two models' gains.
    EXPECT_NEAR(20.0 * std::log10(rmsOfLast(out, kTenPeriods) / clean), 12.04, 0.2);  // 0.25 → 1.0
    // The check starts 256 samples before the swap point, so the last blocks of the old model are
    // covered too.
    EXPECT_LT(largestSecondDifference(out, swapAt - 256), 1e-3);              // −60 dBFS
    EXPECT_FALSE(quillo_engine_current_model_bypasses_cabinet(rig.engine()));
}

TEST_F(AmpModelFolder, ABrokenUserFileIsReportedOnceAndTheModelBeforeKeepsPlaying)
{
    AmpRig rig(m_folder.path());
    quillo_engine_select_nam_model(rig.engine(), 18);
    rig.prepare();
    std::vector<float> out;
    int64_t heapUse = 0;
    rig.run(375, out, heapUse);
    const double before = rmsOfLast(out, kTenPeriods);

    // The false flag here is the one that later makes bypasses_cabinet report false. Selecting the
    // file only marks it pending; the reload below tries it.
    quillo_engine_select_nam_file(rig.engine(), m_broken.c_str(), false);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(quillo_engine_reload_nam_model_if_pending(rig.engine()));
    EXPECT_EQ(namLineCount(testing::internal::GetCapturedStderr()), 2u);  // the error, then loaded=false
    EXPECT_TRUE(quillo_engine_nam_user_model_failed(rig.engine()));

    testing::internal::CaptureStderr();
    EXPECT_FALSE(quillo_engine_reload_nam_model_if_pending(rig.engine()));  // not retried
    EXPECT_EQ(namLineCount(testing::internal::GetCapturedStderr()), 0u);
    // `before` was measured on row 18 at gain 1.0. The expected 0 dB ratio shows the failed file
    // left that model playing.
    rig.run(200, out, heapUse);
    EXPECT_NEAR(20.0 * std::log10(rmsOfLast(out, kTenPeriods) / before), 0.0, 0.01);
    // A start of 0 scans the whole recording, including the failed reload.
    EXPECT_LT(largestSecondDifference(out, 0), 1e-3);

    quillo_engine_select_nam_file(rig.engine(), m_broken.c_str(), false);  // chosen again: tried again
    EXPECT_FALSE(quillo_engine_nam_user_model_failed(rig.engine()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(quillo_engine_reload_nam_model_if_pending(rig.engine()));
    EXPECT_EQ(namLineCount(testing::internal::GetCapturedStderr()), 2u);

    // With the flag true, the loaded user file reports that it bypasses the cabinet.
    quillo_engine_select_nam_file(rig.engine(), m_good.c_str(), true);
    EXPECT_TRUE(quillo_engine_reload_nam_model_if_pending(rig.engine()));
    EXPECT_FALSE(quillo_engine_nam_user_model_failed(rig.engine()));
    EXPECT_TRUE(quillo_engine_current_model_bypasses_cabinet(rig.engine()));
    rig.run(200, out, heapUse);
    EXPECT_NEAR(20.0 * std::log10(rmsOfLast(out, kTenPeriods) / before), -6.02, 0.2);  // 1.0 → 0.5
    EXPECT_EQ(heapUse, 0);
}

TEST_F(AmpModelFolder, AUserFileChosenBeforeTheFirstPrepareIsLoadedByIt)
{
    AmpRig rig(m_folder.path());
    // Before any prepare there is nothing to reload into, so the call returns false.
    EXPECT_FALSE(quillo_engine_reload_nam_model_if_pending(rig.engine()));  // not prepared
    quillo_engine_select_nam_file(rig.engine(), m_good.c_str(), true);
    // Selecting a file does not load it. Until prepare, the current model is not the user file.
    EXPECT_FALSE(quillo_engine_current_model_bypasses_cabinet(rig.engine()));
    rig.prepare();
    EXPECT_TRUE(quillo_engine_current_model_bypasses_cabinet(rig.engine()));
    // prepare loaded the selection itself, so no reload remains pending.
    EXPECT_FALSE(quillo_engine_reload_nam_model_if_pending(rig.engine()));
}

}  // namespace
