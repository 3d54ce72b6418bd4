#pragma once
// Model files of the shapes the engine plays, with seeded random weights, so a
// benchmark needs no data files.
#include <cstddef>
#include <random>
#include <string>

namespace quillo::bench {

// A JSON array of `count` weights drawn evenly from [-scale, scale], always the same.
inline std::string randomWeights(std::size_t count, float scale)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(-scale, scale);
    std::string s = "[";
    for (std::size_t i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(u(rng));
    return s + "]";
}

// The two-array WaveNet most captures use: ten layers each, kernel 3, `width`
// channels then width / 2. Width 16 is the "standard" shape, 12 the "lite" one.
inline std::string waveNetJson(int width)
{
    const std::string dilations = "[1,2,4,8,16,32,64,128,256,512]";
    const std::size_t w = static_cast<std::size_t>(width), h = w / 2;
    const std::size_t count = w + 10 * (4 * w * w + 3 * w) + w * h + w * h + 10 * (4 * h * h + 3 * h) + h + 1 + 1;
    return R"({"version":"0.5.0","architecture":"WaveNet","config":{"head_scale":0.02,"head":null,"layers":[
        {"input_size":1,"condition_size":1,"head_size":)" + std::to_string(h) + R"(,"channels":)" + std::to_string(w) +
           R"(,"kernel_size":3,"dilations":)" + dilations + R"(,"activation":"Tanh","gated":false,"head_bias":false},
        {"input_size":)" + std::to_string(w) + R"(,"condition_size":1,"head_size":1,"channels":)" + std::to_string(h) +
           R"(,"kernel_size":3,"dilations":)" + dilations +
           R"(,"activation":"Tanh","gated":false,"head_bias":true}]},"weights":)" + randomWeights(count, 0.3f) + "}";
}

// The "standard" WaveNet: two arrays of ten layers, kernel 3, 16 then 8 channels.
inline std::string standardWaveNetJson() { return waveNetJson(16); }

}  // namespace quillo::bench
