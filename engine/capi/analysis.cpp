// Tone match, effect match, the impulse-response merge and the model probe.
// The tone-match analysis is not built yet: it answers with a failed result, never
// with a made-up one.
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/effect_match.h"
#include "analysis/ir_merge.h"
#include "analysis/tone_probe.h"
#include "capi_support.h"

using quillo::capi::guarded;

struct ToneMatchResult {
    bool ok = false;
    std::string message;
    std::vector<double> curves[7];
    std::vector<float> fir;
    double scalars[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, -1.0};
};

namespace {
const char kUnavailable[] = "Análise indisponível nesta versão.";

int32_t copyCount(int32_t count, size_t available) noexcept
{
    return count <= 0 ? 0 : static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(count), available));
}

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

ToneMatchResult* quillo_tm_analyze(const float*, int32_t, double, const float*, int32_t, double, double, int32_t,
                                   double, int32_t)
{
    return guarded<ToneMatchResult*>(nullptr, [] {
        auto* result = new ToneMatchResult;
        result->message = kUnavailable;
        return result;
    });
}

int32_t quillo_tm_result_curve(const ToneMatchResult* result, int32_t index, float* dst, int32_t count)
{
    if (result == nullptr || dst == nullptr || index < 0 || index > 6) return 0;
    const std::vector<double>& curve = result->curves[index];
    const int32_t n = copyCount(count, curve.size());
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(curve[static_cast<size_t>(i)]);
    return n;
}

int32_t quillo_tm_result_fir(const ToneMatchResult* result, float* dst, int32_t count)
{
    if (result == nullptr || dst == nullptr) return 0;
    const int32_t n = copyCount(count, result->fir.size());
    std::copy_n(result->fir.begin(), n, dst);
    return n;
}

int32_t quillo_tm_result_scalars(const ToneMatchResult* result, double* dst, int32_t count)
{
    if (result == nullptr || dst == nullptr) return 0;
    const int32_t n = copyCount(count, 10);
    std::copy_n(result->scalars, n, dst);
    return n;
}

const char* quillo_tm_result_message(const ToneMatchResult* result)
{
    return result == nullptr ? "" : result->message.c_str();
}

int32_t quillo_tm_result_ok(const ToneMatchResult* result) { return result != nullptr && result->ok ? 1 : 0; }

void quillo_tm_result_free(ToneMatchResult* result) { delete result; }

int32_t quillo_tm_merge_ir(const float* first, int32_t firstLength, const float* second, int32_t secondLength,
                           float* out, int32_t outLength, double* tailDb)
{
    return guarded<int32_t>(0, [&] {
        return quillo::analysis::mergeImpulseResponses(first, firstLength, second, secondLength, out, outLength, tailDb);
    });
}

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
