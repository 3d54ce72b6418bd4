#pragma once
// What the engine can take, as the analyses judge files against it.
#include <cstdint>
#include <string_view>

namespace quillo::app {

struct QuilloEngineProfile {
    std::string_view id;  // written into every analysis as engineProfileId
    std::int64_t sampleRate = 48000;
    std::int64_t irMaxFrames = 8192;
    // The library makes an engine copy of each impulse response, so format, rate,
    // length and leading silence are limitations rather than blocking problems.
    bool convertsIr = true;

    constexpr double irMaxMilliseconds() const
    {
        return static_cast<double>(irMaxFrames) * 1000.0 / static_cast<double>(sampleRate);
    }
};

// Every inspection and the model rate checks.
inline constexpr QuilloEngineProfile currentEngineProfile{"motor-2026-10-19+conversao-e6", 48000, 8192, true};
// Only the self-check of a converted copy.
inline constexpr QuilloEngineProfile plainEngineProfile{"motor-2026-10-19", 48000, 8192, false};

}  // namespace quillo::app
