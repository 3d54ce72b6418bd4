#include "features/tone_library/application/tone_library.h"

#include "features/tone_library/infrastructure/tone_library_file_error.h"

#include <QFileInfo>

namespace quillo::app {
namespace {

// A rebuilt item is named after its original file without the extension; a
// leading dot does not start one.
QString nameFromOriginal(const QString& originalFileName, const QString& id)
{
    QString base = originalFileName.mid(originalFileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) base.truncate(dot);
    base = base.trimmed();
    return base.isEmpty() ? id.left(12) : base;
}

// The engine copy on disk is exactly what its record says: a 44-byte header
// and one 32-bit float per frame.
bool engineCopyIsValid(const ToneLibraryStore& store, const ToneIrConversion& c)
{
    if (c.converterVersion != QLatin1String(kIrConverterVersion)) return false;
    if (c.frames < 0 || c.frames > (std::int64_t{1} << 40)) return false;
    const QFileInfo copy(store.convertedFile(c.fileName));
    return copy.exists() && copy.size() == 44 + 4 * c.frames;
}

}  // namespace

ToneLibrary::ToneLibrary(std::unique_ptr<ToneLibraryStore> store, ToneLibraryServices services)
    : m_store(std::move(store)), m_services(std::move(services))
{
    if (!m_services.clock) m_services.clock = &toneSystemNow;
}

ToneLibrary::~ToneLibrary() = default;  // the executor drains first, then the store unlocks

std::unique_ptr<ToneLibrary> ToneLibrary::open(const QString& root, ToneLibraryServices services)
{
    // From the lock on, whoever owns the store releases the lock when this
    // fails: the store here, or the library once it holds the store.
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
    for (const ToneLibraryItem& item : load.items) library->putItem(item);  // a later duplicate takes the earlier place

    // Items whose import stopped after the file was stored but before the index was saved.
    for (const QString& id : s.sidecarIds()) {
        if (library->m_positions.contains(id)) continue;
        const auto sidecar = s.readSidecar(id);
        if (!sidecar) continue;
        const auto storedName = sidecar->find("storedFileName");
        if (storedName == sidecar->end() || !storedName->is_string()) continue;
        const QString storedFileName = fromUtf8(storedName->get_ref<const std::string&>());
        const QString storedPath = s.storedFile(storedFileName);
        if (!QFileInfo(storedPath).isFile()) continue;
        try {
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
    const int converted = library->ensureConversions();
    // From the backup: saved at once, so the good copy is library.json again.
    if (report.rebuilt > 0 || converted > 0 || report.source == ToneIndexSource::backup) library->save();
    library->publish();
    return library;
}

std::shared_ptr<const std::vector<ToneLibraryItem>> ToneLibrary::items() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshot ? m_snapshot : std::make_shared<const std::vector<ToneLibraryItem>>();
}

std::optional<ToneLibraryItem> ToneLibrary::itemById(const QString& id) const
{
    for (const ToneLibraryItem& item : *items())
        if (item.id == id) return item;
    return std::nullopt;
}

void ToneLibrary::putItem(const ToneLibraryItem& item)
{
    if (const auto it = m_positions.constFind(item.id); it != m_positions.constEnd()) {
        m_items[*it] = item;
    } else {
        m_positions.insert(item.id, m_items.size());
        m_items.push_back(item);
    }
}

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
    return serial<void>([this] { m_store->close(); });
}

QFuture<ToneIntegrityCounts> ToneLibrary::verifyIntegrity()
{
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
        if (item.fileStatus == ToneItemFileStatus::missing)
            throw ToneLibraryException(QStringLiteral("A cópia guardada não foi encontrada. Importe o arquivo de novo."));
        const ToneAnalysis analysis = m_services.analyze(m_store->storedFile(item.storedFileName));
        std::optional<ToneIrConversion> conversion = item.conversion;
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
        if (count > 0) save();
        return count;
    });
}

}  // namespace quillo::app
