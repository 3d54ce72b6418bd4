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

// The "standard" WaveNet: two arrays of ten layers, kernel 3, 16 then 8 channels.
inline std::string standardWaveNetJson()
{
    const std::string dilations = "[1,2,4,8,16,32,64,128,256,512]";
    return R"({"version":"0.5.0","architecture":"WaveNet","config":{"head_scale":0.02,"head":null,"layers":[
        {"input_size":1,"condition_size":1,"head_size":8,"channels":16,"kernel_size":3,"dilations":)" + dilations +
           R"(,"activation":"Tanh","gated":false,"head_bias":false},
        {"input_size":16,"condition_size":1,"head_size":1,"channels":8,"kernel_size":3,"dilations":)" + dilations +
           R"(,"activation":"Tanh","gated":false,"head_bias":true}]},"weights":)" + randomWeights(13802, 0.3f) + "}";
}

}  // namespace quillo::bench
