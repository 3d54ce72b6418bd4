/*
 * Answers library lookups for the live rig from one process-wide state: a mutex-guarded root
 * resolver plus a name cache and a model cache. The listings run on the QtConcurrent pool. Each
 * reads the saved index through ToneLibraryStore, keeps only the usable items, records every
 * listed name and, for models, replaces the model cache. The root is resolved on the calling
 * thread before a task starts, so the resolver never runs on a worker. cachedNam and cachedName
 * only read the caches, while pathFor and nameFor touch the disk on a worker.
 */
#include "features/tone_library/application/tone_library_ir_source.h"

#include "features/tone_library/infrastructure/tone_library_store.h"

#include <QFileInfo>
#include <QHash>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <mutex>

namespace quillo::app {

namespace {

// The single shared instance behind every function here; mutex guards all three fields, and root
// is whatever setRootResolver last stored.
struct SourceState {
    std::mutex mutex;
    QHash<QString, LibraryNamEntry> nams;
    QHash<QString, QString> names;
    std::function<QString()> root;
};

SourceState& state()
{
    // A function-local static is initialised once on first use, even with several threads calling,
    // and lives until the program ends.
    static SourceState s;
    return s;
}

std::optional<QString> resolvedRoot()
{
    // The resolver is copied under the lock and called outside it, so a slow resolver does not
    // hold the mutex, and a resolver that itself calls hasRootResolver does not deadlock.
    std::function<QString()> resolver;
    {
        std::lock_guard lock(state().mutex);
        resolver = state().root;
    }
    if (!resolver) return std::nullopt;
    QString root = resolver();
    // An empty root means no library; every listing then returns empty.
    if (root.isEmpty()) return std::nullopt;
    return root;
}

bool hasIndexFiles(const ToneLibraryStore& store)
{
    // Either the index or its backup counts as present; with neither, the listings stop before
    // loadIndex.
    return QFileInfo::exists(store.indexFile()) || QFileInfo::exists(store.backupFile());
}

template <typename Entry>
void sortByName(QList<Entry>& entries)
{
    // Names are lower-cased on each comparison; stable_sort keeps index order between names equal
    // after lower-casing, such as "Amp" and "amp".
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.name.toLower() < b.name.toLower(); });
}

template <typename Entry>
void rememberNames(const QList<Entry>& entries)
{
    // insert overwrites the name of an id already seen; nothing is ever removed, so names of items
    // later deleted stay answerable.
    std::lock_guard lock(state().mutex);
    for (const Entry& e : entries) state().names.insert(e.id, e.name);
}

QList<LibraryIrEntry> listIrs(const std::optional<QString>& root)
{
    if (!root) return {};
    const ToneLibraryStore store(*root);
    if (!hasIndexFiles(store)) return {};
    QList<LibraryIrEntry> entries;
    for (const ToneLibraryItem& item : store.loadIndex().items) {
        // Impulse responses need a conversion record and its converted file on disk. Only
        // incompatible ones are dropped, so not-verified and with-limits items are listed.
        if (item.kind != ToneFileKind::impulseResponse || !item.conversion) continue;
        if (item.analysis.compatibility() == ToneCompatibility::incompatible) continue;
        if (!QFileInfo::exists(store.convertedFile(item.conversion->fileName))) continue;
        entries.push_back({QStringLiteral("lib:") + item.id, item.displayName});
    }
    rememberNames(entries);
    sortByName(entries);
    return entries;
}

QList<LibraryNamEntry> listNams(const std::optional<QString>& root)
{
    if (!root) return {};
    const ToneLibraryStore store(*root);
    // With no index at all the model cache is emptied. When there is no root, the function returns
    // before this point and the cache is left as it was.
    if (!hasIndexFiles(store)) {
        ToneLibraryIrSource::replaceNamCache({});
        return {};
    }
    QList<LibraryNamEntry> entries;
    for (const ToneLibraryItem& item : store.loadIndex().items) {
        // Unlike impulse responses, models must have passed the engine verification level and be
        // compatible or compatible with limits; not-verified models are left out.
        if (item.kind != ToneFileKind::nam || item.analysis.verification != ToneVerificationLevel::engine) continue;
        const ToneCompatibility c = item.analysis.compatibility();
        if (c != ToneCompatibility::compatible && c != ToneCompatibility::compatibleWithLimits) continue;
        const QString stored = store.storedFile(item.storedFileName);
        if (!QFileInfo::exists(stored)) continue;
        // Counts as no cabinet when there is no model analysis or the flag is unknown.
        const bool includesCabinet = item.analysis.nam && item.analysis.nam->includesCabinet.value_or(false);
        entries.push_back({QStringLiteral("lib:") + item.id, item.displayName, stored, includesCabinet});
    }
    rememberNames(entries);
    sortByName(entries);
    // Runs after sorting, with exactly the listed entries, so models that left the index also
    // leave the cache.
    ToneLibraryIrSource::replaceNamCache(entries);
    return entries;
}

}  // namespace

