#pragma once
// Just enough WAV for the render tool: read the first channel of a PCM or float
// file, write mono 32-bit float.
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace quillo::tools {

struct MonoWav {
    int sampleRate = 0;
    std::vector<float> samples;
};

// Throws std::runtime_error naming the problem (truncated, unsupported format…).
MonoWav readFirstChannel(const std::filesystem::path& path);
void writeFloatMono(const std::filesystem::path& path, int sampleRate, const std::vector<float>& samples);

}  // namespace quillo::tools
