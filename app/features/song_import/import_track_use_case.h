#pragma once
// Puts an audio file chosen by the user into the song library: identified by
// the SHA-256 of its bytes, checked to play (measured) before anything is
// copied, copied once into <library>/<digest>/<sanitised name>, recorded as a
// track; its length is stored afterwards without holding the caller up. A
// content already in the library is returned as it is.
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
    // The length of the file in microseconds; fails (or gives 0) when it does not play.
    using MeasureStep = std::function<QFuture<std::int64_t>(const QString& path)>;

    // `libraryFolder` is <application support>/quillo_music_library.
    ImportTrackUseCase(std::shared_ptr<TrackLibraryPort> library, QString libraryFolder, CopyStep copy = {},
                       MeasureStep measure = {}, QObject* parent = nullptr);

    // Fails with ImportTrackException for a missing source, a file that does not
    // play (nothing copied, no row) or a failed copy; with the underlying error
    // for the digest, the folder or the database.
    QFuture<LibraryTrack> call(const QString& sourcePath);

    static void streamCopy(const QString& source, const QString& destination);
    // A whole read through the backing-track decoder on a worker, nothing kept.
    static QFuture<std::int64_t> measureWithDecoder(const QString& path);
    // Removes the temporary copies a killed import left in `libraryFolder`
    // (and the track folders they leave empty).
    static void removeStaleCopies(const QString& libraryFolder);

private:
    void measureThenCopy(const QString& sourcePath, const QString& digest, std::shared_ptr<QPromise<LibraryTrack>> promise);
    void copyIntoLibrary(const QString& sourcePath, const QString& digest, std::int64_t lengthMicros,
                         std::shared_ptr<QPromise<LibraryTrack>> promise);

    std::shared_ptr<TrackLibraryPort> m_library;
    QString m_libraryFolder;
    CopyStep m_copy;
    MeasureStep m_measure;
    bool m_staleCopiesRemoved = false;
};

// The program's one import, on the song library's shared repository and
// <application support>/quillo_music_library.
SharedProvider<ImportTrackUseCase>& importTrackUseCaseProvider();

}  // namespace quillo::app
