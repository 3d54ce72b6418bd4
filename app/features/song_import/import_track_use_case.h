#pragma once
// Puts an audio file chosen by the user into the song library: identified by
// the SHA-256 of its bytes, copied once into <library>/<digest>/<sanitised name>,
// recorded as a track; its length is measured afterwards without holding the
// caller up. A content already in the library is returned as it is.
#include "features/song_import/track_library_port.h"
#include "shared/shared_provider.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace quillo::app {

// An import failure meant for the user: the song screen shows its message.
class ImportTrackException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The source's name with each of \ / : * ? " < > | replaced by "_".
QString sanitizedTrackFileName(const QString& sourcePath);
// The extension after the last dot of the base name, lower case; empty when none.
QString trackFormat(const QString& sourcePath);
// The base name without its extension, not sanitised.
QString trackTitle(const QString& sourcePath);

class ImportTrackUseCase : public QObject {
    Q_OBJECT
public:
    // Streams `source` into `destination` (created or emptied); throws
    // std::runtime_error with the reason. Runs on a worker thread.
    using CopyStep = std::function<void(const QString& source, const QString& destination)>;
    // The length of a playable file in microseconds (0 when unknown); may fail.
    using MeasureStep = std::function<QFuture<std::int64_t>(const QString& path)>;

    // `libraryFolder` is <application support>/quillo_music_library.
    ImportTrackUseCase(std::shared_ptr<TrackLibraryPort> library, QString libraryFolder, CopyStep copy = {},
                       MeasureStep measure = {}, QObject* parent = nullptr);

    // Fails with ImportTrackException for a missing source or a failed copy; with
    // the underlying error for the digest, the folder or the database.
    QFuture<LibraryTrack> call(const QString& sourcePath);

    static void streamCopy(const QString& source, const QString& destination);
    // Through the program's backing-track engine (started when it is not running;
    // without a sound output, by decoding the file on a worker).
    static QFuture<std::int64_t> measureWithPlaybackEngine(const QString& path);

private:
    void copyIntoLibrary(const QString& sourcePath, const QString& digest, std::shared_ptr<QPromise<LibraryTrack>> promise);
    void measureLength(const LibraryTrack& track);

    std::shared_ptr<TrackLibraryPort> m_library;
    QString m_libraryFolder;
    CopyStep m_copy;
    MeasureStep m_measure;
};

// The program's one import, on the song library's shared repository and
// <application support>/quillo_music_library.
SharedProvider<ImportTrackUseCase>& importTrackUseCaseProvider();

}  // namespace quillo::app
