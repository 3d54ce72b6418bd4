#pragma once
// What track import needs of the song library: look a digest up, add a track,
// store its measured length. SongLibraryTrackPort serves it from the song
// library's repository; tests put a failing or counting one in its place.
#include "features/song_library/application/song_library_repository.h"
#include "features/song_library/domain/song_library_records.h"

#include <QFuture>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace quillo::app {

class TrackLibraryPort {
public:
    virtual ~TrackLibraryPort() = default;
    virtual QFuture<std::optional<LibraryTrack>> findByHash(const QString& fileHash) = 0;
    virtual QFuture<LibraryTrack> addTrack(const QString& fileHash, const QString& format, const QString& localFilePath,
                                           const QString& title) = 0;
    virtual QFuture<std::int64_t> updateDuration(std::int64_t trackId, double seconds) = 0;
};

class SongLibraryTrackPort : public TrackLibraryPort {
public:
    explicit SongLibraryTrackPort(std::shared_ptr<SongLibraryRepository> repository) : m_repository(std::move(repository)) {}
    QFuture<std::optional<LibraryTrack>> findByHash(const QString& fileHash) override
    {
        return m_repository->findByHash(fileHash);
    }
    QFuture<LibraryTrack> addTrack(const QString& fileHash, const QString& format, const QString& localFilePath,
                                   const QString& title) override
    {
        return m_repository->addTrack(fileHash, format, localFilePath, title);
    }
    QFuture<std::int64_t> updateDuration(std::int64_t trackId, double seconds) override
    {
        return m_repository->updateDuration(trackId, seconds);
    }

private:
    std::shared_ptr<SongLibraryRepository> m_repository;
};

}  // namespace quillo::app
