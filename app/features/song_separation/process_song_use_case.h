#pragma once
// Turns one input file into a song ready for two-stem playback: its stems come
// from the cache when this content was separated before, else from the first
// available engine. Two calls for one content at once share one separation.
#include "features/song_separation/separation_cache.h"
#include "features/song_separation/separation_engine_selector.h"

#include <QFuture>
#include <QHash>
#include <QObject>

#include <QPromise>

#include <functional>
#include <memory>
#include <vector>

namespace quillo::app {

class ProcessSongUseCase : public QObject {
    Q_OBJECT
public:
    // The digest of a file (computeFileHash by default); runs on a worker.
    using HashStep = std::function<QString(const QString& path)>;

    ProcessSongUseCase(SeparationEngineSelector selector, SeparationCache cache, HashStep hash = {},
                       QObject* parent = nullptr);

    // A song with status ready or failed. The future itself fails only when the
    // input cannot be read (its digest cannot be computed).
    QFuture<Song> call(const QString& inputPath);

private:
    struct Waiter {
        Song song;  // separating
        std::shared_ptr<QPromise<Song>> promise;
    };

    void processDigest(const QString& inputPath, const QString& digest, const std::shared_ptr<QPromise<Song>>& promise);
    bool keepsCachedEntry(const QString& digest) const;
    void separate(const Song& song, const std::shared_ptr<QPromise<Song>>& promise);
    void finishSeparation(const QString& digest, QFuture<SeparationResult> done);

    SeparationEngineSelector m_selector;
    SeparationCache m_cache;
    HashStep m_hash;
    QHash<QString, std::vector<Waiter>> m_inFlight;  // digest → the calls waiting on its one separation
};

}  // namespace quillo::app
