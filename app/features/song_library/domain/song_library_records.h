#pragma once
// What the rest of the application knows of the song library: an imported
// track, a show and one entry of a show's set list. Immutable, compared by value.
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace quillo::app {

struct LibraryTrack {
    std::int64_t id = 0;
    QString title;
    std::optional<QString> artist;
    QString localFilePath;          // full path of the library copy
    QString fileHash;               // SHA-256 of the file, 64 lower-case hex digits
    std::optional<double> durationSeconds;  // unknown until measured
    QString format;                 // lower-case extension without the dot
    QDateTime addedAt;              // local, whole seconds
    bool operator==(const LibraryTrack&) const = default;
};

struct Show {
    std::int64_t id = 0;
    QString name;
    QDateTime createdAt;
    std::optional<QDateTime> scheduledAt;  // unscheduled when absent
    bool operator==(const Show&) const = default;
};

struct SetlistItem {
    std::int64_t id = 0;
    std::int64_t showId = 0;
    std::int64_t trackId = 0;
    std::int64_t position = 0;      // ascending order key; gaps allowed
    std::optional<QString> presetId; // the linked song board's id
    std::optional<double> bpm;
    std::optional<QString> musicalKey;
    std::optional<QString> tuning;
    bool operator==(const SetlistItem&) const = default;
};

}  // namespace quillo::app
