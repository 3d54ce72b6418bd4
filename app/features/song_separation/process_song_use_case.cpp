/*
 * Turns an input path into a ready or failed Song. A worker thread computes the content digest
 * through QtConcurrent. Back on this object's thread, the stems come from the cache or from a
 * separation by the selected engine. A digest failure fails the returned future; every later
 * failure instead finishes it with a failed song. Calls for a digest that is already separating
 * join its m_inFlight list, and all of them are completed when finishSeparation takes that list.
 */
#include "features/song_separation/process_song_use_case.h"

#include "features/song_import/file_hash.h"
#include "shared/future_result.h"

#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace quillo::app {
namespace {

// Each promise gets exactly one result and is then finished.
void finish(const std::shared_ptr<QPromise<Song>>& promise, const Song& song)
{
    promise->addResult(song);
    promise->finish();
}

// The failed copy keeps the start song's path and digest.
Song failedSong(const Song& start, std::exception_ptr error)
{
    return start.copyWith(SongProcessingStatus::failed, {.errorMessage = failureText(error)});
}

// Copies the engine's or cache's values onto the start song with status ready.
Song readySong(const Song& start, const SeparationResult& result)
{
    return start.copyWith(SongProcessingStatus::ready, {.durationSeconds = result.durationSeconds,
                                                        .guitarProxyStemPath = result.guitarProxyStemPath,
                                                        .restStemPath = result.restStemPath,
                                                        .sampleRate = result.sampleRate,
                                                        .separationIsApproximation = result.guitarStemIsApproximation});
}

}  // namespace

// An empty HashStep is replaced by computeFileHash.
ProcessSongUseCase::ProcessSongUseCase(SeparationEngineSelector selector, SeparationCache cache, HashStep hash,
                                       QObject* parent)
    : QObject(parent),
      m_selector(std::move(selector)),
      m_cache(std::move(cache)),
      m_hash(hash ? std::move(hash) : HashStep(&computeFileHash))
{
}

QFuture<Song> ProcessSongUseCase::call(const QString& inputPath)
{
    auto promise = std::make_shared<QPromise<Song>>();
    promise->start();
    auto future = promise->future();
    struct Digest {
        QString value;
        std::exception_ptr error;
    };
    // The hash step is captured by copy, so the worker never reads m_hash. Its exception is caught
    // there and carried in Digest to the continuation.
    QtConcurrent::run([hash = m_hash, inputPath]() -> Digest {
        try {
            return {hash(inputPath), nullptr};
        } catch (...) {
            return {{}, std::current_exception()};
        }
    }).then(this, [this, promise, inputPath](Digest digest) {
        if (digest.error) {  // an unreadable input is the caller's error, not a failed song
            promise->setException(digest.error);
            promise->finish();
            return;
        }
        processDigest(inputPath, digest.value, promise);
    });
    return future;
}

void ProcessSongUseCase::processDigest(const QString& inputPath, const QString& digest,
                                       const std::shared_ptr<QPromise<Song>>& promise)
{
    Song start;
    start.inputPath = inputPath;
    start.inputHash = digest;
    start.status = SongProcessingStatus::decoding;
    start.separationIsApproximation = true;
    // A cached entry is used only when all three files exist and the passthrough rule keeps it.
    // For example, a manifest with "unavailable": true is separated again once an engine separates
    // for real. Manifest errors finish with a failed song.
    try {
        if (m_cache.hasCachedResult(digest) && keepsCachedEntry(digest))
            return finish(promise, readySong(start, m_cache.cachedResult(digest)));
        separate(start.copyWith(SongProcessingStatus::separating), promise);
    } catch (...) {
        finish(promise, failedSong(start, std::current_exception()));
    }
}

// A passthrough copy stands only while no engine can do better: once a real
// separation is available the content is separated again into the same folder.
bool ProcessSongUseCase::keepsCachedEntry(const QString& digest) const
{
    // A manifest that is not passthrough is always kept. A missing or invalid manifest throws to
    // processDigest's catch.
    if (!SeparationCache::isPassthrough(m_cache.readManifest(digest))) return true;
    try {
        // When no engine is available, the passthrough copy is kept.
        return !m_selector.select()->separatesForReal();
    } catch (const SeparationError&) {
        return true;
    }
}

void ProcessSongUseCase::separate(const Song& song, const std::shared_ptr<QPromise<Song>>& promise)
{
    const QString digest = song.inputHash;
    auto running = m_inFlight.find(digest);
    if (running != m_inFlight.end()) {  // the same content is being separated: wait for that one
        running->push_back({song, promise});
        return;
    }
    // select may throw. That reaches processDigest's catch and fails only this call, before any
    // in-flight entry exists.
    auto engine = m_selector.select();
    QFuture<SeparationResult> separation;
    try {
        // A synchronous throw becomes a failed future, so every waiter is finished through the
        // same path.
        separation = engine->separate(song.inputPath, m_cache.cacheDirFor(digest));
    } catch (...) {
        separation = failedFuture<SeparationResult>(std::current_exception());
    }
    m_inFlight.insert(digest, {{song, promise}});
    // The engine is captured so it stays alive until its separation finishes.
    separation.then(this, [this, digest, engine](QFuture<SeparationResult> done) { finishSeparation(digest, done); });
}

void ProcessSongUseCase::finishSeparation(const QString& digest, QFuture<SeparationResult> done)
{
    // The entry is removed first, so a call for the same digest arriving afterwards starts on its
    // own.
    const auto waiters = m_inFlight.take(digest);
    std::exception_ptr error;
    SeparationResult result;
    try {
        result = takeResult(done);
    } catch (...) {
        error = std::current_exception();
    }
    for (const Waiter& waiter : waiters) {
        // Each waiter receives its own song with its own input path, so two paths with identical
        // content each keep their own path.
        finish(waiter.promise, error ? failedSong(waiter.song, error) : readySong(waiter.song, result));
    }
}

}  // namespace quillo::app
