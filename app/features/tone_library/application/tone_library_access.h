#pragma once
// What the library's screens use of an open library, as an interface, so the
// controller can be driven by a library that a test scripts. The one real
// form is ToneLibrary's (toneLibraryOpener).
#include "features/tone_library/application/tone_import.h"
#include "features/tone_library/application/tone_library.h"
#include "features/tone_library/application/tone_library_open_report.h"
#include "features/tone_library/application/tone_library_search.h"
#include "features/tone_library/domain/tone_records.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillo::app {

class ToneLibraryAccess {
public:
    virtual ~ToneLibraryAccess() = default;

    // Reads, from the items as of the last finished change; any thread.
    virtual std::shared_ptr<const std::vector<ToneLibraryItem>> items() const = 0;
    virtual std::vector<ToneLibraryItem> search(const ToneLibraryQuery& query) const = 0;
    virtual std::optional<ToneLibraryItem> itemById(const QString& id) const = 0;
    virtual QString storedPath(const ToneLibraryItem& item) const = 0;
    virtual QString rootPath() const = 0;
    virtual ToneLibraryOpenReport openReport() const = 0;
    virtual QStringList allTags() const = 0;
    virtual QStringList allStyles() const = 0;
    virtual QStringList allCollections() const = 0;

    // Queued operations; a refusal is a ToneLibraryException in the future.
    virtual QFuture<ToneLibraryItem> setFavorite(const QString& id, bool favorite) = 0;
    virtual QFuture<ToneLibraryItem> setNotes(const QString& id, const QString& notes) = 0;
    virtual QFuture<ToneLibraryItem> setStyle(const QString& id, const QString& style) = 0;
    virtual QFuture<ToneLibraryItem> setTags(const QString& id, const QStringList& tags) = 0;
    virtual QFuture<ToneLibraryItem> rename(const QString& id, const QString& name) = 0;
    virtual QFuture<ToneLibraryItem> addToCollection(const QString& id, const QString& collection) = 0;
    virtual QFuture<ToneLibraryItem> removeFromCollection(const QString& id, const QString& collection) = 0;
    virtual QFuture<void> remove(const QString& id) = 0;
    virtual QFuture<ToneLibraryItem> reanalyze(const QString& id) = 0;
    virtual QFuture<int> reanalyzeOutdated(const QString& engineProfileId) = 0;
    virtual QFuture<ToneIntegrityCounts> verifyIntegrity() = 0;
    // The progress callbacks run on workers.
    virtual QFuture<std::vector<ToneImportCandidate>> preview(const QStringList& paths, ToneImportProgress onProgress) = 0;
    virtual QFuture<std::vector<ToneImportOutcome>> commit(std::vector<ToneImportCandidate> candidates,
                                                           bool allowIncompatible, ToneImportProgress onProgress) = 0;
    virtual QFuture<void> close() = 0;
};

// Opens a library; the future fails with ToneLibraryBusyException when it is
// open elsewhere, or with the reason it could not be opened.
using ToneLibraryOpener = std::function<QFuture<std::shared_ptr<ToneLibraryAccess>>()>;

// Opens `root` with `services` on a worker (opening hashes and may analyse).
ToneLibraryOpener toneLibraryOpener(QString root, std::function<ToneLibraryServices()> services);

// The access of an open ToneLibrary.
std::shared_ptr<ToneLibraryAccess> toneLibraryAccess(std::unique_ptr<ToneLibrary> library);

}  // namespace quillo::app
