/*
 * Wraps an open ToneLibrary behind the ToneLibraryAccess interface and builds the opener the
 * screens call. ServiceAccess owns the library through a unique_ptr and forwards every call with
 * its arguments unchanged, so the library lives exactly as long as the last shared_ptr to its
 * access. toneLibraryOpener keeps the root and a services factory. Each call of the function it
 * returns opens the library on a Qt thread-pool worker, and the future carries either the wrapped
 * access or the exception the open threw.
 */
#include "features/tone_library/application/tone_library_access.h"

#include <QtConcurrent/QtConcurrentRun>

namespace quillo::app {
namespace {

// The real access. Each method passes straight through to the owned library, and the class keeps
// no state besides that pointer.
class ServiceAccess final : public ToneLibraryAccess {
public:
    explicit ServiceAccess(std::unique_ptr<ToneLibrary> library) : m_library(std::move(library)) {}

    std::shared_ptr<const std::vector<ToneLibraryItem>> items() const override { return m_library->items(); }
    std::vector<ToneLibraryItem> search(const ToneLibraryQuery& query) const override { return m_library->search(query); }
    std::optional<ToneLibraryItem> itemById(const QString& id) const override { return m_library->itemById(id); }
    QString storedPath(const ToneLibraryItem& item) const override { return m_library->storedPath(item); }
    QString rootPath() const override { return m_library->rootPath(); }
    // The interface returns the report by value, so the reference the library gives is copied
    // here.
    ToneLibraryOpenReport openReport() const override { return m_library->openReport(); }
    QStringList allTags() const override { return m_library->allTags(); }
    QStringList allStyles() const override { return m_library->allStyles(); }
    QStringList allCollections() const override { return m_library->allCollections(); }

    QFuture<ToneLibraryItem> setFavorite(const QString& id, bool favorite) override { return m_library->setFavorite(id, favorite); }
    QFuture<ToneLibraryItem> setNotes(const QString& id, const QString& notes) override { return m_library->setNotes(id, notes); }
    QFuture<ToneLibraryItem> setStyle(const QString& id, const QString& style) override { return m_library->setStyle(id, style); }
    QFuture<ToneLibraryItem> setTags(const QString& id, const QStringList& tags) override { return m_library->setTags(id, tags); }
    QFuture<ToneLibraryItem> rename(const QString& id, const QString& name) override { return m_library->rename(id, name); }
    QFuture<ToneLibraryItem> addToCollection(const QString& id, const QString& collection) override
    {
        return m_library->addToCollection(id, collection);
    }
    QFuture<ToneLibraryItem> removeFromCollection(const QString& id, const QString& collection) override
    {
        return m_library->removeFromCollection(id, collection);
    }
    QFuture<void> remove(const QString& id) override { return m_library->remove(id); }
    QFuture<ToneLibraryItem> reanalyze(const QString& id) override { return m_library->reanalyze(id); }
    QFuture<int> reanalyzeOutdated(const QString& engineProfileId) override { return m_library->reanalyzeOutdated(engineProfileId); }
    QFuture<ToneIntegrityCounts> verifyIntegrity() override { return m_library->verifyIntegrity(); }
    QFuture<std::vector<ToneImportCandidate>> preview(const QStringList& paths, ToneImportProgress onProgress) override
    {
        return m_library->preview(paths, std::move(onProgress));
    }
    QFuture<std::vector<ToneImportOutcome>> commit(std::vector<ToneImportCandidate> candidates, bool allowIncompatible,
                                                   ToneImportProgress onProgress) override
    {
        return m_library->commit(std::move(candidates), allowIncompatible, std::move(onProgress));
    }
    QFuture<void> close() override { return m_library->close(); }

private:
    // Sole owner. When the access is destroyed, so is the library, and the library's destructor
    // waits for its queue and releases the lock.
    std::unique_ptr<ToneLibrary> m_library;
};

}  // namespace

std::shared_ptr<ToneLibraryAccess> toneLibraryAccess(std::unique_ptr<ToneLibrary> library)
{
    return std::make_shared<ServiceAccess>(std::move(library));
}

ToneLibraryOpener toneLibraryOpener(QString root, std::function<ToneLibraryServices()> services)
{
    // services is a factory, called inside the worker once for each open. Every library opened
    // this way therefore gets its own ToneLibraryServices value.
    return [root = std::move(root), services = std::move(services)] {
        // Through the promise, so the caller sees the library's own exception
        // (a library open elsewhere) rather than a wrapped one.
        return QtConcurrent::run([root, services](QPromise<std::shared_ptr<ToneLibraryAccess>>& promise) {
            try {
                // open() runs on the worker, so the repair pass (hashing, analyses) never blocks
                // the thread that asked for the library.
                promise.addResult(toneLibraryAccess(ToneLibrary::open(root, services())));
            } catch (...) {
                promise.setException(std::current_exception());
            }
        });
    };
}

}  // namespace quillo::app
