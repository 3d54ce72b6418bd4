#pragma once
// The structural analysis of a WAV impulse response: a bounded walk over the
// RIFF chunks, the decoding to one mono channel, the measurements and the
// findings that say whether the engine can use the file, through its own copy
// or not at all. Bytes in, result out: nothing here touches a file.
#include "features/tone_library/domain/quillo_engine_profile.h"
#include "features/tone_library/domain/tone_records.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillo::app {

struct WavIrAnalysisResult {
    std::optional<IrTechnicalInfo> info;  // absent when the structure failed
    std::vector<ToneFinding> findings;    // in the order raised
    std::optional<QString> fingerprint;   // "ir:<sha-256>", absent when the structure failed
};

// Receives the decoded mono samples and the file's rate, once, before any
// measurement; never called when the structure fails.
using WavDecodedCallback = std::function<void(const std::vector<double>& samples, std::int64_t sampleRate)>;

// Only profile.convertsIr changes the outcome (limitations instead of blocking
// problems); the limits are the profile's rate and length.
WavIrAnalysisResult analyzeWavIr(const QByteArray& bytes, const QuilloEngineProfile& profile,
                                 const WavDecodedCallback& onDecoded = {});

// Leading silence at or above this is trimmed from the engine copy; the finding
// and the converter both decide on it, measured at the file's own rate.
inline constexpr double kIrTrimmedSilenceMs = 2.0;

// The frames before the first sample that reaches 0.001 of the peak (0 when
// the signal is all zero).
std::int64_t irLeadingSilenceFrames(const std::vector<double>& mono);

// The 4 bytes at offset as Latin-1 characters, or "" when fewer than 4 remain.
QString wavFourCc(const QByteArray& bytes, std::int64_t offset);

}  // namespace quillo::app
