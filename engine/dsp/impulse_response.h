#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace quillo::dsp::nodes {

// A mono impulse response as the cabinet and body nodes use it. Shared between
// the loader, the control functions and the nodes; never touched by the audio
// thread (the nodes hand it over in their own prepared form).
struct ImpulseResponse {
    std::vector<float> samples;  // 1 to kMaxImpulseResponseFrames values
    float sampleRate = 48000.0f;
};

inline constexpr std::size_t kMaxImpulseResponseFrames = 8192;

// Reads a 16-bit PCM or 32-bit float RIFF/WAVE file recorded at exactly
// `engineSampleRate`, mixes its channels to mono and lowers the level only when
// a sample would clip. Every outcome is one "QUILLO CAB:" line on standard
// error naming `displayPath`. Returns null for a refused file; never throws for
// one. Control thread: reads the whole file, allocates.
std::shared_ptr<ImpulseResponse> loadImpulseResponseWav(const std::filesystem::path& path,
                                                        std::string_view displayPath,
                                                        double engineSampleRate);

// Scales the samples to unit energy (sum of squares 1). An all-zero or empty
// response is left as it is.
void normaliseToUnitEnergy(ImpulseResponse& response) noexcept;

}  // namespace quillo::dsp::nodes
