/*
 * Tests the control-side loaders that place cabinet and body (acoustic) responses into a
 * QuilloEngineHandle's chain. Responses are written as float WAVs into a TemporaryFolder and
 * loaded by path. Each slot's node is then probed on its own by feeding an impulse through it. The
 * cases cover loading before prepareEngine, refused files leaving the cabinet response in place,
 * the body mix arriving as node 16 and surviving a re-prepare, and unit-energy scaling of body
 * responses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "impulse_response.h"
#include "impulse_response_control.h"
#include "ir_test_support.h"
#include "node_runner.h"
#include "quillo_engine_handle.h"

using quillo::dsp::kSlotAcousticIr;
using quillo::dsp::kSlotCabinet;
using quillo::dsp::loadAcousticImpulseResponse;
using quillo::dsp::loadCabinetImpulseResponse;
using quillo::dsp::ProcessSpec;
using quillo::dsp::QuilloEngineHandle;
using namespace quillo::test::ir;

namespace {

// The node of one chain slot heard on its own: an impulse in, its first frames out.
std::vector<float> impulseThrough(QuilloEngineHandle& handle, int32_t slot, int32_t block = 128)
{
    // Only the first four output frames of channel 0 are returned.
    constexpr size_t frames = 4;
    Signal signal{std::vector<float>(128, 0.0f), std::vector<float>(128, 0.0f)};
    signal[0][0] = signal[1][0] = 1.0f;
    AudioThreadCounts counts;
    // Runs the slot's inner node directly rather than the whole chain; a block below 128 splits
    // the run into several process calls.
    runBlocks(handle.chain().node(slot)->inner(), signal, 0, 128, block, counts);
    EXPECT_EQ(counts.allocations, 0);
    return {signal[0].begin(), signal[0].begin() + static_cast<std::ptrdiff_t>(frames)};
}

class ImpulseResponseControl : public ::testing::Test {
protected:
    TemporaryFolder folder;
    QuilloEngineHandle handle;
    // {0, 0.5} at the default rate is a one-sample delay at half gain.
    const std::string halfDelayed = folder.write("half.wav", floatWav({0.0f, 0.5f})).string();
    // A one-sample file at 44100 Hz, a rate different from the engine's 48000.
    const std::string otherRate = folder.write("rate.wav", floatWav({1.0f}, 44100)).string();
};

TEST_F(ImpulseResponseControl, BeforeThePrepareOnlyClearingSucceeds)
{
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(loadCabinetImpulseResponse(handle, halfDelayed.c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "QUILLO CAB: no IR loaded - BYPASS (engine ainda nao foi preparado)\n");
    // Clearing the cabinet also reports false before prepare, whereas the acoustic loader counts
    // an empty or null path as a successful clear.
    EXPECT_FALSE(loadCabinetImpulseResponse(handle, nullptr));
    EXPECT_FALSE(loadAcousticImpulseResponse(handle, halfDelayed.c_str()));
    EXPECT_TRUE(loadAcousticImpulseResponse(handle, ""));
    EXPECT_TRUE(loadAcousticImpulseResponse(handle, nullptr));
}

TEST_F(ImpulseResponseControl, CabinetKeepsItsResponseWhenALaterFileIsRefused)
{
    handle.prepareEngine(ProcessSpec{48000.0, 128, 2});
    // After prepare and before any load, the cabinet passes the impulse unchanged.
    EXPECT_EQ(impulseThrough(handle, kSlotCabinet), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(loadCabinetImpulseResponse(handle, halfDelayed.c_str()));
    // Both the other-rate file and the missing file are refused; the probe below shows the earlier
    // response is still in place.
    EXPECT_FALSE(loadCabinetImpulseResponse(handle, otherRate.c_str()));
    EXPECT_FALSE(loadCabinetImpulseResponse(handle, (folder.path() / "absent.wav").c_str()));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("QUILLO CAB: IR loaded (path=" + halfDelayed + " sampleRate=48000 channels=1 samples=2)"),
              std::string::npos);

    // Not scaled to unit energy: the cabinet plays the file as it is.
    const auto heard = impulseThrough(handle, kSlotCabinet);
    EXPECT_NEAR(heard[0], 0.0f, 1e-6f);
    EXPECT_NEAR(heard[1], 0.5f, 1e-6f);
}

// Node 16 parameter 0 is the body mix (clamped); its other numbers and node 5
// change nothing. A later prepare keeps the loaded response and lands on the mix.
TEST_F(ImpulseResponseControl, BodyMixArrivesAsNodeSixteenAndSurvivesAPrepare)
{
    handle.prepareEngine(ProcessSpec{48000.0, 128, 2});
    const std::string body = folder.write("body.wav", floatWav({3.0f, 4.0f})).string();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(loadAcousticImpulseResponse(handle, body.c_str()));
    ::testing::internal::GetCapturedStderr();

    // 1.7 is clamped to a fully wet mix of 1.0; parameter 1 of node 16 and parameter 0 of node 5
    // have no effect on what is heard.
    handle.applyParameter({16, 0, 1.7f});
    handle.applyParameter({16, 1, 0.0f});
    handle.applyParameter({5, 0, 0.0f});
    // Re-preparing with 64-frame blocks keeps both the loaded response and the mix.
    handle.prepareEngine(ProcessSpec{48000.0, 64, 2});
    const auto heard = impulseThrough(handle, kSlotAcousticIr, 64);
    // {3, 4} has energy 25, so scaling by 1/5 gives {0.6, 0.8}, heard fully wet.
    EXPECT_NEAR(heard[0], 0.6f, 1e-6f);
    EXPECT_NEAR(heard[1], 0.8f, 1e-6f);
    // The cabinet slot, given no file, still passes the impulse unchanged.
    EXPECT_EQ(impulseThrough(handle, kSlotCabinet, 64), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
}

struct BodyCase {
    const char* name;
    std::vector<float> file;
    std::vector<float> heard;  // an impulse through the body node at its default mix 0.4
};

class BodyResponseLoad : public ::testing::TestWithParam<BodyCase> {};

// The loaded response is scaled to unit energy; the output is dry + (wet - dry) × 0.4.
TEST_P(BodyResponseLoad, ScalesToUnitEnergyAndBlendsAtTheDefaultMix)
{
    const BodyCase& c = GetParam();
    TemporaryFolder folder;
    const std::string file = folder.write("body.wav", floatWav(c.file)).string();
    QuilloEngineHandle handle;
    handle.prepareEngine(ProcessSpec{48000.0, 128, 2});

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(loadAcousticImpulseResponse(handle, file.c_str()));
    ::testing::internal::GetCapturedStderr();
    const auto heard = impulseThrough(handle, kSlotAcousticIr);
    for (size_t i = 0; i < c.heard.size(); ++i) EXPECT_NEAR(heard[i], c.heard[i], 1e-6f) << i;

    // An empty path clears the body response, and the node returns to a dry passthrough.
    EXPECT_TRUE(loadAcousticImpulseResponse(handle, ""));
    EXPECT_EQ(impulseThrough(handle, kSlotAcousticIr), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
}

// Worked at mix 0.4: {3, 4} becomes {0.6, 0.8}, so frame 0 is 1 + (0.6 - 1)·0.4 = 0.84 and frame 1
// is 0.32. Four samples of 0.5 already have energy 1, giving 0.8 and then 0.2. Silence has zero
// energy and is left unscaled, so only the dry share 0.6 remains.
INSTANTIATE_TEST_SUITE_P(
    Files, BodyResponseLoad,
    ::testing::Values(BodyCase{"ThreeFourBecomesSixTenthsEightTenths", {3.0f, 4.0f}, {0.84f, 0.32f, 0.0f}},
                      BodyCase{"UnitEnergyUnchanged", {0.5f, 0.5f, 0.5f, 0.5f}, {0.8f, 0.2f, 0.2f, 0.2f}},
                      BodyCase{"SilenceHandedOverUnscaled", {0.0f, 0.0f}, {0.6f, 0.0f, 0.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
