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

// The 4 bytes at offset as Latin-1 characters, or "" when fewer than 4 remain.
QString wavFourCc(const QByteArray& bytes, std::int64_t offset);

}  // namespace quillo::app