bool ToneLibraryIrSource::isLibraryId(const QString& id)
{
    static const QLatin1String prefix("lib:");
    // The length check comes first: 4 prefix characters plus 64 digits makes 68. Upper-case "LIB:"
    // or upper-case hex digits fail.
    if (id.size() != prefix.size() + 64 || !id.startsWith(prefix)) return false;
    for (qsizetype i = prefix.size(); i < id.size(); ++i) {
        const char16_t c = id[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

QFuture<QList<LibraryIrEntry>> ToneLibraryIrSource::usableIrs()
{
    return QtConcurrent::run(&listIrs, resolvedRoot());
}

QFuture<QList<LibraryNamEntry>> ToneLibraryIrSource::usableNams()
{
    return QtConcurrent::run(&listNams, resolvedRoot());
}

std::optional<LibraryNamEntry> ToneLibraryIrSource::cachedNam(const QString& id)
{
    // Ids that are not library ids return before taking the lock.
    if (!isLibraryId(id)) return std::nullopt;
    std::lock_guard lock(state().mutex);
    const auto it = state().nams.constFind(id);
    if (it == state().nams.constEnd()) return std::nullopt;
    return *it;
}

QFuture<std::optional<QString>> ToneLibraryIrSource::pathFor(const QString& id)
{
    // An invalid id gets no root, so its future yields nullopt without touching the disk.
    const std::optional<QString> root = isLibraryId(id) ? resolvedRoot() : std::nullopt;
    return QtConcurrent::run([root, id]() -> std::optional<QString> {
        if (!root) return std::nullopt;
        // mid(4) drops the "lib:" prefix, so "lib:<hex>" maps to the converted file "<hex>.wav";
        // isFile rejects both missing paths and directories.
        const QString path = ToneLibraryStore(*root).convertedFile(id.mid(4) + QStringLiteral(".wav"));
        if (!QFileInfo(path).isFile()) return std::nullopt;
        return path;
    });
}

QFuture<std::optional<QString>> ToneLibraryIrSource::nameFor(const QString& id)
{
    // A hit returns a ready future with no worker. A miss relists only the impulse responses, so a
    // model name not yet listed by usableNams still yields nullopt.
    if (auto name = cachedName(id)) return QtFuture::makeReadyFuture(name);
    return QtConcurrent::run([root = resolvedRoot(), id] {
        listIrs(root);
        return cachedName(id);
    });
}

std::optional<QString> ToneLibraryIrSource::cachedName(const QString& id)
{
    std::lock_guard lock(state().mutex);
    const auto it = state().names.constFind(id);
    if (it == state().names.constEnd()) return std::nullopt;
    return *it;
}

QFuture<void> ToneLibraryIrSource::warmUp()
{
    return QtConcurrent::run([root = resolvedRoot()] {
        // Each listing has its own try, so a failure in the impulse responses still lets the
        // models be listed.
        try {
            listIrs(root);
        } catch (...) {
        }
        try {
            listNams(root);
        } catch (...) {
        }
    });
}

void ToneLibraryIrSource::replaceNamCache(const QList<LibraryNamEntry>& entries)
{
    std::lock_guard lock(state().mutex);
    // Clearing and refilling under one lock means readers never see a half-replaced cache.
    state().nams.clear();
    for (const auto& e : entries) state().nams.insert(e.id, e);
}

void ToneLibraryIrSource::setRootResolver(std::function<QString()> resolver)
{
    std::lock_guard lock(state().mutex);
    state().root = std::move(resolver);
}

bool ToneLibraryIrSource::hasRootResolver()
{
    std::lock_guard lock(state().mutex);
    return static_cast<bool>(state().root);
}

}  // namespace quillo::app
