#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "ir_test_support.h"
#include "node_runner.h"
#include "nodes/cabinet_ir_node.h"
#include "spectral_mac.h"

using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::CabinetIrNode;
using quillo::dsp::nodes::ImpulseResponse;
using namespace quillo::test::ir;

namespace {

std::shared_ptr<ImpulseResponse> response(std::vector<float> samples)
{
    auto ir = std::make_shared<ImpulseResponse>();
    ir->samples = std::move(samples);
    return ir;
}

Signal noiseChannels(size_t channels, size_t frames)
{
    Signal s;
    for (size_t ch = 0; ch < channels; ++ch) s.push_back(noise(frames, static_cast<uint32_t>(11 + ch), 0.5f));
    return s;
}

// The input with everything before `start` silenced: what a clean history hears.
std::vector<float> from(const std::vector<float>& x, size_t start)
{
    std::vector<float> out(x.size(), 0.0f);
    std::copy(x.begin() + static_cast<std::ptrdiff_t>(start), x.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
    return out;
}

struct ConvolutionCase {
    const char* name;
    size_t taps;
    int32_t partition;  // the prepared block
    int32_t block;      // what each process call gets
    int32_t delay;      // output latency with that block
};

class CabinetConvolution : public ::testing::TestWithParam<ConvolutionCase> {};

// Channels 0 and 1 against a direct convolution in double precision; channel 2
// is not the node's to touch.
TEST_P(CabinetConvolution, MatchesADirectConvolution)
{
    const ConvolutionCase& c = GetParam();
    const std::vector<float> h = decayingResponse(c.taps, 7);
    const size_t p = static_cast<size_t>(c.partition);
    const size_t frames = (c.taps + 1024 + p - 1) / p * p;  // whole partitions: nothing left in the queue
    const Signal input = noiseChannels(3, frames);

    // Both spectral multiply-accumulates: the wide one where the processor has it, and the baseline.
    const bool wideAvailable = quillo::dsp::useWideSpectralKernel(true);
    for (const bool wide : {true, false}) {
        if (wide && !wideAvailable) continue;
        quillo::dsp::useWideSpectralKernel(wide);
        SCOPED_TRACE(wide ? "AVX2/FMA" : "baseline");
        Signal out = input;
        CabinetIrNode node;
        node.prepare(ProcessSpec{48000.0, c.partition, 3});
        node.setImpulseResponse(response(h));
        AudioThreadCounts counts;
        runBlocks(node, out, 0, frames, c.block, counts);

        for (size_t ch = 0; ch < 2; ++ch) {
            const std::vector<double> expected = convolve(input[ch], h);
            for (size_t t = 0; t < frames; ++t) {
                const double want = t < static_cast<size_t>(c.delay) ? 0.0 : expected[t - static_cast<size_t>(c.delay)];
                ASSERT_NEAR(out[ch][t], want, 1e-5) << "channel " << ch << " frame " << t;
            }
        }
        EXPECT_EQ(out[2], input[2]);
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.frees, 0);
    }
    quillo::dsp::useWideSpectralKernel(true);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CabinetConvolution,
    ::testing::Values(ConvolutionCase{"Taps300BlocksOfThePartition", 300, 256, 256, 0},
                      ConvolutionCase{"Taps300QuarterBlocks", 300, 256, 64, 192},
                      ConvolutionCase{"Taps300PartitionNotAPowerOfTwo", 300, 100, 50, 50},
                      ConvolutionCase{"Taps8192BlocksOfThePartition", 8192, 128, 128, 0},
                      ConvolutionCase{"Taps8192QuarterBlocks", 8192, 256, 64, 192},
                      ConvolutionCase{"Taps8192OneSamplePartitions", 8192, 1, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// One stereo timeline of swaps with blocks of the partition (B = 128):
// A; B at block 10 (fade A -> B); C at block 12, during that fade (A is dropped,
// fade B -> C); none at block 20 (dry at once); D at block 24 (clean history).
TEST(CabinetSwap, FadesLinearlyOverFourPartitionsAndNeverFreesOnTheAudioThread)
{
    constexpr int32_t b = 128;
    constexpr size_t frames = 32 * b;
    const auto a = decayingResponse(300, 1), bResp = decayingResponse(700, 2), c = decayingResponse(200, 3),
               d = decayingResponse(500, 4);
    Signal signal = noiseChannels(2, frames);
    const Signal input = signal;

    CabinetIrNode node;
    node.prepare(ProcessSpec{48000.0, b, 2});
    AudioThreadCounts counts;
    node.setImpulseResponse(response(a));
    runBlocks(node, signal, 0, 10 * b, b, counts);
    node.setImpulseResponse(response(bResp));
    runBlocks(node, signal, 10 * b, 12 * b, b, counts);
    node.setImpulseResponse(response(c));
    runBlocks(node, signal, 12 * b, 20 * b, b, counts);
    node.setImpulseResponse(nullptr);
    runBlocks(node, signal, 20 * b, 24 * b, b, counts);
    node.setImpulseResponse(response(d));
    runBlocks(node, signal, 24 * b, frames, b, counts);

    const auto fade = [&](double o, double r, size_t t, size_t start) {
        const size_t i = (t - start) % b, k = (t - start) / b;
        return o + (r - o) * (static_cast<double>(i) / (4.0 * b) + 0.25 * static_cast<double>(k));
    };
    for (size_t ch = 0; ch < 2; ++ch) {
        const auto withA = convolve(input[ch], a), withB = convolve(input[ch], bResp),
                   withC = convolve(input[ch], c), withD = convolve(from(input[ch], 24 * b), d);
        for (size_t t = 0; t < frames; ++t) {
            double want;
            if (t < 10 * b) want = withA[t];
            else if (t < 12 * b) want = fade(withA[t], withB[t], t, 10 * b);
            else if (t < 16 * b) want = fade(withB[t], withC[t], t, 12 * b);
            else if (t < 20 * b) want = withC[t];
            else if (t < 24 * b) want = input[ch][t];
            else want = withD[t];
            ASSERT_NEAR(signal[ch][t], want, 1e-5) << "channel " << ch << " frame " << t;
        }
    }
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
}

// What the audio thread hands back is freed by the control thread at its next
// change, so the node's memory stays bounded however often the response changes.
TEST(CabinetSwap, RepeatedChangesKeepABoundedNumberOfResponses)
{
    CabinetIrNode node;
    node.prepare(ProcessSpec{48000.0, 64, 2});
    Signal signal = noiseChannels(2, 64 * 6);
    AudioThreadCounts counts;
    for (int change = 0; change < 200; ++change) {
        node.setImpulseResponse(change % 7 == 6 ? nullptr : response(decayingResponse(100 + change, change)));
        runBlocks(node, signal, 0, static_cast<size_t>(64 * (change % 6 + 1)), 64, counts);
        ASSERT_LE(node.retainedResponses(), 6u) << "after change " << change;
    }
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
}

// A response given before the first prepare is transformed there; a later
// prepare with another block size builds it again and starts without a fade.
TEST(CabinetPrepare, BuildsTheStoredResponseForEachBlockSize)
{
    const auto h = decayingResponse(1000, 9);
    CabinetIrNode node;
    node.setImpulseResponse(response(h));
    for (const int32_t block : {64, 256}) {
        node.prepare(ProcessSpec{48000.0, block, 2});
        Signal signal = noiseChannels(2, 4096);
        const Signal input = signal;
        AudioThreadCounts counts;
        runBlocks(node, signal, 0, 4096, block, counts);
        const auto expected = convolve(input[0], h);
        for (size_t t = 0; t < 4096; ++t) ASSERT_NEAR(signal[0][t], expected[t], 1e-5) << block << " " << t;
        EXPECT_EQ(counts.allocations, 0);
    }
}

}  // namespace

namespace {

// The control thread changes the response while an audio thread keeps
// processing: the hand-over must be free of data races (run under
// ThreadSanitizer), and the audio thread must neither allocate nor free.
TEST(CabinetHandOverConcurrency, ResponsesChangeWhileTheAudioThreadRuns)
{
    CabinetIrNode node;
    node.prepare(ProcessSpec{48000.0, 64, 2});
    std::atomic<bool> stop{false};
    AudioThreadCounts counts;
    bool finite = true;
    std::thread audio([&] {
        const Signal source = noiseChannels(2, 64);
        Signal signal = source;
        while (!stop.load(std::memory_order_acquire)) {
            signal = source;
            runBlocks(node, signal, 0, 64, 64, counts);
            for (const auto& channel : signal)
                for (const float v : channel) finite = finite && std::isfinite(v);
        }
    });
    for (int change = 0; change < 300; ++change)
        node.setImpulseResponse(change % 5 == 4 ? nullptr : response(decayingResponse(64 + (37 * change) % 3000, change)));
    stop.store(true, std::memory_order_release);
    audio.join();

    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_TRUE(finite);
    EXPECT_LE(node.retainedResponses(), 8u);
}

}  // namespace
