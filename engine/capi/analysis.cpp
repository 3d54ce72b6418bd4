// Effect match and the model probe. The tone match is in tone_match_exports.cpp.
#include <filesystem>
#include <string>

#include "analysis/effect_match.h"
#include "analysis/tone_probe.h"
#include "capi_support.h"

namespace {
// Copies `text` into `out`, cut to `capacity - 1` bytes at a UTF-8 character boundary.
void copyMessage(const char* text, char* out, int32_t capacity) noexcept
{
    if (out == nullptr || capacity <= 0) return;
    size_t n = std::min(std::strlen(text), static_cast<size_t>(capacity - 1));
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // never split a character
    std::memcpy(out, text, n);
    out[n] = '\0';
}
}  // namespace

extern "C" {

int32_t quillo_em_analyze(const float* reference, int32_t referenceLength, double referenceRate, const float* played,
                          int32_t playedLength, double playedRate, int32_t live, const double* currentParams,
                          double* suggestedParams, double* metrics, char* message, int32_t messageCapacity)
{
    using namespace quillo::analysis;
    const auto start = AnalysisClock::now();
    EffectMatchResult result;
    bool failed = false;
    try {
        EffectMatchOptions options;
        options.referenceRate = referenceRate;
        options.playedRate = playedRate;
        options.live = live != 0;
        options.current = EffectMatchParams::fromArray(currentParams);
        result = analyzeEffects(reference, static_cast<size_t>(std::max(referenceLength, 0)), played,
                                static_cast<size_t>(std::max(playedLength, 0)), options);
        result.elapsedMs = static_cast<int32_t>(elapsedMs(start));
    } catch (...) {
        result = EffectMatchResult{};  // the defaults, every metric 0, the time too
        failed = true;                 // the text is copied from a literal: nothing left to allocate
    }
    if (suggestedParams != nullptr) {
        const auto values = result.suggested.toArray();
        std::copy(values.begin(), values.end(), suggestedParams);
    }
    if (metrics != nullptr) {
        const auto values = result.metricArray();
        std::copy(values.begin(), values.end(), metrics);
    }
    copyMessage(failed ? "Falha no calculo (memoria)." : result.message.c_str(), message, messageCapacity);
    return result.ok ? 1 : 0;
}

char* quillo_tone_probe_nam_utf8(const char* utf8Path)
{
    static const char kNoPath[] = R"({"loaded":false,"stage":"load","error":"sem caminho"})";
    static const char kUnknown[] = R"({"loaded":false,"stage":"load","error":"erro desconhecido"})";
    try {
        if (utf8Path == nullptr) return quillo::capi::newString(kNoPath);
        // File names are bytes here: the path goes to the kit as given, so a name
        // that is not valid UTF-8 still reaches its file.
        return quillo::capi::newString(
            quillo::analysis::runToneProbe(std::filesystem::path(utf8Path), quillo::analysis::kLibraryToneProbe));
    } catch (...) {
        return quillo::capi::newString(kUnknown);
    }
}

void quillo_tone_probe_free(char* report) { std::free(report); }

}  // extern "C"
