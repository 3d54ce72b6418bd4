// The amplifier node playing the standard WaveNet (two arrays of ten layers,
// kernel 3, 16 then 8 channels, seeded random weights) at 48 kHz in blocks of 128:
// steady, and during a model swap, when two models run.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "amp_model_loader.h"
#include "nodes/nam_amplifier_node.h"
#include "random_models.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 128;

// A node prepared with the standard WaveNet as its user model file.
class WaveNetNode {
public:
    WaveNetNode()
    {
        std::string dir = (std::filesystem::temp_directory_path() / "quillo_amp_bench_XXXXXX").string();
        if (mkdtemp(dir.data()) != nullptr) m_dir = dir;
        const std::filesystem::path file = m_dir / "wavenet.nam";
        std::ofstream(file) << quillo::bench::standardWaveNetJson();
        node.setModelFile(file.string(), false);
        node.prepare(quillo::dsp::ProcessSpec{kRate, kBlock, 2});
    }
    ~WaveNetNode()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    // Publishes the same file again (as a reload would) so the next blocks crossfade.
    void publishAgain()
    {
        node.freeRetiredModels();
        node.publish(quillo::dsp::loadUserNamModel(node.requestedPath(), false, node.spec()));
    }
    quillo::dsp::nodes::NamAmplifierNode node;

private:
    std::filesystem::path m_dir;
};

struct Block {
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    float* channels[2] = {left.data(), right.data()};
    quillo::dsp::AudioBufferView view{channels, 2, kBlock};
    void fill(int block)
    {
        for (int i = 0; i < kBlock; ++i)
            left[i] = right[i] = 0.1f * std::sin(0.0327f * static_cast<float>(block * kBlock + i));
    }
};

void BM_NamAmplifier_StandardWaveNetOneSecond(benchmark::State& state)
{
    WaveNetNode amp;
    Block block;
    for (auto _ : state) {
        for (int b = 0; b < kRate / kBlock; ++b) {
            block.fill(b);
            amp.node.process(block.view);
        }
        benchmark::DoNotOptimize(block.left.data());
    }
    state.counters["xRealtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NamAmplifier_StandardWaveNetOneSecond)->Unit(benchmark::kMillisecond);

// The 30 ms of a swap, when the outgoing and the incoming model both run: 12 blocks.
void BM_NamAmplifier_StandardWaveNetSwap(benchmark::State& state)
{
    WaveNetNode amp;
    Block block;
    for (auto _ : state) {
        state.PauseTiming();
        amp.publishAgain();
        state.ResumeTiming();
        for (int b = 0; b < 12; ++b) {
            block.fill(b);
            amp.node.process(block.view);
        }
        benchmark::DoNotOptimize(block.left.data());
    }
    state.counters["xRealtime"] =
        benchmark::Counter(12.0 * kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NamAmplifier_StandardWaveNetSwap)->Unit(benchmark::kMicrosecond)->Iterations(40);

}  // namespace
