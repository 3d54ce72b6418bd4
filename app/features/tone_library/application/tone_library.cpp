/*
 * Keeps the tone library. Items live in a vector with an id-to-position map, are saved as an index
 * through ToneLibraryStore, and are handed to readers as immutable shared snapshots. open() waits
 * for this process's pending closes of the same root, locks the store, loads the index, rebuilds
 * items from sidecars left by interrupted imports, marks missing or resized files, makes missing
 * engine copies and publishes. Every later change (commit, update, remove, reanalysis, integrity
 * check, close) is queued through serial(). preview analyses on its own pools and reads only the
 * published snapshot. Changes go putItem, then publish, then save, and each one says what stays in
 * memory when a step throws.
 */
#include "features/tone_library/application/tone_library.h"

#include "features/tone_library/domain/tone_findings.h"
#include "features/tone_library/infrastructure/tone_library_file_error.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>

namespace quillo::app {
namespace {

// This also caps m_analysisPool's threads in the constructor, so one group of four runs fully in
// parallel.
constexpr int kPreviewGroup = 4;     // analyses of impulse responses run together
constexpr int kImportsPerSave = 25;  // between two index saves of a commit

// A rebuilt item is named after its original file without the extension; a
// leading dot does not start one.
QString nameFromOriginal(const QString& originalFileName, const QString& id)
{
    // lastIndexOf gives -1 when there is no slash, so mid(0) keeps the whole name. "Amp v1.2.nam"
    // becomes "Amp v1.2", while ".clean" keeps its dot because a dot at index 0 is not cut. A name
    // that is blank after trimming falls back to the first 12 characters of the id.
    QString base = originalFileName.mid(originalFileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) base.truncate(dot);
    base = base.trimmed();
    return base.isEmpty() ? id.left(12) : base;
}

// The closes asked for in this process whose turn has not come yet, by root.
// A library closed and opened again at once (the page left and reopened) would
// otherwise find the lock still held by the closing one, which releases it
// only after the work queued before the close, and report the library as open
// in another window.
class PendingCloses {
public:
    // One registry for the whole process, shared by every ToneLibrary.
    static PendingCloses& shared()
    {
        static PendingCloses instance;
        return instance;
    }

    void add(const QString& root, const QFuture<void>& closing)
    {
        std::lock_guard lock(m_mutex);
        // Finished closes are pruned on each add, so the list holds only closes that are still
        // pending.
        std::erase_if(m_closing, [](const Entry& e) { return e.closing.isFinished(); });
        // Roots are stored as cleaned absolute paths, so "lib/" and "./lib" name the same entry.
        m_closing.push_back({key(root), closing});
    }

    // Blocks until every close of `root` asked for so far has run.
    void waitFor(const QString& root)
    {
        // The futures are copied out under the mutex and waited on outside it, so an add() from
        // another thread is not held up while this waits.
        std::vector<QFuture<void>> waiting;
        {
            std::lock_guard lock(m_mutex);
            for (const Entry& e : m_closing)
                if (e.root == key(root)) waiting.push_back(e.closing);
        }
        for (QFuture<void>& closing : waiting) {
            try {
                closing.waitForFinished();
            } catch (...) {
                // Its failure belongs to whoever closed; the lock is tried below all the same.
            }
        }
    }

private:
    struct Entry {
        QString root;
        QFuture<void> closing;
    };
    static QString key(const QString& root) { return QDir::cleanPath(QDir(root).absolutePath()); }

