// The bridge's tone capture and offline analyses. Every native buffer is a
// zero-filled vector owned here, so it is freed on every path; the tone-match
// result is released by its own guard, also when a copy step throws.
#include "engine_bridge/engine_bridge.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quillo::app {

using E = EngineExport;

namespace {

// At least one element, so the engine never gets a null array; the count passed
// is the list's own length.
std::vector<float> nativeCopy(std::span<const float> samples)
{
    // The vector has at least one element, and std::copy writes only samples.size() values, so an
    // empty span leaves that one element at 0.0 and copies nothing.
    std::vector<float> native(std::max<std::size_t>(samples.size(), 1));
    std::copy(samples.begin(), samples.end(), native.begin());
    return native;
}

// Used together with nativeCopy: the buffer comes from nativeCopy and the count from here, so an
// empty span goes to the engine as a one-element buffer with count 0.
int32_t nativeCount(std::span<const float> samples)
{
    return static_cast<int32_t>(samples.size());
}

// Zero passes, and callers then return an empty list. Only a negative count is treated as an
// engine error, and the message names the export and the value.
void requireCount(int32_t n, const char* what)
{
    if (n < 0)
        throw QuilloEngineResultError(std::string("contagem negativa do engine em ") + what + ": " + std::to_string(n));
}

// Owns one ToneMatchResult and hands it to quillo_tm_result_free when the guard leaves scope, so a
// requireCount throw in toneMatchAnalyze still releases it. Copying is deleted so the result is
// freed exactly once.
class ToneMatchResultGuard {
public:
    ToneMatchResultGuard(EngineApi& api, ToneMatchResult* result) : m_api(api), m_result(result) {}
    ToneMatchResultGuard(const ToneMatchResultGuard&) = delete;
    ToneMatchResultGuard& operator=(const ToneMatchResultGuard&) = delete;
    ~ToneMatchResultGuard()
    {
        if (m_result == nullptr) return;
        // A destructor that let an exception out while toneMatchAnalyze is already unwinding from
        // a throw would end the program through std::terminate, so every exception is swallowed
        // here.
        try {
            m_api.get<E::quillo_tm_result_free>()(m_result);
        } catch (...) {
            // Only a missing export gets here; nothing more can be done with the result.
        }
    }

private:
    EngineApi& m_api;
    ToneMatchResult* m_result;
};

}  // namespace

// --- Tone capture -----------------------------------------------------------

bool QuilloEngineBridge::toneMatchCaptureStart(int channel, double seconds)
{
    QuilloEngine* h = checkedHandle();
    // Only an engine return of exactly 1 counts as started; 0, -1 or any other value gives false.
    return m_api->get<E::quillo_engine_tm_capture_start>()(h, seconds, channel) == 1;  // seconds first
}

QuilloCaptureState QuilloEngineBridge::toneMatchCaptureState()
{
    QuilloEngine* h = checkedHandle();
    int32_t framesDone = 0;
    int32_t framesTotal = 0;
    double sampleRate = 0.0;
    // The three out-values start at zero, so any the engine leaves unwritten read as 0.
    const int32_t state = m_api->get<E::quillo_engine_tm_capture_state>()(h, &framesDone, &framesTotal, &sampleRate);
    // The braced order follows QuilloCaptureState's field order (framesDone, sampleRate, state,
    // framesTotal), not the order of the engine's out-parameters.
    return {framesDone, sampleRate, state, framesTotal};
}

std::vector<float> QuilloEngineBridge::toneMatchCaptureRead(int channel, int count)
{
    QuilloEngine* h = checkedHandle();
    // A count below 1 returns an empty list without calling the engine, so no zero-length buffer
    // is ever passed.
    if (count < 1) return {};
    std::vector<float> samples(static_cast<std::size_t>(count));
    const int32_t n = m_api->get<E::quillo_engine_tm_capture_read>()(h, channel, samples.data(), count);
    requireCount(n, "quillo_engine_tm_capture_read");
    // Keeps only what the engine says it wrote, never more than the buffer holds. For example,
    // count 48000 and n 30000 keeps 30000 samples.
    samples.resize(static_cast<std::size_t>(std::min(n, count)));
    return samples;
}

void QuilloEngineBridge::toneMatchCaptureCancel()
{
    QuilloEngine* h = checkedHandle();
    m_api->get<E::quillo_engine_tm_capture_cancel>()(h);
}

// --- Offline analyses -------------------------------------------------------

