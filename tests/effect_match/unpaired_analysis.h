#pragma once
// One unpaired effect match through the exported call, as the app makes it:
// the reference and the played take at one rate, no dry take alongside.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/effect_match_params.h"
#include "quillo_engine.h"

namespace quillo::test {

struct UnpairedOutcome {
    int32_t ok = 0;
    analysis::EffectMatchParams params;
    std::array<double, 14> metrics{};
    std::string message;
};

inline UnpairedOutcome analyzeUnpaired(const std::vector<float>& reference, const std::vector<float>& played,
                                       double rate)
{
    UnpairedOutcome o;
    std::array<double, 21> raw{};
    std::array<char, 512> message{};
    o.ok = quillo_em_analyze(reference.data(), static_cast<int32_t>(reference.size()), rate, played.data(),
                             static_cast<int32_t>(played.size()), rate, 0, nullptr, raw.data(), o.metrics.data(),
                             message.data(), static_cast<int32_t>(message.size()));
    o.params = analysis::EffectMatchParams::fromArray(raw.data());
    o.message = message.data();
    return o;
}

}  // namespace quillo::test