    std::mutex m_mutex;
    std::vector<Entry> m_closing;
};

// The engine copy on disk is exactly what its record says: a 44-byte header
// and one 32-bit float per frame.
bool engineCopyIsValid(const ToneLibraryStore& store, const ToneIrConversion& c)
{
    // A copy made by another converter version counts as stale and is made again.
    if (c.converterVersion != QLatin1String(kIrConverterVersion)) return false;
    // Frame counts that are negative or above 2^40 are refused, which also keeps 44 + 4 × frames
    // (about 4.4e12 at most) far inside int64.
    if (c.frames < 0 || c.frames > (std::int64_t{1} << 40)) return false;
    const QFileInfo copy(store.convertedFile(c.fileName));
    // For example, 48000 frames must give 192044 bytes; a truncated copy fails here and is
    // converted again.
    return copy.exists() && copy.size() == 44 + 4 * c.frames;
}

}  // namespace

ToneLibrary::ToneLibrary(std::unique_ptr<ToneLibraryStore> store, ToneLibraryServices services)
    : m_store(std::move(store)), m_services(std::move(services))
{
    // A services object without a clock gets the system clock, so m_services.clock can be called
    // without a check everywhere below.
    if (!m_services.clock) m_services.clock = &toneSystemNow;
    m_analysisPool.setMaxThreadCount(kPreviewGroup);
}

ToneLibrary::~ToneLibrary() = default;  // the executor drains first, then the store unlocks

std::unique_ptr<ToneLibrary> ToneLibrary::open(const QString& root, ToneLibraryServices services)
{
    // From the lock on, whoever owns the store releases the lock when this
    // fails: the store here, or the library once it holds the store.
    PendingCloses::shared().waitFor(root);
    auto store = std::make_unique<ToneLibraryStore>(root);
    store->setClock(services.clock ? services.clock : ToneClock(&toneSystemNow));
    store->setFaultHook(services.faultHook);
    store->openAndLock();

    ToneLibraryOpenReport report;
    report.stagingCleaned = store->cleanStaging();
    ToneIndexLoad load = store->loadIndex();
    report.source = load.source;
    report.skipped = load.skipped;

    std::unique_ptr<ToneLibrary> library(new ToneLibrary(std::move(store), std::move(services)));
    ToneLibraryStore& s = *library->m_store;
    const ToneClock& now = library->m_services.clock;
    // putItem replaces by id, so a duplicate id in the index overwrites the earlier entry and
    // keeps its position.
    for (const ToneLibraryItem& item : load.items) library->putItem(item);  // a later duplicate takes the earlier place

    // Items whose import stopped after the file was stored but before the index was saved.
    for (const QString& id : s.sidecarIds()) {
        // An id already in the index has no interrupted import to recover.
        if (library->m_positions.contains(id)) continue;
        const auto sidecar = s.readSidecar(id);
        if (!sidecar) continue;
        const auto storedName = sidecar->find("storedFileName");
        if (storedName == sidecar->end() || !storedName->is_string()) continue;
        const QString storedFileName = fromUtf8(storedName->get_ref<const std::string&>());
        const QString storedPath = s.storedFile(storedFileName);
        if (!QFileInfo(storedPath).isFile()) continue;
        try {
            // Only a stored file whose SHA-256 matches the sidecar's id becomes an item; otherwise
            // the move never finished or the file differs.
            if (ToneLibraryStore::hashFile(storedPath) != id) continue;
        } catch (const ToneLibraryFileError&) {
            continue;  // unreadable: it never became an item, so it is not one now
        }
        const auto text = [&](const char* key) -> std::optional<QString> {
            const auto it = sidecar->find(key);
            if (it == sidecar->end() || !it->is_string()) return std::nullopt;
            return fromUtf8(it->get_ref<const std::string&>());
        };
        ToneLibraryItem item;
        item.id = id;
        // The stored copy is analysed again, because the sidecar holds only names, a path and a
        // time; for a model this may start a probe during open.
        item.analysis = library->m_services.analyze(storedPath);
        item.kind = item.analysis.kind;
        item.originalFileName = text("originalFileName").value_or(storedFileName);
        item.displayName = nameFromOriginal(item.originalFileName, id);
        item.sourcePath = text("sourcePath").value_or(QString());
        item.storedFileName = storedFileName;
        item.sizeBytes = QFileInfo(storedPath).size();
        const auto importedAt = sidecar->find("importedAt");
        std::optional<ToneTime> imported;
        if (importedAt != sidecar->end())
            imported = parseToneTime(importedAt->is_string() ? importedAt->get<std::string>() : importedAt->dump());
        item.importedAt = imported.value_or(now());
        item.updatedAt = now();
        item.analyzerVersion = QString::fromLatin1(kToneAnalyzerVersion);
        library->putItem(item);
        ++report.rebuilt;
    }

    // Stored originals gone or of another length; the content is compared by verifyIntegrity.
    for (const ToneLibraryItem& item : std::vector<ToneLibraryItem>(library->m_items)) {
        const QFileInfo stored(s.storedFile(item.storedFileName));
        if (!stored.exists()) {
            library->putItem(item.copyWith({.fileStatus = ToneItemFileStatus::missing}));
            ++report.missing;
        } else if (stored.size() != item.sizeBytes) {
            library->putItem(item.copyWith({.fileStatus = ToneItemFileStatus::changed}));
        }
    }

    library->m_report = report;
    // Runs after the status pass, so items just marked missing or changed are not converted.
    const int converted = library->ensureConversions();
    // From the backup: saved at once, so the good copy is library.json again.
    if (report.rebuilt > 0 || converted > 0 || report.source == ToneIndexSource::backup) library->save();
    // Until this first publish, items() returns an empty vector.
    library->publish();
    return library;
}

std::shared_ptr<const std::vector<ToneLibraryItem>> ToneLibrary::items() const
{
    std::lock_guard lock(m_snapshotMutex);
    // A reader before any publish gets a fresh empty vector, never null.
    return m_snapshot ? m_snapshot : std::make_shared<const std::vector<ToneLibraryItem>>();
}

std::optional<ToneLibraryItem> ToneLibrary::itemById(const QString& id) const
{
    const auto snapshot = items();  // held: a newer snapshot may replace it meanwhile
    for (const ToneLibraryItem& item : *snapshot)
        if (item.id == id) return item;
    return std::nullopt;
}

// m_positions maps each id to its index in m_items. A replacement keeps the order and a new id is
// appended; remove rebuilds the map because erasing shifts the indices.
void ToneLibrary::putItem(const ToneLibraryItem& item)
{
    if (const auto it = m_positions.constFind(item.id); it != m_positions.constEnd()) {
        m_items[*it] = item;
    } else {
        m_positions.insert(item.id, m_items.size());
        m_items.push_back(item);
    }
}

// The copy is made before the mutex is taken, so readers wait only for the pointer swap; snapshots
// they already hold stay valid.
void ToneLibrary::publish()
{
    auto snapshot = std::make_shared<const std::vector<ToneLibraryItem>>(m_items);
    std::lock_guard lock(m_snapshotMutex);
    m_snapshot = std::move(snapshot);
}

void ToneLibrary::save()
{
    m_store->saveIndex(m_items);
}

// Counts every IR that gets a new conversion record, including one that records no copy because
// convertIr is absent or returned none.
int ToneLibrary::ensureConversions()
{
    int converted = 0;
    for (const ToneLibraryItem& item : std::vector<ToneLibraryItem>(m_items)) {
        if (item.kind != ToneFileKind::impulseResponse || item.fileStatus != ToneItemFileStatus::ok) continue;
        if (item.conversion && engineCopyIsValid(*m_store, *item.conversion)) continue;
        std::optional<ToneIrConversion> copy;
        try {
            if (m_services.convertIr) copy = m_services.convertIr(*m_store, item.id);
        } catch (const ToneLibraryFileError&) {
            continue;  // the item stays as it was; tried again next time
        }
        putItem(item.copyWith({.conversion = copy}));
        ++converted;
    }
    return converted;
}

QFuture<void> ToneLibrary::close()
{
    // The close is queued behind earlier serial work, and its future is registered so that open()
    // of the same root waits for it.
    QFuture<void> closing = serial<void>([this] { m_store->close(); });
    PendingCloses::shared().add(m_store->root(), closing);
    return closing;
}

QFuture<ToneIntegrityCounts> ToneLibrary::verifyIntegrity()
{
    // Two passes. The first checks each original, where a hash equal to the id means ok. The
    // second checks each engine copy against its recorded sha256 and drops a record that fails, so
    // ensureConversions below makes a new copy for items still ok.
    return serial<ToneIntegrityCounts>([this] {
        ToneIntegrityCounts counts;
        for (const ToneLibraryItem& item : std::vector<ToneLibraryItem>(m_items)) {
            const QString stored = m_store->storedFile(item.storedFileName);
            auto status = ToneItemFileStatus::missing;
            if (QFileInfo::exists(stored)) {
                try {
                    status = ToneLibraryStore::hashFile(stored) == item.id ? ToneItemFileStatus::ok
                                                                          : ToneItemFileStatus::changed;
                } catch (const ToneLibraryFileError&) {
                    status = ToneItemFileStatus::changed;  // there but unreadable: not the file we stored
                }
            }
            putItem(item.copyWith({.fileStatus = status}));
            (status == ToneItemFileStatus::ok ? counts.ok : status == ToneItemFileStatus::missing ? counts.missing
                                                                                                 : counts.changed)++;
        }
        for (const ToneLibraryItem& item : std::vector<ToneLibraryItem>(m_items)) {
            if (!item.conversion) continue;
            const QString copy = m_store->convertedFile(item.conversion->fileName);
            bool intact = false;
            if (QFileInfo::exists(copy)) {
                try {
                    intact = ToneLibraryStore::hashFile(copy) == item.conversion->sha256;
                } catch (const ToneLibraryFileError&) {
                }
            }
            if (!intact) putItem(item.copyWith({.conversion = std::optional<ToneIrConversion>{}}));
        }
        // Status changes are never stored; a cleared record reaches the disk with the next save.
        if (ensureConversions() > 0) save();
        publish();
        return counts;
    });
}

QFuture<ToneLibraryItem> ToneLibrary::reanalyze(const QString& id)
{
    return serial<ToneLibraryItem>([this, id] {
        const auto at = m_positions.constFind(id);
        if (at == m_positions.constEnd()) throw ToneLibraryException(QStringLiteral("Item não encontrado."));
        const ToneLibraryItem item = m_items[*at];
        // Only a missing file is refused; a changed file is analysed as it now is.
        if (item.fileStatus == ToneItemFileStatus::missing)
            throw ToneLibraryException(QStringLiteral("A cópia guardada não foi encontrada. Importe o arquivo de novo."));
        const ToneAnalysis analysis = m_services.analyze(m_store->storedFile(item.storedFileName));
        std::optional<ToneIrConversion> conversion = item.conversion;
        // IRs get a new copy, and the record is cleared when convertIr is absent; models keep
        // their record.
        if (item.kind == ToneFileKind::impulseResponse)
            conversion = m_services.convertIr ? m_services.convertIr(*m_store, id) : std::nullopt;
        const ToneLibraryItem updated = item.copyWith({.updatedAt = m_services.clock(),
                                                       .analysis = analysis,
                                                       .analyzerVersion = QString::fromLatin1(kToneAnalyzerVersion),
                                                       .conversion = conversion});
        putItem(updated);
        try {
            save();
        } catch (...) {
            putItem(item);  // nothing changes when the index cannot be written
            throw;
        }
        publish();
        return updated;
    });
}

QFuture<int> ToneLibrary::reanalyzeOutdated(const QString& engineProfileId)
{
    // Skips items whose file is not ok, and items already at the current analyzer version and
    // engine profile. Publishes after each item so readers see progress, and saves once at the
    // end.
    return serial<int>([this, engineProfileId] {
        int count = 0;
        for (const ToneLibraryItem& item : std::vector<ToneLibraryItem>(m_items)) {
            if (item.fileStatus != ToneItemFileStatus::ok) continue;
            if (item.analyzerVersion == QLatin1String(kToneAnalyzerVersion) &&
                item.analysis.engineProfileId == engineProfileId)
                continue;
            ToneAnalysis analysis;
            try {
                analysis = m_services.analyze(m_store->storedFile(item.storedFileName));
            } catch (...) {
                publish();  // the items done so far stay updated in memory
                throw;
            }
            putItem(item.copyWith({.updatedAt = m_services.clock(),
                                   .analysis = analysis,
                                   .analyzerVersion = QString::fromLatin1(kToneAnalyzerVersion)}));
            ++count;
            publish();
        }
        // A failed save reaches the caller through the future, with the items already updated in
        // memory and published.
        if (count > 0) save();
        return count;
    });
}

}  // namespace quillo::app

