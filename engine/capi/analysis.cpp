// Effect match and the model probe. The effect-match analysis is not built
// yet: it answers with a failed result, never with a made-up one. The tone
// match is in tone_match_exports.cpp.
#include <filesystem>
#include <string>

#include "analysis/tone_probe.h"
#include "capi_support.h"

namespace {
const char kUnavailable[] = "Análise indisponível nesta versão.";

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

int32_t quillo_em_analyze(const float*, int32_t, double, const float*, int32_t, double, int32_t,
                          const double*, double* suggestedParams, double* metrics, char* message, int32_t messageCapacity)
{
    // The defaults of the effect-match parameters, as the analysis would return them on failure.
    static const double kDefaults[21] = {0, 350, 35, 30, 0, 12000, 60, 0, 0.8, 40, 35, 70, 0,
                                         0, 1800, 15, 30, 0, 40, 8000, 150};
    if (suggestedParams != nullptr) std::copy_n(kDefaults, 21, suggestedParams);
    if (metrics != nullptr) std::fill_n(metrics, 14, 0.0);
    copyMessage(kUnavailable, message, messageCapacity);
    return 0;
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
