#pragma once
// The service through which the app uses one library root. It owns the locked
// store and the items in memory, and runs every operation that changes items
// or files one after another on its own worker thread (SerialExecutor).
// Reads (items(), itemById()) are served from a snapshot published after each
// change, from any thread, without waiting for the queue.
//
// Nothing the user imported is lost or silently replaced: a stored original
// that is missing or changed is marked, never deleted, and an index that
// cannot be read is recovered from the backup or from the sidecars.
#include "features/tone_library/application/tone_import.h"
#include "features/tone_library/application/tone_library_open_report.h"
#include "features/tone_library/application/tone_library_search.h"
#include "shared/serial_executor.h"
#include "features/tone_library/domain/tone_records.h"
#include "features/tone_library/infrastructure/tone_library_store.h"

#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace quillo::app {

// The analysis of one file, given its full path. Runs on the library's worker
// and may take long (the engine test of a model). Problems of the file are
// findings; an exception means the analysis itself could not run.
using ToneAnalyzeFunction = std::function<ToneAnalysis(const QString& path)>;

// Makes the engine copy of the stored impulse response `id` under
// convertidos/ and returns its record, or nothing when no copy could be made
// (an earlier copy is then left untouched). File-system failures throw
// ToneLibraryFileError. Runs on the library's worker.
using ToneConvertIrFunction = std::function<std::optional<ToneIrConversion>(const ToneLibraryStore& store, const QString& id)>;

struct ToneLibraryServices {
    ToneAnalyzeFunction analyze;
    ToneConvertIrFunction convertIr;  // unset: no engine copy can be made
    ToneClock clock = &toneSystemNow;
    // Tests stop writes at named steps: the store's own, and "import:done"
    // after each file of a commit.
    ToneLibraryStore::FaultHook faultHook;
};

struct ToneIntegrityCounts {
    int ok = 0;
    int missing = 0;
    int changed = 0;
    bool operator==(const ToneIntegrityCounts&) const = default;
};

class ToneLibrary {
public:
    // Locks the root and repairs what an interrupted session left: staging
    // leftovers, an index read from its backup (saved back at once), items
    // rebuilt from sidecars whose stored file hashes to their id, stored files
    // gone or of another length, missing or outdated engine copies. Runs on
    // the calling thread and can take a while (hashing, analyses): call it
    // from a worker. A close of the same root asked for in this process and
    // not yet run is waited for first (its lock is on its way out). Throws
    // ToneLibraryBusyException when the library is open elsewhere; on any
    // failure the lock is released again.
    static std::unique_ptr<ToneLibrary> open(const QString& root, ToneLibraryServices services);

    // Waits for every queued operation, then releases the lock if close() did not.
    ~ToneLibrary();
    ToneLibrary(const ToneLibrary&) = delete;
    ToneLibrary& operator=(const ToneLibrary&) = delete;

    const ToneLibraryOpenReport& openReport() const { return m_report; }
    const QString& rootPath() const { return m_store->root(); }

    // The items as of the last finished change, in library order. Any thread.
    std::shared_ptr<const std::vector<ToneLibraryItem>> items() const;
    std::optional<ToneLibraryItem> itemById(const QString& id) const;

    // Searching, from the same snapshot. search() with the default query lists
    // every item by name. The label lists hold every exact spelling in
    // library order.
    std::vector<ToneLibraryItem> search(const ToneLibraryQuery& query = {}) const;
    QStringList allTags() const;
    QStringList allStyles() const;
    QStringList allCollections() const;
    // The stored original in originais/.
    QString storedPath(const ToneLibraryItem& item) const;