namespace quillo::app {

// Named checkpoints where an injected hook may act; nothing happens without one.
void ToneLibrary::fault(std::string_view step) const
{
    if (m_services.faultHook) m_services.faultHook(step);
}

QFuture<std::vector<ToneImportCandidate>> ToneLibrary::preview(const QStringList& paths, ToneImportProgress onProgress)
{
    // A promise, not QtConcurrent::run: a caller that waits on the future
    // would otherwise take the not-yet-started work onto its own thread.
    auto promise = std::make_shared<QPromise<std::vector<ToneImportCandidate>>>();
    QFuture<std::vector<ToneImportCandidate>> future = promise->future();
    promise->start();
    // The lambda shares the promise. finish() runs after either a result or an exception, so the
    // future always completes.
    m_previewPool.start([this, promise, paths, onProgress] {
        try {
            promise->addResult(previewNow(paths, onProgress));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

std::vector<ToneImportCandidate> ToneLibrary::previewNow(const QStringList& paths, const ToneImportProgress& onProgress)
{
    {
        const QStringList expanded = expandImportPaths(paths);
        const auto total = static_cast<int>(expanded.size());
        std::vector<ToneAnalysis> analyses(expanded.size());
        int done = 0;
        const auto analysed = [&] {
            ++done;
            if (onProgress) onProgress(done, total);
        };
        std::vector<qsizetype> others, models;
        for (qsizetype i = 0; i < expanded.size(); ++i)
            (expanded[i].endsWith(QStringLiteral(".nam"), Qt::CaseInsensitive) ? models : others).push_back(i);
        // Each group is submitted at once, then collected in submission order, so the next group
        // waits for the slowest one of this group. For example, 10 files form groups 0–3, 4–7 and
        // 8–9.
        for (std::size_t first = 0; first < others.size(); first += kPreviewGroup) {
            const std::size_t end = std::min(others.size(), first + kPreviewGroup);
            std::vector<QFuture<ToneAnalysis>> group;
            for (std::size_t k = first; k < end; ++k)
                group.push_back(QtConcurrent::run(&m_analysisPool, m_services.analyze, expanded[others[k]]));
            for (std::size_t k = first; k < end; ++k) {
                // An exception from analyze leaves previewNow here, and preview stores it in the
                // future.
                analyses[static_cast<std::size_t>(others[k])] = group[k - first].result();
                analysed();
            }
        }
        // One at a time: each may start a probe process.
        for (qsizetype i : models) {
            analyses[static_cast<std::size_t>(i)] = m_services.analyze(expanded[i]);
            analysed();
        }

        // Only the published snapshot is read, so items from a commit still running can be missed;
        // importOne checks again against m_items.
        const auto library = items();
        QHash<QString, const ToneLibraryItem*> byId;
        QHash<QString, QString> bySound;  // the later item wins
        for (const ToneLibraryItem& item : *library) {
            byId.insert(item.id, &item);
            if (item.analysis.contentFingerprint) bySound.insert(*item.analysis.contentFingerprint, item.id);
        }
        QSet<QString> batch;
        std::vector<ToneImportCandidate> candidates;
        candidates.reserve(expanded.size());
        for (qsizetype i = 0; i < expanded.size(); ++i) {
            ToneImportCandidate c;
            c.sourcePath = expanded[i];
            c.analysis = std::move(analyses[static_cast<std::size_t>(i)]);
            if (const auto& sha = c.analysis.sha256) {
                // A duplicate is an id already in the library or earlier in this batch. With two
                // copies of a file in one batch, the second one is duplicateOf the first but not
                // restorable, because byId has no such id.
                if (byId.contains(*sha) || batch.contains(*sha)) c.duplicateOf = *sha;
                batch.insert(*sha);
            }
            const auto& sound = c.analysis.contentFingerprint;
            // Same-sound is reported only for files that are not exact duplicates.
            if (!c.duplicateOf && sound && bySound.contains(*sound)) c.sameSoundAs = bySound.value(*sound);
            if (c.duplicateOf) {
                const ToneLibraryItem* item = byId.value(*c.duplicateOf);
                // Restorable means the library holds this id but its stored copy is missing or
                // changed, which importOne then restores.
                c.restorable = item && item->fileStatus != ToneItemFileStatus::ok;
            }
            candidates.push_back(std::move(c));
        }
        return candidates;
    }
}

QFuture<std::vector<ToneImportOutcome>> ToneLibrary::commit(std::vector<ToneImportCandidate> candidates,
                                                            bool allowIncompatible, ToneImportProgress onProgress)
{
    // The candidates are moved into the task, so the caller's vector is not read again.
    return serial<std::vector<ToneImportOutcome>>([this, candidates = std::move(candidates), allowIncompatible, onProgress] {
        std::vector<ToneImportOutcome> outcomes;
        const auto total = static_cast<int>(candidates.size());
        int sinceSave = 0;
        try {
            for (const ToneImportCandidate& candidate : candidates) {
                outcomes.push_back(importOne(candidate, allowIncompatible));
                // Publishes after each import and saves every 25 imports, then once more for the
                // rest. For example, 60 imports save after 25 and 50, and at the end for the last
                // 10.
                if (outcomes.back().status == ToneImportStatus::imported) {
                    publish();
                    if (++sinceSave == kImportsPerSave) {
                        save();
                        sinceSave = 0;
                    }
                }
                // Reached for every candidate, including rejected and duplicate ones.
                fault("import:done");
                if (onProgress) onProgress(static_cast<int>(outcomes.size()), total);
            }
            if (sinceSave > 0) save();
        } catch (...) {
            // What was imported stays in memory (and its sidecars on disk) for the next save or open.
            publish();
            throw;
        }
        return outcomes;
    });
}

// The steps run in this order: reject unknown files, stop on duplicates, reject incompatible
// files, stage a hashed copy, write the sidecar, move the copy into place, convert, then add the
// item. Only file errors are turned into a failed outcome.
ToneImportOutcome ToneLibrary::importOne(const ToneImportCandidate& candidate, bool allowIncompatible)
{
    ToneImportOutcome out;
    out.sourcePath = candidate.sourcePath;
    const auto result = [&](ToneImportStatus status, const QString& message, std::optional<QString> id = std::nullopt) {
        out.status = status;
        out.message = message;
        out.id = std::move(id);
        return out;
    };
    const ToneAnalysis& analysis = candidate.analysis;
    // A file without a hash or of unknown kind is rejected, using the candidate's block reason
    // when it has one.
    if (!analysis.sha256 || analysis.kind == ToneFileKind::unknown)
        return result(ToneImportStatus::rejected, candidate.blockReason().value_or(QStringLiteral("Arquivo não suportado.")));
    const QString id = *analysis.sha256;
    std::optional<ToneLibraryItem> existing;
    if (const auto at = m_positions.constFind(id); at != m_positions.constEnd()) existing = m_items[*at];
    // Against the library as it is now: the second of two equal files of one batch ends here.
    if (existing && existing->fileStatus == ToneItemFileStatus::ok)
        return result(ToneImportStatus::duplicate, QStringLiteral("Já estava na biblioteca."), id);
    // allowIncompatible lets such files through; otherwise the first blocking finding's message is
    // added to the refusal.
    if (analysis.compatibility() == ToneCompatibility::incompatible && !allowIncompatible) {
        // The import list says why, without opening the item.
        QString message = QStringLiteral("Incompatível com o motor atual (não foi adicionado).");
        if (const ToneFinding* blocking = tone_findings::firstBlocking(analysis.findings))
            message += QLatin1Char(' ') + blocking->message;
        return result(ToneImportStatus::rejected, message);
    }

    const bool isModel = analysis.kind == ToneFileKind::nam;
    const QString storedFileName = id + (isModel ? QStringLiteral(".nam") : QStringLiteral(".wav"));
    // The clock count makes each staging name unique, so a leftover part of an earlier attempt for
    // the same id is not reused.
    const auto micros = m_services.clock().time_since_epoch().count();
    const QString part = m_store->staging() + QLatin1Char('/') + id + QLatin1Char('.') + QString::number(micros) + QStringLiteral(".part");
    try {
        // The copy is hashed while it is written; a hash that differs from the one taken at
        // preview means the source changed in between.
        if (ToneLibraryStore::copyAndHash(candidate.sourcePath, part) != id) {
            QFile::remove(part);
            return result(ToneImportStatus::failed,
                          QStringLiteral("O arquivo mudou depois da análise. Analise de novo antes de adicionar."));
        }
        const ToneTime now = m_services.clock();
        const QString originalFileName = QFileInfo(candidate.sourcePath).fileName();
        // The sidecar goes first: an import cut short after the move is rebuilt from it at the next open.
        ToneJson sidecar = ToneJson::object();
        sidecar["id"] = id.toStdString();
        sidecar["storedFileName"] = storedFileName.toStdString();
        sidecar["originalFileName"] = originalFileName.toStdString();
        sidecar["sourcePath"] = candidate.sourcePath.toStdString();
        sidecar["importedAt"] = formatToneTime(now);
        m_store->writeSidecar(id, sidecar);
        fault("import:sidecarWritten");

        const QString stored = m_store->storedFile(storedFileName);
        // When an identical stored file is already there, the staged copy is discarded; otherwise
        // replace() moves it over whatever is stored.
        if (QFileInfo(stored).isFile() && ToneLibraryStore::hashFile(stored) == id) QFile::remove(part);
        else m_store->replace(part, stored);

        std::optional<ToneIrConversion> conversion;
        // Only IRs get an engine copy; models are used as stored.
        if (!isModel && m_services.convertIr) conversion = m_services.convertIr(*m_store, id);

        // A restore keeps the existing name, tags and favourites, and changes only the time, the
        // status and the conversion.
        if (existing) {
            putItem(existing->copyWith({.updatedAt = now, .fileStatus = ToneItemFileStatus::ok, .conversion = conversion}));
            return result(ToneImportStatus::imported, QStringLiteral("Cópia restaurada (nome, tags e favoritos mantidos)."), id);
        }
        ToneLibraryItem item;
        item.id = id;
        item.kind = analysis.kind;
        item.displayName = nameFromOriginal(originalFileName, id);
        item.originalFileName = originalFileName;
        item.sourcePath = candidate.sourcePath;
        item.storedFileName = storedFileName;
        item.sizeBytes = QFileInfo(stored).size();
        item.importedAt = now;
        item.updatedAt = now;
        item.analysis = analysis;
        item.analyzerVersion = QString::fromLatin1(kToneAnalyzerVersion);
        item.conversion = conversion;
        putItem(item);
        // An IR stored without an engine copy is still imported, but the message says it cannot be
        // played.
        if (!isModel && !conversion)
            return result(ToneImportStatus::imported,
                          QStringLiteral("Guardado, mas a cópia para o motor não pôde ser feita: este IR não pode ser usado no som."), id);
        if (candidate.sameSoundAs)
            return result(ToneImportStatus::imported,
                          QStringLiteral("Adicionado. Atenção: parece ter o mesmo som de outro item da biblioteca."), id);
        return result(ToneImportStatus::imported, QStringLiteral("Adicionado."), id);
    } catch (const ToneLibraryFileError& e) {
        // Removes the staged copy and a staged sidecar named id.json.part, if there is one; the
        // source file is never written.
        QFile::remove(part);
        QFile::remove(m_store->staging() + QLatin1Char('/') + id + QStringLiteral(".json.part"));
        return result(ToneImportStatus::failed,
                      QStringLiteral("Não foi possível copiar (%1). O arquivo original não foi alterado.").arg(e.systemMessage()));
    }
}

}  // namespace quillo::app

namespace quillo::app {
namespace {

// Removes exact, case-sensitive duplicates and keeps labels in the order they first appear across
// the items.
QStringList labelSet(const std::vector<ToneLibraryItem>& items, const std::function<QStringList(const ToneLibraryItem&)>& of)
{
    QStringList out;
    QSet<QString> seen;
    for (const ToneLibraryItem& item : items)
        for (const QString& label : of(item))
            if (!seen.contains(label)) {
                seen.insert(label);
                out << label;
            }
    return out;
}

// Blank text becomes nullopt, so clearing the notes or the style stores no value.
std::optional<QString> trimmedOrNone(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

}  // namespace

std::vector<ToneLibraryItem> ToneLibrary::search(const ToneLibraryQuery& query) const
{
    // Searches one snapshot, which does not change during the search.
    return searchToneItems(*items(), query);
}

QStringList ToneLibrary::allTags() const
{
    return labelSet(*items(), [](const ToneLibraryItem& i) { return i.tags; });
}

QStringList ToneLibrary::allStyles() const
{
    return labelSet(*items(), [](const ToneLibraryItem& i) { return i.style ? QStringList{*i.style} : QStringList{}; });
}

QStringList ToneLibrary::allCollections() const
{
    return labelSet(*items(), [](const ToneLibraryItem& i) { return i.collections; });
}

QString ToneLibrary::storedPath(const ToneLibraryItem& item) const
{
    return m_store->storedFile(item.storedFileName);
}

QFuture<ToneLibraryItem> ToneLibrary::update(const QString& id, std::function<ToneItemChanges(const ToneLibraryItem&)> change)
{
    // The change function runs in the queued task against the current item in m_items, not against
    // a snapshot; updatedAt is always overwritten afterwards.
    return serial<ToneLibraryItem>([this, id, change = std::move(change)] {
        const auto at = m_positions.constFind(id);
        if (at == m_positions.constEnd()) throw ToneLibraryException(QStringLiteral("Item não encontrado."));
        ToneItemChanges changes = change(m_items[*at]);
        changes.updatedAt = m_services.clock();
        const ToneLibraryItem updated = m_items[*at].copyWith(changes);
        putItem(updated);
        publish();
        save();  // when it fails, the change stays in memory for the next save
        return updated;
    });
}

QFuture<ToneLibraryItem> ToneLibrary::setFavorite(const QString& id, bool favorite)
{
    return update(id, [favorite](const ToneLibraryItem&) { return ToneItemChanges{.favorite = favorite}; });
}

QFuture<ToneLibraryItem> ToneLibrary::setNotes(const QString& id, const QString& notes)
{
    return update(id, [notes = trimmedOrNone(notes)](const ToneLibraryItem&) { return ToneItemChanges{.notes = notes}; });
}

QFuture<ToneLibraryItem> ToneLibrary::setStyle(const QString& id, const QString& style)
{
    return update(id, [style = trimmedOrNone(style)](const ToneLibraryItem&) { return ToneItemChanges{.style = style}; });
}

QFuture<ToneLibraryItem> ToneLibrary::setTags(const QString& id, const QStringList& tags)
{
    return update(id, [tags = normalizeToneLabels(tags)](const ToneLibraryItem&) { return ToneItemChanges{.tags = tags}; });
}

QFuture<ToneLibraryItem> ToneLibrary::addToCollection(const QString& id, const QString& collection)
{
    return update(id, [collection](const ToneLibraryItem& item) {
        // The new collection is appended, and the whole list is normalised again.
        return ToneItemChanges{.collections = normalizeToneLabels(QStringList(item.collections) << collection)};
    });
}

QFuture<ToneLibraryItem> ToneLibrary::removeFromCollection(const QString& id, const QString& collection)
{
    // Comparison ignores case and the surrounding spaces of the requested name, so removing " Rock
    // " also drops "rock" and "ROCK".
    return update(id, [key = collection.trimmed().toLower()](const ToneLibraryItem& item) {
        QStringList kept;
        for (const QString& c : item.collections)
            if (c.toLower() != key) kept << c;
        return ToneItemChanges{.collections = kept};
    });
}

QFuture<ToneLibraryItem> ToneLibrary::rename(const QString& id, const QString& name)
{
    // Validated on the caller's thread before anything is queued, so a bad name throws here
    // instead of through the future. simplified() already turns tabs and newlines into spaces, so
    // the check below catches the other control characters.
    const QString prepared = name.simplified();
    if (prepared.isEmpty()) throw ToneLibraryException(QStringLiteral("O nome não pode ficar vazio."));
    if (prepared.size() > kToneMaxNameLength) throw ToneLibraryException(QStringLiteral("Nome longo demais (máximo 120 letras)."));
    if (std::any_of(prepared.begin(), prepared.end(), [](QChar c) { return c.unicode() < 0x20; }))
        throw ToneLibraryException(QStringLiteral("O nome tem caracteres inválidos."));
    return update(id, [prepared](const ToneLibraryItem&) { return ToneItemChanges{.displayName = prepared}; });
}

QString ToneLibrary::trashName(const QString& stamp, const QString& folder, const QString& file) const
{
    // Two removals in one second (the same file imported and removed again)
    // would otherwise overwrite the first one's files.
    QString name = stamp + QLatin1Char('_') + folder + QLatin1Char('_') + file;
    // For a stamp S, when "S_models_x.nam" exists, the loop tries "S-2_models_x.nam", then
    // "S-3_models_x.nam", until a free name is found.
    for (int n = 2; QFileInfo::exists(m_store->removed() + QLatin1Char('/') + name); ++n)
        name = stamp + QLatin1Char('-') + QString::number(n) + QLatin1Char('_') + folder + QLatin1Char('_') + file;
    return m_store->removed() + QLatin1Char('/') + name;
}

QFuture<void> ToneLibrary::remove(const QString& id)
{
    return serial<void>([this, id] {
        const auto at = m_positions.constFind(id);
        if (at == m_positions.constEnd()) throw ToneLibraryException(QStringLiteral("Item não encontrado."));
        const ToneLibraryItem item = m_items[*at];
        QString stamp = QString::fromStdString(formatToneTime(m_services.clock()));
        // Keeps only the digits of the formatted time and their first 14 characters as the stamp.
        stamp.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        stamp.truncate(14);

        QStringList files{m_store->storedFile(item.storedFileName), m_store->sidecarFile(id)};
        if (item.conversion) files << m_store->convertedFile(item.conversion->fileName);
        // The stored file, the sidecar and any engine copy are moved into the removed folder, not
        // deleted; files already gone are skipped.
        for (const QString& file : files) {
            const QFileInfo info(file);
            if (!info.exists()) continue;
            m_store->replace(file, trashName(stamp, info.dir().dirName(), info.fileName()));
        }

        // Erasing shifts every later index, so the whole position map is rebuilt.
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(*at));
        m_positions.clear();
        for (std::size_t i = 0; i < m_items.size(); ++i) m_positions.insert(m_items[i].id, i);
        publish();
        save();
    });
}

}  // namespace quillo::app
