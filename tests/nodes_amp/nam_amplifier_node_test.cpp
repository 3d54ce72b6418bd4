/*
 * Drives NamAmplifierNode block by block and checks its sound: the level-compensation table, which
 * channels it writes, crossfaded model swaps, the output-level glide, tone-stack bands, preamp
 * gain, the periodic block reports and swaps under a live audio thread. Models are one-tap linear
 * files from BuiltinModelFolder, so each expected sample can be worked out by hand. runBlocks
 * feeds the node a frame range in blocks of a given size and counts allocations and frees. Reloads
 * run on the test thread through reloadNamModelIfPending, and the node takes a published model at
 * the start of a later process block.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <regex>
#include <string>
#include <thread>

#include "amp_node_rig.h"
#include "platform/line_queue.h"

namespace {

using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::NamAmplifierNode;
using quillo::dsp::nodes::namLevelCompensation;
using namespace quillo::test::amp;

std::unique_ptr<quillo::modelkit::NeuralModel> noModel(const quillo::dsp::ModelLoadSettings&,
                                                       const std::filesystem::path&, bool)
{
    return nullptr;  // as the kit answers when nothing exists at the path
}

struct CompensationCase {
    int32_t modelId;
    float gainDb;
    float expectedDb;
};

// Ids 1000 and 21, and id 17 at 0 dB, give 0 dB. Row 0 gives 2.4 dB at both -48 and -60, so its
// table holds its last value beyond the end.
TEST(NamLevelCompensation, FollowsTheTableBetweenAndBeyondItsRows)
{
    const CompensationCase cases[] = {
        {0, 12.0f, -8.6f},   {0, -6.0f, 1.6f},     {0, -9.0f, 1.9f},   {0, -60.0f, 2.4f},  {0, -48.0f, 2.4f},
        {17, 33.0f, -12.75f}, {17, 40.0f, -13.0f}, {18, -15.0f, 6.95f}, {20, -45.0f, 6.25f}, {23, 36.0f, -1.7f},
        {1000, 12.0f, 0.0f}, {1000, -40.0f, 0.0f}, {21, -30.0f, 0.0f}, {17, 0.0f, 0.0f},
    };
    for (const CompensationCase& c : cases)
        EXPECT_NEAR(namLevelCompensation(c.modelId, c.gainDb), c.expectedDb, 1e-5f)
            << "id " << c.modelId << " at " << c.gainDb << " dB";
}

// noModel leaves the node unloaded, so all four channels must come back untouched and without
// allocation.
TEST(NamAmplifierNode, PassesEveryChannelThroughWithoutAPlayableModel)
{
    NamAmplifierNode node(&noModel);
    node.prepare(ProcessSpec{48000.0, 128, 4});
    ASSERT_FALSE(node.loaded());

    Signal signal(4, std::vector<float>(300));
    // Each channel gets its own frequency, so a channel mixed into another or swapped with it
    // would fail the comparison.
    for (size_t ch = 0; ch < 4; ++ch)
        for (size_t i = 0; i < 300; ++i) signal[ch][i] = std::sin(0.01f * static_cast<float>(i * (ch + 1)));
    const Signal input = signal;
    AudioThreadCounts counts;
    // One 300-frame block, larger than the prepared 128, must still pass through unchanged.
    runBlocks(node, signal, 0, 300, 300, counts);  // longer than the prepared block, too
    EXPECT_EQ(signal, input);
    EXPECT_EQ(counts.allocations, 0);
}

TEST(NamAmplifierNode, WritesTheResultToTheFirstTwoChannelsOnly)
{
    // Row 17 halves its input. Row 17's compensation at the default preamp gain leaves that
    // unchanged.
    BuiltinModelFolder folder({}, {0.5f, 0.0f}, {});
    for (size_t channels : {1u, 2u, 4u}) {
        NamAmplifierNode node;
        node.selectBuiltinModel(17);
        node.prepare(ProcessSpec{48000.0, 128, static_cast<int32_t>(channels)});
        Signal signal(channels);
        // Channel ch holds 0.1·(ch + 1). Channel 1 expects 0.05, not 0.2 × 0.5 = 0.1, so both
        // outputs carry the result computed from channel 0. Channels 2 and up keep their input.
        for (size_t ch = 0; ch < channels; ++ch) signal[ch].assign(256, 0.1f * static_cast<float>(ch + 1));
        AudioThreadCounts counts;
        runBlocks(node, signal, 0, 256, 128, counts);
        EXPECT_NEAR(signal[0].back(), 0.05f, 1e-6f) << channels << " channels";
        if (channels > 1) {
            EXPECT_NEAR(signal[1].back(), 0.05f, 1e-6f);
        }
        for (size_t ch = 2; ch < channels; ++ch) EXPECT_EQ(signal[ch].back(), 0.1f * static_cast<float>(ch + 1));
        EXPECT_EQ(counts.allocations, 0);
    }
}

// Three constant models: 17 plays 1, 18 plays 0, 0 plays 0.5. A swap follows
// cos/sin over 1440 samples at 48 kHz; a model published during a swap waits
// for it to end; the audio thread neither allocates nor frees.
TEST(NamAmplifierNode, SwapsModelsWithAnEqualPowerCrossfadeOneAtATime)
{
    // Each model is gain 0 with a bias, so its output is a constant whatever the input.
    BuiltinModelFolder folder({0.0f, 0.5f}, {0.0f, 1.0f}, {0.0f, 0.0f});
    NamAmplifierNode node;
    node.selectBuiltinModel(17);
    node.prepare(ProcessSpec{48000.0, 128, 1});
    constexpr size_t kTotal = 256 + 4096;
    Signal signal = constant(1, kTotal, 0.0f);
    AudioThreadCounts counts;
    runBlocks(node, signal, 0, 256, 128, counts);

    node.selectBuiltinModel(18);
    ASSERT_TRUE(quillo::dsp::reloadNamModelIfPending(node));
    // 640 samples, or 5 blocks, into the first fade's 1440.
    runBlocks(node, signal, 256, 256 + 640, 128, counts);
    node.selectBuiltinModel(0);  // mid-fade
    ASSERT_TRUE(quillo::dsp::reloadNamModelIfPending(node));
    // The 1440-sample fade ends at k = 1440, inside the block spanning 1408 to 1535. The waiting
    // model then starts its own 1440-sample fade at 1536.
    runBlocks(node, signal, 256 + 640, kTotal, 128, counts);

    constexpr double kHalfPi = std::numbers::pi / 2.0;
    for (size_t i = 0; i < kTotal; ++i) {
        double expected = 1.0;
        if (i >= 256) {
            const double k = static_cast<double>(i - 256);
            // The first fade ends inside block 11; the waiting model is taken at block 12 (k = 1536).
            expected = k < 1440 ? std::cos(k / 1440.0 * kHalfPi) : 0.0;
            // Row 17 faded out to zero before this point, so only row 0 fades in, rising to 0.5 by
            // sin.
            if (k >= 1536) expected = 0.5 * std::sin(std::min(k - 1536.0, 1440.0) / 1440.0 * kHalfPi);
        }
        ASSERT_NEAR(signal[0][i], expected, 5e-5) << "sample " << i;
    }
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);

    // The two replaced models wait in retire slots until the next load frees them.
    EXPECT_EQ(node.retainedSlots(), 3u);
    node.selectBuiltinModel(17);
    ASSERT_TRUE(quillo::dsp::reloadNamModelIfPending(node));
    // The new load frees one retired slot, taking the count from 3 to 2.
    EXPECT_EQ(node.retainedSlots(), 2u);
}

TEST(NamAmplifierNode, AModelReplacingNothingPlayableStartsAtOnce)
{
    BuiltinModelFolder folder({}, {}, {0.0f, 0.5f});
    // Row 17 is replaced with invalid JSON, so the node prepares with nothing playable.
    writeText(folder.path() / "QUILLO 57 CLEAN.nam", "{ not json");
    NamAmplifierNode node;
    node.selectBuiltinModel(17);
    node.prepare(ProcessSpec{48000.0, 64, 1});
    ASSERT_FALSE(node.loaded());

    node.selectBuiltinModel(18);
    ASSERT_TRUE(quillo::dsp::reloadNamModelIfPending(node));
    Signal signal = constant(1, 128, 0.25f);
    AudioThreadCounts counts;
    // Two blocks of 64 frames at a constant 0.25. Row 18 outputs a constant 0.5.
    runBlocks(node, signal, 0, 128, 64, counts);
    // The block that takes the model still passes through; the next plays it fully.
    EXPECT_EQ(signal[0][63], 0.25f);
    EXPECT_NEAR(signal[0][64], 0.5f, 1e-6f);
    EXPECT_NEAR(signal[0][127], 0.5f, 1e-6f);
    EXPECT_EQ(counts.allocations + counts.frees, 0);
}

TEST(NamAmplifierNode, ABuiltinThatFailsToLoadLeavesThePreviousModelPlaying)
{
    BuiltinModelFolder folder({}, {0.0f, 0.5f}, {});
    // Row 18 is corrupted. Row 17 outputs a constant 0.5.
    writeText(folder.path() / "QUILLO 57 DRIVE.nam", "{ not json");
    NamAmplifierNode node;
    node.selectBuiltinModel(17);
    node.prepare(ProcessSpec{48000.0, 64, 1});
    node.selectBuiltinModel(18);
    EXPECT_TRUE(quillo::dsp::reloadNamModelIfPending(node));  // published all the same
    EXPECT_FALSE(node.loaded());
    Signal signal = constant(1, 256, 0.0f);
    AudioThreadCounts counts;
    runBlocks(node, signal, 0, 256, 64, counts);
    // Every sample stays at row 17's 0.5, so the failed publication never reaches the audio path.
    for (float v : signal[0]) ASSERT_NEAR(v, 0.5f, 1e-6f);
    EXPECT_EQ(counts.allocations + counts.frees, 0);
}

TEST(NamAmplifierNode, OutputLevelGlidesOverTenMilliseconds)
{
    BuiltinModelFolder folder({}, {1.0f, 0.0f}, {});
    NamAmplifierNode node;
    node.selectBuiltinModel(17);
    node.prepare(ProcessSpec{48000.0, 128, 1});
    Signal signal = constant(1, 1024, 0.2f);
    AudioThreadCounts counts;
    runBlocks(node, signal, 0, 128, 128, counts);
    // Parameter 1 at 0.5 halves the output, taking 0.2 to 0.1.
    node.setParameter(1, 0.5f);
    runBlocks(node, signal, 128, 1024, 128, counts);
    EXPECT_NEAR(signal[0][127], 0.2f, 1e-6f);
    // 10 ms at 48 kHz is 480 samples. A straight-line glide is at 0.15 halfway, at sample 239
    // after the change.
    EXPECT_NEAR(signal[0][128 + 239], 0.15f, 1e-4f);  // halfway through 480 samples
    EXPECT_NEAR(signal[0][128 + 479], 0.1f, 1e-5f);
    EXPECT_NEAR(signal[0].back(), 0.1f, 1e-5f);
}

// Each parameter listed is set to an extreme 9.0 and must leave the output sample-identical to a
// node that was never set.
TEST(NamAmplifierNode, IgnoresGainSagAndUnknownParameters)
{
    BuiltinModelFolder folder({}, {0.7f, 0.0f}, {});
    auto render = [](int32_t param) {
        NamAmplifierNode node;
        node.selectBuiltinModel(17);
        node.prepare(ProcessSpec{48000.0, 128, 2});
        if (param >= 0) node.setParameter(param, 9.0f);
        Signal signal(2, std::vector<float>(2048));
        for (size_t i = 0; i < 2048; ++i) signal[0][i] = signal[1][i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
        AudioThreadCounts counts;
        runBlocks(node, signal, 0, 2048, 128, counts);
        return signal;
    };
    const Signal reference = render(-1);
    for (int32_t param : {0, 5, 7, 42}) EXPECT_EQ(render(param), reference) << "parameter " << param;
}

// Level of a steady sine through the node after the tone ramps have settled.
double toneGainDb(int32_t param, float db, double hz)
{
    NamAmplifierNode node;
    node.selectBuiltinModel(17);
    node.prepare(ProcessSpec{48000.0, 128, 1});
    node.setParameter(param, db);
    constexpr size_t kFrames = 48000;
    Signal signal(1, std::vector<float>(kFrames));
    for (size_t i = 0; i < kFrames; ++i)
        signal[0][i] = 0.1f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
    AudioThreadCounts counts;
    runBlocks(node, signal, 0, kFrames, 128, counts);
    float peak = 0.0f;
    for (size_t i = kFrames / 2; i < kFrames; ++i) peak = std::max(peak, std::fabs(signal[0][i]));
    return 20.0 * std::log10(peak / 0.1);
}

// Parameter 2 is a low shelf and parameter 4 a high shelf, checked at half gain at 100 Hz and 3
// kHz. Parameter 3 cuts fully at 700 Hz and leaves 60 Hz alone. Each result must be within 0.5 dB.
TEST(NamAmplifierNode, ToneStackShapesItsThreeBands)
{
    BuiltinModelFolder folder({}, {1.0f, 0.0f}, {});
    struct ToneCase {
        int32_t param;
        float db;
        double hz;
        double expectedDb;
    };
    const ToneCase cases[] = {
        // A shelf gives half its gain at its corner.
        {2, 6.0f, 30.0, 6.0},  {2, 6.0f, 100.0, 3.0},  {2, 6.0f, 2000.0, 0.0}, {3, -6.0f, 700.0, -6.0},
        {3, -6.0f, 60.0, 0.0}, {4, 6.0f, 3000.0, 3.0}, {4, 6.0f, 150.0, 0.0},
    };
    for (const ToneCase& c : cases)
        EXPECT_NEAR(toneGainDb(c.param, c.db, c.hz), c.expectedDb, 0.5)
            << "parameter " << c.param << " at " << c.hz << " Hz";
}

// Preamp gain in front of the model and the compensation behind it, on a DC input
// through a unity model: output = input × gain × compensation.
TEST(NamAmplifierNode, PreampGainAndLevelCompensationSetTheLevel)
{
    // Rows 0 and 17 are unity. A unity user file is added, and the table gives user files no
    // compensation.
    BuiltinModelFolder folder({1.0f, 0.0f}, {1.0f, 0.0f}, {});
    const std::filesystem::path user = writeLinearModel(folder.path() / "user.nam", 1.0f);
    struct LevelCase {
        int32_t builtinId;  // -1: the user file
        float preampDb;
        double expectedDb;
    };
    // A -60 dB preamp setting expects -48 dB of gain, so the preamp stops at -48 before row 0 adds
    // its 2.4 dB.
    const LevelCase cases[] = {
        {0, 12.0f, 12.0 - 8.6},  {0, -9.0f, -9.0 + 1.9}, {0, -60.0f, -48.0 + 2.4},
        {17, 33.0f, 33.0 - 12.75}, {-1, 12.0f, 12.0},     {17, 0.0f, 0.0},
    };
    for (const LevelCase& c : cases) {
        NamAmplifierNode node;
        if (c.builtinId >= 0) node.selectBuiltinModel(c.builtinId);
        else node.setModelFile(user.string(), false);
        node.prepare(ProcessSpec{48000.0, 128, 1});
        // Parameter 6 is the preamp gain in dB. A 0.01 DC input read after 2048 samples has passed
        // any glide.
        node.setParameter(6, c.preampDb);
        Signal signal = constant(1, 2048, 0.01f);
        AudioThreadCounts counts;
        runBlocks(node, signal, 0, 2048, 128, counts);
        EXPECT_NEAR(signal[0].back(), 0.01 * std::pow(10.0, c.expectedDb / 20.0), 0.01 * 1e-3 * dbToGain(c.expectedDb))  // 0.01 dB
            << "id " << c.builtinId << " at " << c.preampDb << " dB";
        EXPECT_EQ(counts.allocations, 0);
    }
}

TEST(NamAmplifierNode, ReportsEveryFortiethBlockAndEveryBlockWithANonFiniteSample)
{
    BuiltinModelFolder folder({}, {1.0f, 0.0f}, {});
    quillo::dsp::platform::ensureLineQueueDrained();
    NamAmplifierNode node;
    node.selectBuiltinModel(17);
    node.prepare(ProcessSpec{48000.0, 128, 2});
    Signal signal = constant(2, 42 * 128, 0.1f);
    // Channel 0 of the 41st block (frames 5120 to 5247) is set to infinity. Channel 1 stays at
    // 0.1.
    std::fill_n(signal[0].begin() + 40 * 128, 128, std::numeric_limits<float>::infinity());

    // Draining before the capture keeps earlier queued lines out, and draining again before
    // reading flushes this run's lines into it.
    quillo::dsp::platform::drainLineQueueNow();
    testing::internal::CaptureStderr();
    AudioThreadCounts counts;
    runBlocks(node, signal, 0, signal[0].size(), 128, counts);
    quillo::dsp::platform::drainLineQueueNow();
    const std::string err = testing::internal::GetCapturedStderr();

    // Block 41's model output was infinite: silence (but for the tone stack's
    // decaying memory), and the next block plays again.
    for (size_t i = 40 * 128; i < 41 * 128; ++i) ASSERT_LT(std::fabs(signal[0][i]), 1e-6f) << i;
    // Channel 1 had no infinity and ends at unity level.
    EXPECT_NEAR(signal[1].back(), 0.1f, 1e-6f);
    EXPECT_EQ(counts.allocations, 0);

    // Of 42 blocks, only two report: one with the steady 0.1 level, then the infinite block, whose
    // muted output reads 0 and is flagged nanInf=SIM.
    const std::regex expected(
        R"(\[QUILLO_PATH\] NAM_OUT rms=0\.100000 peak=0\.100000 muteAtivo=nao tomAtivo=nao\n)"
        R"(\[QUILLO_NAM\] stage=NAMAmplifier block frames=128 us=\d+\.\d\d us_per_sample=\d+\.\d{4} nanInf=nao crossfade=nao\n)"
        R"(\[QUILLO_PATH\] NAM_OUT rms=0\.000000 peak=0\.000000 muteAtivo=nao tomAtivo=nao\n)"
        R"(\[QUILLO_NAM\] stage=NAMAmplifier block frames=128 us=\d+\.\d\d us_per_sample=\d+\.\d{4} nanInf=SIM crossfade=nao\n)");
    EXPECT_TRUE(std::regex_match(err, expected)) << err;
}

// Reloads alternate on the control thread while an audio thread plays.
TEST(NamAmplifierConcurrency, ModelsSwapWhileTheAudioThreadPlays)
{
    // Row 17 outputs a constant 1.0 and row 18 a constant 0.5.
    BuiltinModelFolder folder({}, {0.0f, 1.0f}, {0.0f, 0.5f});
    NamAmplifierNode node;
    node.selectBuiltinModel(17);
    node.prepare(ProcessSpec{48000.0, 64, 1});

    std::atomic<bool> stop{false};
    std::atomic<int64_t> audioAllocations{0};
    std::atomic<bool> outOfRange{false};
    // Plays 64-frame blocks of silence until told to stop. Allocations and out-of-range samples go
    // into atomics, because this thread cannot use EXPECT on its own.
    std::thread audio([&] {
        std::vector<float> block(64);
        float* channels[1] = {block.data()};
        while (!stop.load()) {
            std::fill(block.begin(), block.end(), 0.0f);
            quillo::dsp::AudioBufferView view{channels, 1, 64};
            quillo::test::AudioThreadScope scope;
            node.process(view);
            audioAllocations += scope.allocations() + scope.frees();
            // Between the two levels, up to the +3 dB an equal-power fade gives two
            // equal models (a replaced, never-taken publication can leave 17 → 17).
            for (float v : block)
                if (!(v >= 0.49f && v <= 1.415f)) outOfRange = true;
        }
    });
    // Forty alternating selections, each published at once, whether or not the audio thread has
    // taken the last one.
    for (int round = 0; round < 40; ++round) {
        node.selectBuiltinModel(round % 2 == 0 ? 18 : 17);
        quillo::dsp::reloadNamModelIfPending(node);
        // However often models are published and replaced, the retained slots stay at seven or
        // fewer.
        EXPECT_LE(node.retainedSlots(), 7u);
    }
    // The audio thread is joined before its atomics are read, so every block it played is counted.
    stop = true;
    audio.join();
    EXPECT_EQ(audioAllocations.load(), 0);
    EXPECT_FALSE(outOfRange.load());
}

}  // namespace
