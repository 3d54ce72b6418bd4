// One second of 48 kHz audio through each model shape the engine plays, in blocks
// of 128. The models are made here with the shipped shapes and seeded random
// weights, so the benchmark needs no data files.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <xmmintrin.h>

#include "quillo/modelkit/model.h"
#include "random_models.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 128;

std::string lstm(int hidden)
{
    const std::size_t count = 4u * hidden * (1 + hidden) + 4u * hidden + 2u * hidden + hidden + 1;
    return R"({"version":"0.5.4","architecture":"LSTM","sample_rate":48000,"config":{"input_size":1,"hidden_size":)" +
           std::to_string(hidden) + R"(,"num_layers":1},"weights":)" + quillo::bench::randomWeights(count, 0.5f) + "}";
}

std::unique_ptr<quillo::modelkit::NamModel> load(const std::string& json)
{
    const auto path = std::filesystem::temp_directory_path() / "quillo_modelkit_bench.nam";
    std::ofstream(path) << json;
    quillo::modelkit::ModelLoadSettings settings;
    settings.sampleRate = kRate;
    settings.maxBlockSize = kBlock;
    auto model = quillo::modelkit::createFromFile(settings, path, true);
    std::filesystem::remove(path);
    return model;
}

void runOneSecond(benchmark::State& state, quillo::modelkit::NeuralModel& model)
{
    std::vector<float> in(kBlock), out(kBlock);
    for (int i = 0; i < kBlock; ++i) in[static_cast<std::size_t>(i)] = 0.3f * static_cast<float>(std::sin(0.05 * i));
    // Flush-to-zero and denormals-are-zero, as on the engine's audio thread: random
    // weights let some signals decay into denormals, which only this benchmark would pay for.
    const unsigned int savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040u);
    for (auto _ : state) {
        for (int block = 0; block < kRate / kBlock; ++block) model.process(in.data(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    _mm_setcsr(savedCsr);
    // Seconds of audio per second of processing.
    state.counters["xRealtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WaveNet_StandardOneSecond(benchmark::State& state)
{
    auto model = load(quillo::bench::standardWaveNetJson());
    runOneSecond(state, *model);
}
BENCHMARK(BM_WaveNet_StandardOneSecond)->Unit(benchmark::kMillisecond);

// The standard layout at other widths (the second array half as wide): 12 is the
// common "lite" shape, 16 the standard one.
void BM_WaveNet_WidthOneSecond(benchmark::State& state)
{
    auto model = load(quillo::bench::waveNetJson(static_cast<int>(state.range(0))));
    runOneSecond(state, *model);
}
BENCHMARK(BM_WaveNet_WidthOneSecond)->DenseRange(12, 24, 1)->Unit(benchmark::kMillisecond);

void BM_Lstm_OneSecond(benchmark::State& state)
{
    auto model = load(lstm(static_cast<int>(state.range(0))));
    runOneSecond(state, *model);
}
BENCHMARK(BM_Lstm_OneSecond)->Arg(3)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
