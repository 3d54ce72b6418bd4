// Tone match: the analysis with its heap result and readers, and the merge of
// the correction filter with a cabinet response. No handle; any thread.
#include <new>

#include "analysis/ir_merge.h"
#include "analysis/tone_match_analysis.h"
#include "capi_support.h"

using quillo::capi::guarded;

// The opaque result of the public header is the analysis's own record.
struct ToneMatchResult : quillo::analysis::ToneMatchResult {};

namespace {

// Clamps the caller's count to what is available: a count of 0 or less gives 0, and a count of 500
// with 256 available gives 256.
int32_t copyCount(int32_t count, size_t available) noexcept
{
    return count <= 0 ? 0 : static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(count), available));
}

std::span<const float> samples(const float* data, int32_t count) noexcept
{
    // Null data or a non-positive count becomes an empty span, so the analysis sees no samples
    // instead of a bad pointer.
    return data == nullptr || count <= 0 ? std::span<const float>{} : std::span<const float>(data, static_cast<size_t>(count));
}

ToneMatchResult* failedResult(const char* message)
{
    // Only the message is set, and every other field keeps its default. If this allocation throws,
    // guarded turns it into a null return.
    auto* result = new ToneMatchResult;
    result->message = message;
    return result;
}

}  // namespace

extern "C" {

ToneMatchResult* quillo_tm_analyze(const float* reference, int32_t referenceLength, double referenceRate,
                                   const float* played, int32_t playedLength, double playedRate, double outputRate,
                                   int32_t smoothingFraction, double amount, int32_t live)
{
    namespace analysis = quillo::analysis;
    return guarded<ToneMatchResult*>(nullptr, [&]() -> ToneMatchResult* {
        try {
            analysis::ToneMatchOptions options;
            options.referenceRate = referenceRate;
            options.playedRate = playedRate;
            // An output rate of 0 or less, or NaN (NaN > 0 is false), becomes 48000.
            options.outputRate = outputRate > 0.0 ? outputRate : 48000.0;
            options.smoothing = smoothingFraction;
            options.amount = amount;
            options.live = live != 0;
            // The result is allocated first and the analysis record is assigned into its base
            // part. The inner catch deletes it before rethrowing, so the outer catch does not leak
            // it.
            auto* result = new ToneMatchResult;
            try {
                static_cast<analysis::ToneMatchResult&>(*result) =
                    analysis::analyzeToneMatch(samples(reference, referenceLength), samples(played, playedLength), options);
            } catch (...) {
                delete result;
                throw;
            }
            return result;
        } catch (...) {
            // Whatever went wrong (in practice memory), the caller still gets a result to read and free.
            return failedResult(analysis::kToneMatchOutOfMemory);
        }
    });
}

int32_t quillo_tm_result_curve(const ToneMatchResult* result, int32_t index, float* dst, int32_t count)
{
    if (result == nullptr || dst == nullptr) return 0;
    // Null for an index with no curve, which gives 0 copied.
    const std::vector<double>* curve = result->curve(index);
    if (curve == nullptr) return 0;
    const int32_t n = copyCount(count, curve->size());
    // Each double is narrowed to float as it is copied.
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<float>((*curve)[static_cast<size_t>(i)]);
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
    const auto scalars = result->scalars();
    const int32_t n = copyCount(count, scalars.size());
    std::copy_n(scalars.begin(), n, dst);
    return n;
}

const char* quillo_tm_result_message(const ToneMatchResult* result)
{
    // The pointer stays valid until the result is freed; a null result gives a static empty
    // string.
    return result == nullptr ? "" : result->message.c_str();
}

// 0 for a null result.
int32_t quillo_tm_result_ok(const ToneMatchResult* result) { return result != nullptr && result->ok ? 1 : 0; }

// Deleting null does nothing; the result must come from quillo_tm_analyze.
void quillo_tm_result_free(ToneMatchResult* result) { delete result; }

int32_t quillo_tm_merge_ir(const float* first, int32_t firstLength, const float* second, int32_t secondLength,
                           float* out, int32_t outLength, double* tailDb)
{
    // Any exception from the merge becomes 0.
    return guarded<int32_t>(0, [&] {
        return quillo::analysis::mergeImpulseResponses(first, firstLength, second, secondLength, out, outLength, tailDb);
    });
}

}  // extern "C"
