#pragma once
// A file on its way to two-stem playback: how far its separation got, and its
// stems once they exist. An immutable value compared field by field.
#include <QString>

#include <optional>

namespace quillo::app {

enum class SongProcessingStatus { waiting, decoding, separating, ready, failed };

// The values that copyWith may change; a value not given stays as it was.
struct SongChanges {
    std::optional<double> durationSeconds = std::nullopt;
    std::optional<QString> errorMessage = std::nullopt;
    std::optional<QString> guitarProxyStemPath = std::nullopt;
    std::optional<QString> restStemPath = std::nullopt;
    std::optional<int> sampleRate = std::nullopt;
    std::optional<bool> separationIsApproximation = std::nullopt;
};

struct Song {
    QString inputPath;
    QString inputHash;  // 64 lower-case hex digits; empty in the placeholder published before processing
    std::optional<double> durationSeconds;
    std::optional<int> sampleRate;
    SongProcessingStatus status = SongProcessingStatus::waiting;
    std::optional<QString> guitarProxyStemPath;
    std::optional<QString> restStemPath;
    bool separationIsApproximation = true;
    std::optional<QString> errorMessage;

    using Changes = SongChanges;
    // inputPath and inputHash never change; no field can be cleared this way.
    Song copyWith(SongProcessingStatus newStatus, const Changes& changes = {}) const;

    bool operator==(const Song&) const = default;
};

// What a separation engine made.
struct SeparationResult {
    QString guitarProxyStemPath;
    QString restStemPath;
    int sampleRate = 0;
    double durationSeconds = 0.0;
    bool guitarStemIsApproximation = true;

    bool operator==(const SeparationResult&) const = default;
};

}  // namespace quillo::app
