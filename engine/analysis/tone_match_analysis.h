#pragma once
// The tone match: compares a reference recording with a played one and
// designs the correction filter that gives the played sound the reference's
// tone colour. Offline, on the calling thread, no state between calls.
#include <cstdint>
#include <span>

#include "tone_match_result.h"

namespace quillo::analysis {

struct ToneMatchOptions {
    double referenceRate = 48000.0;  // Hz
    double playedRate = 48000.0;     // Hz
    double outputRate = 48000.0;     // Hz, the rate the filter is designed for
    int32_t smoothing = 6;           // octave fraction: 3, 6 or 12; anything else acts as 6
    double amount = 1.0;             // strength 0..1 (clamped; NaN acts as 0)
    double maxCorrectionDb = 12.0;   // ±
    double lowHz = 60.0;             // corrected band, tapered outside
    double highHz = 12000.0;
    bool live = false;               // both recordings were captured at the same time
    int32_t firLength = 2048;        // taps
};

// Messages of the refusals, UTF-8, as the screens show them.
inline constexpr const char* kToneMatchTooShort = "Áudio curto demais: grave pelo menos 5 segundos tocando.";
inline constexpr const char* kToneMatchQuietReference = "A referência quase não tem som (ou está muito baixa).";
inline constexpr const char* kToneMatchQuietPlayed = "O som da QUILLO quase não tem som: toque mais tempo.";
inline constexpr const char* kToneMatchNoEnergy = "Sem energia de 100 Hz a 5 kHz em um dos sinais.";
inline constexpr const char* kToneMatchOutOfMemory = "Falha no calculo (memoria).";

// Every refusal is a result with ok false and one of the messages above; only
// an allocation failure propagates. Non-finite samples count as 0; a rate that
// is not a finite positive number carries no energy.
ToneMatchResult analyzeToneMatch(std::span<const float> reference, std::span<const float> played,
                                 const ToneMatchOptions& options);

}  // namespace quillo::analysis
