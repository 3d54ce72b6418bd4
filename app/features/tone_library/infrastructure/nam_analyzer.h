#pragma once
// The structural analysis of a `.nam` amplifier model, without running it: is
// everything there that the engine's loader needs, what does the author say
// about it, does its rate suit the engine, and the fingerprint of its weights.
// Bytes in, result out.
#include "features/tone_library/domain/tone_records.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillo::app {

struct NamAnalysisResult {
    std::optional<NamTechnicalInfo> info;  // absent when a blocking problem stopped the analysis
    std::vector<ToneFinding> findings;     // one per code, the first raised
    std::optional<QString> fingerprint;    // "nam:<sha-256 of the weights>", absent when stopped
};

NamAnalysisResult analyzeNam(const QByteArray& bytes);

// "0.5.4" and " 1.2.3-beta" parse; "v0.5.2" and "0.5" do not. Numbers too large
// for 64 bits stay at the largest value.
std::optional<std::array<std::int64_t, 3>> parseNamVersion(const QString& text);

// Deeper documents are refused before parsing: copying or dumping them would
// overflow the stack. Real model files nest fewer than 20 levels.
inline constexpr int kNamMaxJsonDepth = 64;

}  // namespace quillo::app
