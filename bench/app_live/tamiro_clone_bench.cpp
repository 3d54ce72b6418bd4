// The body clone builder over a 60 s two-channel recording (pickup and
// microphone) at 48 kHz: about 700 frames, two 8192-point transforms each.
#include "features/body_clone/tamiro_clone.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using quillo::app::QuilloTamiroClone;

static void BM_BuildIr60sStereo(benchmark::State& state)
{
    const std::size_t n = 48000 * 60;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    std::vector<float> pickup(n), mic(n);
    float previous = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        pickup[i] = dist(rng);
        mic[i] = 0.6f * pickup[i] + 0.3f * previous;  // a gentle low-pass body
        previous = pickup[i];
    }
    for (auto _ : state) {
        auto result = QuilloTamiroClone::buildIr(pickup, mic, 48000.0);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_BuildIr60sStereo)->Unit(benchmark::kMillisecond);
