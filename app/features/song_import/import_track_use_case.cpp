/*
 * Imports an audio file into the song library as a chain of futures. call checks that the source
 * exists, hashes it on a worker and asks the library port for a track with that digest, returning
 * that track unchanged when one is found. Otherwise measureThenCopy measures the file through the
 * MeasureStep and refuses anything not longer than 0 µs. copyIntoLibrary then copies it through
 * the CopyStep to a .tmp- file under <library>/<digest>, renames it into place and adds the row.
 * Stages resume on this object's thread through then(this, ...) and pass one shared QPromise
 * along, ending it with the track or an exception.
 */
#include "features/song_import/import_track_use_case.h"

#include "features/song_audio/sound_decoder.h"
#include "features/song_import/file_hash.h"
#include "features/song_library/application/song_library_providers.h"
#include "shared/app_folders.h"
#include "shared/future_result.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

namespace quillo::app {
namespace {

// Worker results carry their error as a value: QtConcurrent would wrap it.
template <typename T>
struct Outcome {
    // Default-built on failure, so T must be default-constructible; value is only meaningful when
    // error is null.
    T value{};
    std::exception_ptr error;
};

// Runs work on Qt's global thread pool and catches everything, so the continuation receives the
// original exception object and fail can hand it to the caller's future as it was thrown.
template <typename T, typename F>
QFuture<Outcome<T>> onWorker(F work)
{
    return QtConcurrent::run([work = std::move(work)]() -> Outcome<T> {
        try {
            return {work(), nullptr};
        } catch (...) {
            return {T{}, std::current_exception()};
        }
    });
}

// setException alone leaves the future running; finish is what lets the caller's future complete.
template <typename T>
void fail(const std::shared_ptr<QPromise<T>>& promise, std::exception_ptr error)
{
    promise->setException(error);
    promise->finish();
}

}  // namespace

// Only the base name is kept: "/in/a:b?.mp3" becomes "a_b_.mp3". Spaces and other characters pass
// through.
QString sanitizedTrackFileName(const QString& sourcePath)
{
    QString name = QFileInfo(sourcePath).fileName();
    for (QChar& c : name)
        if (QStringLiteral("\\/:*?\"<>|").contains(c)) c = QLatin1Char('_');
    return name;
}

// For example, "Song.Live.MP3" gives "mp3". A dot at index 0 still counts, so ".hidden" gives
// "hidden".
QString trackFormat(const QString& sourcePath)
{
    const QString name = QFileInfo(sourcePath).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// For example, "Song.Live.MP3" gives "Song.Live", and ".hidden" gives an empty title.
QString trackTitle(const QString& sourcePath)
{
    const QString name = QFileInfo(sourcePath).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// An empty CopyStep or MeasureStep falls back to the static streamCopy or measureWithDecoder, so
// either step can be replaced on its own.
ImportTrackUseCase::ImportTrackUseCase(std::shared_ptr<TrackLibraryPort> library, QString libraryFolder, CopyStep copy,
                                       MeasureStep measure, QObject* parent)
    : QObject(parent),
      m_library(std::move(library)),
      m_libraryFolder(std::move(libraryFolder)),
      m_copy(copy ? std::move(copy) : CopyStep(&ImportTrackUseCase::streamCopy)),
      m_measure(measure ? std::move(measure) : MeasureStep(&ImportTrackUseCase::measureWithDecoder))
{
}

QFuture<LibraryTrack> ImportTrackUseCase::call(const QString& sourcePath)
{
    // The promise is shared by every later continuation and outlives this call; start makes the
    // returned future report running until finish.
    auto promise = std::make_shared<QPromise<LibraryTrack>>();
    promise->start();
    auto future = promise->future();
    // Checked on the caller's thread, so a missing file fails at once without hashing or touching
    // the library folder.
    if (!QFileInfo(sourcePath).isFile()) {
        fail(promise, std::make_exception_ptr(
                          ImportTrackException(QStringLiteral("Arquivo não encontrado: %1").arg(sourcePath).toStdString())));
        return future;
    }
    if (!m_staleCopiesRemoved) {
        // Before this run's first copy, so no copy of ours is taken for a leftover.
        m_staleCopiesRemoved = true;
        // This runs synchronously on the calling thread and scans every track folder; only the
        // first call on each instance pays for it.
        removeStaleCopies(m_libraryFolder);
    }
    // The hash is computed on a worker, and then(this, ...) brings the digest back to this
    // object's thread before the lookup starts.
    onWorker<QString>([sourcePath] { return computeFileHash(sourcePath); })
        .then(this, [this, promise, sourcePath](Outcome<QString> digest) {
            if (digest.error) return fail(promise, digest.error);
            m_library->findByHash(digest.value).then(this, [this, promise, sourcePath, hash = digest.value](
                                                               QFuture<std::optional<LibraryTrack>> found) {
                try {
                    // A found track ends the import. Anything thrown while reading the lookup's
                    // result fails the promise instead of escaping the continuation.
                    if (const auto existing = takeResult(found)) {
                        promise->addResult(*existing);  // the same content: nothing copied, added or measured
                        promise->finish();
                        return;
                    }
                } catch (...) {
                    return fail(promise, std::current_exception());
                }
                // Reached only when no track has this digest.
                measureThenCopy(sourcePath, hash, promise);
            });
        });
    return future;
}

void ImportTrackUseCase::measureThenCopy(const QString& sourcePath, const QString& digest,
                                         std::shared_ptr<QPromise<LibraryTrack>> promise)
{
    // The user's own file name: the library copy's path means nothing to them.
    const auto refused = [promise, name = QFileInfo(sourcePath).fileName()](const QString& reason) {
        fail(promise, std::make_exception_ptr(ImportTrackException(
                          QStringLiteral("Não foi possível importar \"%1\": %2").arg(name, reason).toStdString())));
    };
    QFuture<std::int64_t> measured;
    try {
        // A measure step that throws before returning a future is refused in the same way as one
        // whose future fails.
        measured = m_measure(sourcePath);
    } catch (...) {
        return refused(failureText(std::current_exception()));
    }
    measured.then(this, [this, promise, sourcePath, digest, refused](QFuture<std::int64_t> length) {
        std::int64_t micros = 0;
        try {
            micros = takeResult(length);
        } catch (const SoundLoadError& e) {
            return refused(e.reason());
        } catch (...) {
            return refused(failureText(std::current_exception()));
        }
        // A file measured at 0 µs is refused before any folder or copy is made.
        if (micros <= 0) return refused(QStringLiteral("o arquivo não contém áudio"));
        copyIntoLibrary(sourcePath, digest, micros, promise);
    });
}

void ImportTrackUseCase::copyIntoLibrary(const QString& sourcePath, const QString& digest, std::int64_t lengthMicros,
                                         std::shared_ptr<QPromise<LibraryTrack>> promise)
{
    // For example, source "/in/My:Song.mp3" gives target "<library>/<digest>/My_Song.mp3", so each
    // distinct content gets a folder of its own.
    const QString folder = m_libraryFolder + QLatin1Char('/') + digest;
    const QString name = sanitizedTrackFileName(sourcePath);
    const QString target = folder + QLatin1Char('/') + name;
    // The copy step is captured by value, so the worker never reads this object's members.
    onWorker<bool>([copy = m_copy, sourcePath, folder, name, target] {
        if (!QDir().mkpath(folder))
            throw std::runtime_error(QStringLiteral("Não foi possível criar a pasta %1").arg(folder).toStdString());
        // The copy goes to a hidden .tmp- name first and is then renamed, so the target name only
        // appears once the content is complete. A .tmp- file left by a killed import is what
        // removeStaleCopies deletes.
        const QString temporary = folder + QStringLiteral("/.tmp-") + name;
        try {
            copy(sourcePath, temporary);
            std::error_code error;
            // The error_code form does not throw, so the failure is rethrown as a runtime_error
            // carrying the system message and reaches the catch below.
            std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(target).toStdString(),
                                    error);
            if (error) throw std::runtime_error(error.message());
        } catch (const std::exception& e) {
            QFile::remove(temporary);  // a failed delete is ignored
            // A failed copy or rename, including one from an injected CopyStep, reaches the user
            // as ImportTrackException naming the sanitised file. A failed mkpath above escapes as
            // a plain runtime_error.
            throw ImportTrackException(
                QStringLiteral("Falha ao importar \"%1\": %2").arg(name, QString::fromStdString(e.what())).toStdString());
        }
        return true;
    }).then(this, [this, promise, sourcePath, digest, target, lengthMicros](Outcome<bool> copied) {
        if (copied.error) return fail(promise, copied.error);
        // The row is added only after the rename, so the path it stores names a complete copy.
        m_library->addTrack(digest, trackFormat(sourcePath), target, trackTitle(sourcePath))
            .then(this, [library = m_library, promise, lengthMicros](QFuture<LibraryTrack> added) {
                try {
                    const LibraryTrack track = takeResult(added);
                    // Whole milliseconds, as seconds: 183,456,789 µs are stored as 183.456. Not waited for.
                    library->updateDuration(track.id, double(lengthMicros / 1000) / 1000.0);
                    promise->addResult(track);
                    promise->finish();
                } catch (...) {
                    fail(promise, std::current_exception());
                }
            });
    });
}

void ImportTrackUseCase::streamCopy(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error(in.errorString().toStdString());
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error(out.errorString().toStdString());
    // Uses 1 MiB chunks, as computeFileHash does.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(chunk.data(), chunk.size());
        if (got < 0) throw std::runtime_error(in.errorString().toStdString());
        if (got == 0) break;
        // A short write is treated as a failure and is not retried.
        if (out.write(chunk.constData(), got) != got) throw std::runtime_error(out.errorString().toStdString());
    }
    // On disk before the rename puts it in place: a crash never leaves a short copy under the track's name.
    if (!out.flush()) throw std::runtime_error(out.errorString().toStdString());
    // flush only hands Qt's buffer to the kernel, while fsync on the POSIX descriptor forces the
    // data to disk.
    if (::fsync(out.handle()) != 0) throw std::runtime_error(std::strerror(errno));
}

// Turns the worker's Outcome into a plain future that either holds the length or carries the
// decoder's exception, which is the shape MeasureStep requires.
QFuture<std::int64_t> ImportTrackUseCase::measureWithDecoder(const QString& path)
{
    auto promise = std::make_shared<QPromise<std::int64_t>>();
    promise->start();
    auto future = promise->future();
    onWorker<std::int64_t>([path] { return probeSoundFile(path).lengthMicros(); })
        .then([promise](Outcome<std::int64_t> measured) {
            if (measured.error)
                promise->setException(measured.error);
            else
                promise->addResult(measured.value);
            promise->finish();
        });
    return future;
}

void ImportTrackUseCase::removeStaleCopies(const QString& libraryFolder)
{
    const QDir library(libraryFolder);
    // Each subfolder is treated as a track folder. Only files matching .tmp-* are removed;
    // QDir::Hidden is needed because the leading dot hides them on Unix.
    for (const QString& track : library.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir folder(library.filePath(track));
        for (const QString& stale : folder.entryList({QStringLiteral(".tmp-*")}, QDir::Files | QDir::Hidden | QDir::System))
            folder.remove(stale);
        library.rmdir(track);  // only when nothing is left in it
    }
}

SharedProvider<ImportTrackUseCase>& importTrackUseCaseProvider()
{
    // Built once on first use and never disposed of, with the library folder under the application
    // support directory.
    static SharedProvider<ImportTrackUseCase> provider(
        [](SharedProvider<ImportTrackUseCase>::Ref&) {
            auto repository = songLibraryProviders().songLibraryRepositoryProvider.read();
            if (!repository) repository = std::make_shared<SongLibraryRepository>();  // opens its own database
            return std::make_shared<ImportTrackUseCase>(std::make_shared<SongLibraryTrackPort>(repository),
                                                        AppFolders::applicationSupport() +
                                                            QStringLiteral("/quillo_music_library"));
        },
        SharedProvider<ImportTrackUseCase>::Disposal::Never);
    return provider;
}

}  // namespace quillo::app
