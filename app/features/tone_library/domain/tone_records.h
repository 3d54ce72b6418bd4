#pragma once
// The records every part of the tone library exchanges. They are values: a
// change makes a new record (copyWith) that replaces the old one.
#include "features/tone_library/domain/tone_enums.h"
#include "features/tone_library/domain/tone_time.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quillo::app {

struct ToneFinding {
    QString code;  // stable identifier from the findings catalogue
    ToneFindingSeverity severity = ToneFindingSeverity::info;
    QString message;                 // shown to the user
    std::optional<QString> guidance; // what the user can do

    // "[code/severity] message"
    QString text() const;
    bool operator==(const ToneFinding&) const = default;
};

// Measurements of a WAV impulse response.
struct IrTechnicalInfo {
    QString formatLabel;  // "PCM 24 bits", "Float 32 bits (WAV estendido)"
    std::int64_t formatTag = 0;
    std::int64_t bitsPerSample = 0;
    bool isFloat = false;
    std::int64_t channels = 0;
    std::int64_t sampleRate = 0;
    std::int64_t frames = 0;
    double peakDbfs = 0.0;  // of the mono mix; minus infinity when all samples are zero
    double dcOffset = 0.0;
    double leadingSilenceMs = 0.0;
    double energyBeyondLimitPercent = 0.0;
    std::int64_t clippedSamples = 0;
    bool dataTruncated = false;

    double durationMs() const { return sampleRate > 0 ? static_cast<double>(frames) * 1000.0 / sampleRate : 0.0; }
    bool operator==(const IrTechnicalInfo&) const = default;
};

// The author's metadata of a model; every field optional.
struct NamMetadata {
    std::optional<QString> name, modeledBy, gearMake, gearModel, gearType, toneType;
    std::optional<double> loudness, gain, inputLevelDbu, outputLevelDbu;
    std::optional<QString> date;
    bool operator==(const NamMetadata&) const = default;
};

// Structure of a model file.
struct NamTechnicalInfo {
    std::optional<QString> version;
    std::optional<QString> architecture;
    std::optional<double> sampleRate;
    std::int64_t weightCount = 0;
    std::int64_t submodelCount = 0;
    QString configSummary;
    NamMetadata metadata;
    std::optional<bool> includesCabinet;
    bool operator==(const NamTechnicalInfo&) const = default;
};

// What the engine probe measured on a model.
struct ToneProbeMetrics {
    QString probeVersion = QStringLiteral("?");
    double loadMs = 0.0;
    double recommendedOutputDb = 0.0;
    double realtimePercent = 0.0;
    double usPerSample64 = 0.0;
    std::optional<double> pluckPeakDbfs, pluckRmsDbfs, pluckAcRmsDbfs, silencePeakDbfs, inharmonicDb;
    std::int64_t nonFinite = 0;
    bool operator==(const ToneProbeMetrics&) const = default;
};

struct ToneAnalysis {
    ToneFileKind kind = ToneFileKind::unknown;
    QString fileName;
    std::int64_t sizeBytes = 0;
    std::optional<QString> sha256;  // 64 lower-case hex digits; absent when the bytes were not read
    ToneVerificationLevel verification = ToneVerificationLevel::none;
    std::vector<ToneFinding> findings;
    QStringList pendingChecks;
    QString engineProfileId;
    std::optional<IrTechnicalInfo> ir;
    std::optional<NamTechnicalInfo> nam;
    std::optional<QString> contentFingerprint;
    std::optional<ToneProbeMetrics> probe;

    // The worst finding decides; nothing verified lifts a good verdict to notVerified.
    ToneCompatibility compatibility() const;

    ToneAnalysis copyWith(std::vector<ToneFinding> newFindings,
                          std::optional<ToneVerificationLevel> newVerification = std::nullopt,
                          std::optional<QStringList> newPendingChecks = std::nullopt,
                          std::optional<ToneProbeMetrics> newProbe = std::nullopt) const;
    bool operator==(const ToneAnalysis&) const = default;
};

// The record of an impulse response's engine copy in convertidos/.
struct ToneIrConversion {
    QString fileName;  // "<id>.wav"
    QString sha256;
    QStringList steps;
    double gainDb = 0.0;
    std::int64_t frames = 0;
    std::int64_t sourceSampleRate = 0;
    double trimmedMs = 0.0;
    bool truncated = false;
    QString converterVersion;
    bool operator==(const ToneIrConversion&) const = default;
};

inline constexpr const char* kToneAnalyzerVersion = "tone-analyzer-1";
inline constexpr const char* kIrConverterVersion = "ir-converter-1";

// Replacements for ToneLibraryItem::copyWith. An empty optional keeps the
// current value; for style, notes and conversion the inner optional is the new
// value, so {.style = std::optional<QString>{}} clears the style.
struct ToneItemChanges {
    std::optional<QString> displayName{};
    std::optional<ToneTime> updatedAt{};
    std::optional<ToneAnalysis> analysis{};
    std::optional<QString> analyzerVersion{};
    std::optional<bool> favorite{};
    std::optional<QStringList> tags{};
    std::optional<QStringList> collections{};
    std::optional<std::optional<QString>> style{};
    std::optional<std::optional<QString>> notes{};
    std::optional<ToneItemFileStatus> fileStatus{};
    std::optional<std::optional<ToneIrConversion>> conversion{};
};

struct ToneLibraryItem {
    QString id;  // SHA-256 of the stored original, 64 lower-case hex digits
    ToneFileKind kind = ToneFileKind::unknown;
    QString displayName;
    QString originalFileName;
    QString sourcePath;
    QString storedFileName;  // "<id>.nam" or "<id>.wav" inside originais/
    std::int64_t sizeBytes = 0;
    ToneTime importedAt{};
    ToneTime updatedAt{};
    ToneAnalysis analysis;
    QString analyzerVersion;
    bool favorite = false;
    QStringList tags;
    QStringList collections;
    std::optional<QString> style;
    std::optional<QString> notes;
    ToneItemFileStatus fileStatus = ToneItemFileStatus::ok;  // in memory only, never stored
    std::optional<ToneIrConversion> conversion;              // impulse responses only

    // id, kind, names, source path, size and importedAt never change.
    ToneLibraryItem copyWith(const ToneItemChanges& changes) const;
    bool operator==(const ToneLibraryItem&) const = default;
};

// What the live rig is offered.
struct LibraryIrEntry {
    QString id;  // "lib:<item id>"
    QString name;
    bool operator==(const LibraryIrEntry&) const = default;
};

struct LibraryNamEntry {
    QString id;  // "lib:<item id>"
    QString name;
    QString path;  // full path of the stored original
    bool includesCabinet = false;
    bool operator==(const LibraryNamEntry&) const = default;
};

struct ToneIndexLoad {
    std::vector<ToneLibraryItem> items;
    ToneIndexSource source = ToneIndexSource::none;
    std::int64_t skipped = 0;  // entries that could not be read
};

// The library is already open in another window or process.
class ToneLibraryBusyException : public std::runtime_error {
public:
    ToneLibraryBusyException();
    QString message() const { return QString::fromUtf8(what()); }
};

// The library's user-facing error: the message is ready to be shown as it is.
class ToneLibraryException : public std::runtime_error {
public:
    explicit ToneLibraryException(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

}  // namespace quillo::app
