/*
 * Tests AcousticIrNode's dry/wet blend. A parameterised suite checks that the mix is clamped to
 * [0, 1] and that NaN is ignored. One test measures the mix gliding toward a new value, and one
 * checks that clearing the response goes dry at once and that a later response starts from empty
 * history. Each test feeds the node through runBlocks and checks that processing does not
 * allocate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ir_test_support.h"
#include "node_runner.h"
#include "nodes/acoustic_ir_node.h"

using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::AcousticIrNode;
using quillo::dsp::nodes::ImpulseResponse;
using namespace quillo::test::ir;

namespace {

// Builds a shared ImpulseResponse holding only these samples; its other fields keep their
// defaults.
std::shared_ptr<ImpulseResponse> response(std::vector<float> samples)
{
    auto ir = std::make_shared<ImpulseResponse>();
    ir->samples = std::move(samples);
    return ir;
}

struct MixCase {
    const char* name;
    float sent;
    float heard;  // the wet share that reaches the output
};

class AcousticMix : public ::testing::TestWithParam<MixCase> {};

// With the response -1 the wet signal is -x, so the output x (1 - 2 m) shows the
// mix m directly. A third channel is not the node's to touch.
TEST_P(AcousticMix, BlendsDryAndWetByTheClampedMix)
{
    const MixCase& c = GetParam();
    AcousticIrNode node;
    // The mix is sent before prepare, yet the expected output uses c.heard from sample 0, so
    // prepare must start at the target mix rather than glide to it.
    node.setParameter(AcousticIrNode::kMix, c.sent);
    node.setAcousticImpulseResponse(response({-1.0f}));
    // Three channels are prepared so channel 2 exists; with mix 0.4 the expected output is x × (1
    // - 0.8) = 0.2 x.
    node.prepare(ProcessSpec{48000.0, 128, 3});

    Signal signal{noise(1024, 1, 0.5f), noise(1024, 2, 0.5f), noise(1024, 3, 0.5f)};
    const Signal input = signal;
    AudioThreadCounts counts;
    runBlocks(node, signal, 0, 1024, 128, counts);

    // Only channels 0 and 1 are checked against the blend.
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t t = 0; t < 1024; ++t)
            ASSERT_NEAR(signal[ch][t], input[ch][t] * (1.0f - 2.0f * c.heard), 1e-6) << ch << " " << t;
    EXPECT_EQ(signal[2], input[2]);
    EXPECT_EQ(counts.allocations, 0);
}

// The NaN case expects 0.4, the same share that DefaultShare sets, so the value is dropped and the
// default is kept.
INSTANTIATE_TEST_SUITE_P(Values, AcousticMix,
                         ::testing::Values(MixCase{"BelowZeroIsDry", -0.2f, 0.0f},
                                           MixCase{"DefaultShare", 0.4f, 0.4f},
                                           MixCase{"FullyWet", 1.0f, 1.0f},
                                           MixCase{"AboveOneIsFullyWet", 1.7f, 1.0f},
                                           MixCase{"NotANumberIgnored", std::numeric_limits<float>::quiet_NaN(), 0.4f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AcousticMixGlide, FollowsAThirtyMillisecondTimeConstant)
{
    AcousticIrNode node;
    node.setAcousticImpulseResponse(response({-1.0f}));
    node.prepare(ProcessSpec{48000.0, 128, 1});
    // The mix target moves from 0.4 to 1.0, a step of 0.6.
    node.setParameter(AcousticIrNode::kMix, 1.0f);  // from the default 0.4

    // 34 blocks of 128 samples are 4352 samples, enough to reach sample 4320.
    Signal signal{std::vector<float>(34 * 128, 1.0f)};
    AudioThreadCounts counts;
    runBlocks(node, signal, 0, 34 * 128, 128, counts);
    // Input 1 through response -1 yields 1 - 2m, so m = (1 - y) / 2; index sample-1 is the last
    // output after `sample` frames.
    const auto mixAt = [&](size_t sample) { return (1.0f - signal[0][sample - 1]) / 2.0f; };
    // At 48 kHz, 30 ms is 1440 samples, so m = 1 - 0.6 e^-1 ≈ 0.779; three constants (4320
    // samples) give ≈ 0.970.
    EXPECT_NEAR(mixAt(1440), 1.0 - 0.6 * std::exp(-1.0), 1e-3);  // one time constant
    EXPECT_NEAR(mixAt(4320), 1.0 - 0.6 * std::exp(-3.0), 1e-3);
    EXPECT_EQ(counts.allocations, 0);
}

// Clearing the response gives the dry signal from the next block whatever the
// mix; a response after that hears nothing of the audio from before.
TEST(AcousticResponse, ClearingIsDryAtOnceAndTheNextResponseStartsClean)
{
    constexpr int32_t b = 128;
    const auto a = decayingResponse(400, 5), c = decayingResponse(300, 6);
    AcousticIrNode node;
    node.setParameter(AcousticIrNode::kMix, 1.0f);
    node.prepare(ProcessSpec{48000.0, b, 2});
    Signal signal{noise(40 * b, 1, 0.5f), noise(40 * b, 2, 0.5f)};
    const Signal input = signal;
    AudioThreadCounts counts;

    node.setAcousticImpulseResponse(response(a));
    runBlocks(node, signal, 0, 10 * b, b, counts);
    // Blocks 10 to 19 must equal the input exactly, so clearing drops the wet path with no fade.
    node.setAcousticImpulseResponse(nullptr);
    runBlocks(node, signal, 10 * b, 20 * b, b, counts);
    node.setAcousticImpulseResponse(response(c));
    runBlocks(node, signal, 20 * b, 40 * b, b, counts);

    for (size_t ch = 0; ch < 2; ++ch) {
        const auto withA = convolve(input[ch], a);
        std::vector<float> after(input[ch].size(), 0.0f);
        // Zeroes the first 20 blocks, so withC hears only audio from block 20 on.
        std::copy(input[ch].begin() + 20 * b, input[ch].end(), after.begin() + 20 * b);
        const auto withC = convolve(after, c);
        for (size_t t = 0; t < 40 * b; ++t) {
            // Response a for blocks 0 to 9, dry for 10 to 19, and c on clean history after that.
            const double want = t < 10 * b ? withA[t] : t < 20 * b ? input[ch][t] : withC[t];
            ASSERT_NEAR(signal[ch][t], want, 1e-5) << ch << " " << t;
        }
    }
    EXPECT_EQ(counts.allocations, 0);
    // Replacing or clearing responses must not make the audio path free memory either.
    EXPECT_EQ(counts.frees, 0);
}

}  // namespace