QuilloToneMatchNativeResult QuilloEngineBridge::toneMatchAnalyze(EngineApi& api, std::span<const float> guitar,
                                                                 bool live, std::span<const float> reference,
                                                                 int smoothing, double amount, double guitarRate,
                                                                 double referenceRate)
{
    // Declared outside the block so that it outlives it. The block frees both native copies as
    // soon as the analyze call returns, before any part of the result is read.
    ToneMatchResult* result = nullptr;
    {
        const std::vector<float> nativeReference = nativeCopy(reference);
        const std::vector<float> nativeGuitar = nativeCopy(guitar);
        // The engine takes the reference first; the output rate is always 48 kHz.
        result = api.get<E::quillo_tm_analyze>()(nativeReference.data(), nativeCount(reference), referenceRate,
                                                 nativeGuitar.data(), nativeCount(guitar), guitarRate, 48000.0,
                                                 smoothing, amount, live ? 1 : 0);
    }
    QuilloToneMatchNativeResult out;
    // A null result returns the default record: ok false, empty message, and empty curves, scalars
    // and filter.
    if (result == nullptr) return out;  // the engine ran out of memory before it had a result
    // Made right after the null check and before the first step that can throw, so every later
    // exit frees the result.
    const ToneMatchResultGuard release(api, result);

    {
        std::vector<double> scalars(16);
        const int32_t n = api.get<E::quillo_tm_result_scalars>()(result, scalars.data(), 16);
        // Clamped rather than checked, so a negative count gives an empty list instead of an
        // error, and anything above 16 is cut to 16.
        scalars.resize(static_cast<std::size_t>(std::clamp(n, 0, 16)));
        out.scalars = std::move(scalars);
    }
    {
        std::vector<float> fir(16384);
        const int32_t n = api.get<E::quillo_tm_result_fir>()(result, fir.data(), 16384);
        // Unlike the scalars, a negative FIR count throws. The guard still frees the result.
        requireCount(n, "quillo_tm_result_fir");
        fir.resize(static_cast<std::size_t>(std::min(n, 16384)));
        out.correctionFilter = std::move(fir);
    }
    out.ok = api.get<E::quillo_tm_result_ok>()(result) == 1;
    // The text belongs to the result. Bad bytes are replaced, never an error.
    const char* message = api.get<E::quillo_tm_result_message>()(result);
    out.message = message == nullptr ? QString() : QString::fromUtf8(message);
    std::vector<float> curve(2048);
    for (int32_t index = 0; index < 7; ++index) {
        // One 2048-float buffer serves all seven curves. It is zeroed each pass so that no values
        // from the previous curve remain.
        std::fill(curve.begin(), curve.end(), 0.0f);
        const int32_t n = std::clamp(api.get<E::quillo_tm_result_curve>()(result, index, curve.data(), 2048), 0, 2048);
        // assign widens each float to double, because the curves are stored as double.
        out.curves[index].assign(curve.begin(), curve.begin() + n);
    }
    return out;
}

QuilloIrMergeResult QuilloEngineBridge::toneMatchMergeIr(EngineApi& api, std::span<const float> cabinet,
                                                         std::span<const float> correction)
{
    const std::vector<float> nativeCabinet = nativeCopy(cabinet);
    const std::vector<float> nativeCorrection = nativeCopy(correction);
    std::vector<float> merged(8192);
    double tailDb = 0.0;
    // The merged output holds at most 8192 samples. tailDb stays 0.0 if the engine does not write
    // it.
    const int32_t n = api.get<E::quillo_tm_merge_ir>()(nativeCabinet.data(), nativeCount(cabinet),
                                                       nativeCorrection.data(), nativeCount(correction),
                                                       merged.data(), 8192, &tailDb);
    requireCount(n, "quillo_tm_merge_ir");
    merged.resize(static_cast<std::size_t>(std::min(n, 8192)));
    return {std::move(merged), tailDb};
}

QuilloEffectMatchResult QuilloEngineBridge::effectMatchAnalyze(EngineApi& api, std::span<const double> currentParameters,
                                                               std::span<const float> guitar, bool live,
                                                               std::span<const float> reference, double guitarRate,
                                                               double referenceRate)
{
    // The call below passes no length for current, suggested or metrics, so these constants alone
    // size those three arrays.
    constexpr std::size_t kParameters = 21;
    constexpr std::size_t kMetrics = 14;
    constexpr int32_t kMessageCapacity = 512;
    const std::vector<float> nativeReference = nativeCopy(reference);
    const std::vector<float> nativeGuitar = nativeCopy(guitar);
    std::vector<double> current(kParameters);
    std::vector<double> suggested(kParameters);
    std::vector<double> metrics(kMetrics);
    std::vector<char> message(kMessageCapacity);
    // Copies at most 21 values and zero-pads the rest; 10 given values leave the last 11 at 0.0,
    // and any past 21 are ignored.
    std::copy_n(currentParameters.begin(), std::min(currentParameters.size(), kParameters), current.begin());

    const bool ok = api.get<E::quillo_em_analyze>()(nativeReference.data(), nativeCount(reference), referenceRate,
                                                     nativeGuitar.data(), nativeCount(guitar), guitarRate,
                                                     live ? 1 : 0, current.data(), suggested.data(), metrics.data(),
                                                     message.data(), kMessageCapacity) == 1;
    // Up to the first zero byte, never past the buffer.
    const auto end = std::find(message.begin(), message.end(), '\0');
    // If the buffer has no zero byte, all 512 bytes are used. Metrics and suggested come back at
    // full size even when ok is false.
    return {std::move(metrics), QString::fromUtf8(message.data(), end - message.begin()), ok, std::move(suggested)};
}

}  // namespace quillo::app