    // Edits: each reads the item when its turn comes, changes it (updatedAt
    // too, always), saves the index and gives the new item.
    // ToneLibraryException "Item não encontrado." for an unknown id.
    QFuture<ToneLibraryItem> setFavorite(const QString& id, bool favorite);
    QFuture<ToneLibraryItem> setNotes(const QString& id, const QString& notes);  // blank: no notes
    QFuture<ToneLibraryItem> setStyle(const QString& id, const QString& style);  // blank: no style
    QFuture<ToneLibraryItem> setTags(const QString& id, const QStringList& tags);
    QFuture<ToneLibraryItem> addToCollection(const QString& id, const QString& collection);
    // Drops every collection equal to the name ignoring case (accents count).
    QFuture<ToneLibraryItem> removeFromCollection(const QString& id, const QString& collection);
    // Throws ToneLibraryException at once, queuing nothing, for an empty name,
    // one over 120 letters or one with control characters.
    QFuture<ToneLibraryItem> rename(const QString& id, const QString& name);
    // Moves the item's files (original, sidecar, engine copy) to removidos/ —
    // nothing is deleted — then drops the item and saves the index. A file
    // that cannot be moved ends the operation with the item still there.
    QFuture<void> remove(const QString& id);

    // Queued operations. Each future rethrows the operation's failure.
    QFuture<void> close();
    // Hashes every stored original (ok / missing / changed), drops engine-copy
    // records whose file is gone or altered and makes the copies again.
    QFuture<ToneIntegrityCounts> verifyIntegrity();
    // Analyses the stored original again (and remakes an impulse response's
    // engine copy). ToneLibraryException "Item não encontrado." or "A cópia
    // guardada não foi encontrada. Importe o arquivo de novo.".
    QFuture<ToneLibraryItem> reanalyze(const QString& id);
    // Analyses every item whose analysis is older than this analyzer or was
    // judged against another engine profile; returns how many.
    QFuture<int> reanalyzeOutdated(const QString& engineProfileId);

    // Expands the paths and analyses every file: files other than models four
    // at a time, then models one after another (each may start a probe
    // process). Each candidate is then marked against the library as it is
    // when the analyses end. Not queued, and changes nothing on disk; runs on
    // workers, so the caller's thread never reads or hashes a file.
    QFuture<std::vector<ToneImportCandidate>> preview(const QStringList& paths, ToneImportProgress onProgress = {});
    // Imports the candidates one by one, as one queued operation: each file
    // is copied into staging while hashed, its sidecar written, then moved
    // under its final name; an impulse response also gets its engine copy.
    // Every per-file problem is an outcome and the batch goes on; the index is
    // saved after every 25 imports and at the end.
    QFuture<std::vector<ToneImportOutcome>> commit(std::vector<ToneImportCandidate> candidates,
                                                   bool allowIncompatible = false, ToneImportProgress onProgress = {});

    // Appends any operation to the queue (the import and organising
    // operations are built on it).
    template <typename T>
    QFuture<T> serial(std::function<T()> operation)
    {
        return m_executor.submit<T>(std::move(operation));
    }

private:
    ToneLibrary(std::unique_ptr<ToneLibraryStore> store, ToneLibraryServices services);

    // Worker thread only, from here on.
    void putItem(const ToneLibraryItem& item);  // replaces in place, or appends
    void save();
    int ensureConversions();
    void publish();
    void fault(std::string_view step) const;
    std::vector<ToneImportCandidate> previewNow(const QStringList& paths, const ToneImportProgress& onProgress);
    ToneImportOutcome importOne(const ToneImportCandidate& candidate, bool allowIncompatible);
    QFuture<ToneLibraryItem> update(const QString& id, std::function<ToneItemChanges(const ToneLibraryItem&)> change);
    QString trashName(const QString& stamp, const QString& folder, const QString& file) const;

    std::unique_ptr<ToneLibraryStore> m_store;
    ToneLibraryServices m_services;
    ToneLibraryOpenReport m_report;
    std::vector<ToneLibraryItem> m_items;  // insertion order
    QHash<QString, std::size_t> m_positions;

    mutable std::mutex m_snapshotMutex;
    std::shared_ptr<const std::vector<ToneLibraryItem>> m_snapshot;

    QThreadPool m_analysisPool;  // four analyses at a time
    QThreadPool m_previewPool;   // the previews' drivers, apart from the analyses they wait for; ends first
    SerialExecutor m_executor;  // last: its destructor drains the queue while everything else still exists
};

}  // namespace quillo::app
