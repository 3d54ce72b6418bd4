// The whole engine through its public interface at 48 kHz / 128 frames, stereo,
// with every node present and switched on: the standard WaveNet (from the
// shared compatibility data when present, else the built-in model), an
// 8192-tap cabinet response, the body response, preamp, rack, wah, phaser,
// delay, chorus and reverb. The "load" counter is CPU time over audio time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "quillo_engine.h"

namespace {

constexpr int32_t kBlock = 128;
constexpr double kRate = 48000.0;

// A decaying-noise response as a mono 32-bit float WAV.
std::string writeResponse(const char* name, int frames)
{
    const auto path = std::filesystem::temp_directory_path() / name;
    std::vector<float> samples(static_cast<size_t>(frames));
    uint32_t seed = 11;
    for (int i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        samples[i] = noise * std::exp(-6.0f * i / frames) * 0.1f;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return {};
    const uint32_t dataBytes = static_cast<uint32_t>(frames) * 4;
    const uint32_t riffSize = 36 + dataBytes;
    const uint16_t format = 3, channels = 1, align = 4, bits = 32;
    const uint32_t rate = 48000, byteRate = 48000 * 4, fmtSize = 16;
    std::fwrite("RIFF", 1, 4, f);
    std::fwrite(&riffSize, 4, 1, f);
    std::fwrite("WAVEfmt ", 1, 8, f);
    std::fwrite(&fmtSize, 4, 1, f);
    std::fwrite(&format, 2, 1, f);
    std::fwrite(&channels, 2, 1, f);
    std::fwrite(&rate, 4, 1, f);
    std::fwrite(&byteRate, 4, 1, f);
    std::fwrite(&align, 2, 1, f);
    std::fwrite(&bits, 2, 1, f);
    std::fwrite("data", 1, 4, f);
    std::fwrite(&dataBytes, 4, 1, f);
    std::fwrite(samples.data(), 4, samples.size(), f);
    std::fclose(f);
    return path.string();
}

std::string standardWaveNet()
{
    std::filesystem::path dir = QUILLO_SOURCE_DIR;
    for (int level = 0; level < 5; ++level, dir = dir.parent_path()) {
        const auto candidate = dir / ".." / "shared" / "testdata" / "nam" / "models" / "wavenet_a1_standard.nam";
        std::error_code ec;
        if (std::filesystem::exists(candidate, ec)) return candidate.string();
    }
    return {};
}

void BM_EngineFullChain_48k128(benchmark::State& state)
{
    QuilloEngine* engine = quillo_engine_create();
    const std::string model = standardWaveNet();
    if (!model.empty())
        quillo_engine_select_nam_file(engine, model.c_str(), false);
    else
        quillo_engine_select_nam_model(engine, 18);
    quillo_engine_prepare(engine, kRate, kBlock, 2);
    quillo_engine_reload_nam_model_if_pending(engine);
    const std::string cabinet = writeResponse("quillo_bench_cabinet.wav", 8192);
    const std::string body = writeResponse("quillo_bench_body.wav", 4096);
    quillo_engine_load_cabinet_ir_utf8(engine, cabinet.c_str());
    quillo_engine_load_acoustic_ir_utf8(engine, body.c_str());
    for (int32_t slot = 0; slot < 15; ++slot) quillo_engine_set_node_state(engine, slot, 0);
    quillo_engine_enqueue_parameter(engine, 12, 0, 13.0f);  // rack preset with six taps and the plate
    quillo_engine_enqueue_parameter(engine, 16, 0, 0.5f);   // body mix

    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    uint64_t frame = 0;
    auto fill = [&] {
        for (int32_t i = 0; i < kBlock; ++i, ++frame)
            left[i] = right[i] = 0.2f * static_cast<float>(std::sin(2.0 * M_PI * 196.0 * frame / kRate));
    };
    for (int b = 0; b < 400; ++b) {  // settle fades, ramps and the model swap
        fill();
        quillo_engine_process(engine, channels, 2, kBlock);
    }
    constexpr int kBlocksPerSecond = 48000 / kBlock;
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b) {
            fill();
            quillo_engine_process(engine, channels, 2, kBlock);
        }
        benchmark::DoNotOptimize(left.data());
    }
    // CPU seconds per second of audio, as a percentage of one core.
    state.counters["loadPercent"] =
        benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(model.empty() ? "built-in drive model" : "standard WaveNet");
    quillo_engine_destroy(engine);
    std::filesystem::remove(cabinet);
    std::filesystem::remove(body);
}
BENCHMARK(BM_EngineFullChain_48k128)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
