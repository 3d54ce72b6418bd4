#pragma once
// What track import needs of the song library: look a digest up, add a track,
// store its measured length. The song library's repository serves it.
#include <QFuture>
#include <QString>

#include <cstdint>
#include <optional>

namespace quillo::app {

// An imported track as the library holds it.
struct ImportedTrack {
    std::int64_t id = 0;
    QString fileHash;
    QString format;
    QString localFilePath;
    QString title;
    std::optional<double> durationSeconds;
    bool operator==(const ImportedTrack&) const = default;
};

class TrackLibraryPort {
public:
    virtual ~TrackLibraryPort() = default;
    virtual QFuture<std::optional<ImportedTrack>> findByHash(const QString& fileHash) = 0;
    virtual QFuture<ImportedTrack> addTrack(const QString& fileHash, const QString& format, const QString& localFilePath,
                                            const QString& title) = 0;
    virtual QFuture<void> updateDuration(std::int64_t trackId, double seconds) = 0;
};

}  // namespace quillo::app
