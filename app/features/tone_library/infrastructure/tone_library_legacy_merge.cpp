/*
 * Merges tone libraries left in older sibling application-support folders into the current
 * library. run() resolves each listed old folder and hands it to mergeFolder(). mergeFolder()
 * locks the current library, reads the marker of folders already merged and copies missing
 * preferences. It then copies each absent item's stored file through staging, checks its hash
 * against the id, brings its sidecar and converted copy, saves the extended index and finally
 * rewrites the marker. The marker is written last, so a failure before it leaves the folder to be
 * tried again, and the retry skips by id the items already brought.
 */
#include "features/tone_library/infrastructure/tone_library_legacy_merge.h"

#include "features/tone_library/infrastructure/tone_library_file_error.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "shared/app_folders.h"
#include "shared/atomic_file.h"
#include "shared/preferences_store.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace quillo::app {
namespace {


// Reads the whole file and parses it with exceptions off, so bad JSON shows as a discarded value.
// An unopenable file, bad JSON or a top-level value other than an object all give nothing.
std::optional<ToneJson> readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ToneJson parsed = ToneJson::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// The folder names listed under "trazidas". A missing or damaged marker gives an empty list, so
// every old folder counts as not yet merged. Entries that are not strings are dropped.
QStringList readMarker(const QString& file)
{
    QStringList names;
    const auto marker = readObject(file);
    if (!marker) return names;
    const auto list = marker->find("trazidas");
    if (list == marker->end() || !list->is_array()) return names;
    for (const auto& name : *list)
        if (name.is_string()) names << fromUtf8(name.get_ref<const std::string&>());
    return names;
}

// Copies each carried key from the old folder's preferences file, but only where the current store
// has no value yet. Strings, booleans, integers (read as 64-bit) and floats keep their type; any
// other JSON type is ignored.
void mergeSettings(const QString& oldFolder, PreferencesStore& preferences)
{
    const auto old = readObject(QDir(oldFolder).filePath(QString::fromLatin1(PreferencesStore::kFileName)));
    if (!old) return;
    for (const QString& key : ToneLibraryLegacyMerge::carriedPreferenceKeys()) {
        if (preferences.contains(key)) continue;  // the current value wins
        const auto it = old->find(key.toStdString());
        if (it == old->end()) continue;
        if (it->is_string()) preferences.setString(key, fromUtf8(it->get_ref<const std::string&>()));
        else if (it->is_boolean()) preferences.setBool(key, it->get<bool>());
        else if (it->is_number_integer()) preferences.setInt(key, it->get<std::int64_t>());
        else if (it->is_number_float()) preferences.setDouble(key, it->get<double>());
    }
}

// Through staging, so a cut copy never sits under a final name; the hash of what was copied.
QString copyIn(const QString& source, const QString& destination, const ToneLibraryStore& store)
{
    // The part file takes the destination's file name plus ".part" inside preparo/. The hash is
    // taken while copying, so it describes exactly the bytes that are then renamed into place.
    const QString part = store.staging() + QLatin1Char('/') + QFileInfo(destination).fileName() + QStringLiteral(".part");
    const QString digest = ToneLibraryStore::copyAndHash(source, part);
    store.replace(part, destination);
    return digest;
}

}  // namespace

QStringList ToneLibraryLegacyMerge::legacyFolderNames()
{
    return {};
}

QStringList ToneLibraryLegacyMerge::carriedPreferenceKeys()
{
    return {QStringLiteral("quillo_expression_rig_v1")};
}

int ToneLibraryLegacyMerge::run()
{
    // A throw from any folder abandons the whole run and gives 0, even when earlier folders were
    // already merged.
    try {
        const QString support = AppFolders::applicationSupport();
        const QString root = ToneLibraryLocation::defaultRoot();
        const QDir parent = QFileInfo(support).dir();
        int total = 0;
        // Each name is a sibling of the current support folder. The current folder itself and
        // anything that is not a directory are passed over.
        for (const QString& name : legacyFolderNames()) {
            const QString old = parent.filePath(name);
            if (QDir::cleanPath(old) == QDir::cleanPath(support) || !QFileInfo(old).isDir()) continue;
            total += mergeFolder(root, old, PreferencesStore::shared());
        }
        return total;
    } catch (const std::exception& e) {
        qWarning().noquote() << "QUILLO VERSOES ANTIGAS: falhou:" << e.what();
    } catch (...) {
        qWarning().noquote() << "QUILLO VERSOES ANTIGAS: falhou: erro desconhecido";
    }
    return 0;
}

int ToneLibraryLegacyMerge::mergeFolder(const QString& root, const QString& oldFolder, PreferencesStore& preferences,
                                       const ToneLibraryStore::FaultHook& faultHook)
{
    ToneLibraryStore store(root);  // unlocks when it goes, on every path
    store.setFaultHook(faultHook);
    // The lock is taken before the marker or index is read, so no other writer can change them
    // during the merge.
    store.openAndLock();

    const QString markerFile = QDir(root).filePath(QString::fromLatin1(kMarkerFileName));
    QStringList merged = readMarker(markerFile);
    const QString oldName = QFileInfo(oldFolder).fileName();
    if (merged.contains(oldName)) return 0;

    // Preferences go first. Only absent keys are written, so repeating this after a failed run
    // changes nothing already set.
    mergeSettings(oldFolder, preferences);

    // The old library is only read through loadIndex() and file paths; it is never locked.
    const ToneLibraryStore old(QDir(oldFolder).filePath(QStringLiteral("quillo_library")));
    const ToneIndexLoad oldIndex = old.loadIndex();
    std::vector<ToneLibraryItem> items = store.loadIndex().items;
    QSet<QString> ids;
    for (const ToneLibraryItem& item : items) ids.insert(item.id);

    int count = 0;
    for (const ToneLibraryItem& item : oldIndex.items) {
        // ids holds both the items present before and those merged earlier in this loop, so a
        // repeated id in the old index is taken once.
        if (ids.contains(item.id)) continue;
        const QString oldStored = old.storedFile(item.storedFileName);
        if (!QFileInfo(oldStored).isFile()) continue;
        const QString stored = store.storedFile(item.storedFileName);
        // A stored file already at the destination is never overwritten. It is kept only if it
        // hashes to the id; otherwise the item is left out.
        if (!QFileInfo::exists(stored)) {
            // Items are named by their content: a file that does not hash to its id is not that item.
            if (copyIn(oldStored, stored, store) != item.id) {
                QFile::remove(stored);
                continue;
            }
        } else if (ToneLibraryStore::hashFile(stored) != item.id) {
            continue;
        }
        // Sidecar and converted copies are brought only when the destination lacks them, and they
        // are not hash-checked.
        if (QFileInfo::exists(old.sidecarFile(item.id)) && !QFileInfo::exists(store.sidecarFile(item.id)))
            copyIn(old.sidecarFile(item.id), store.sidecarFile(item.id), store);
        if (item.conversion) {
            const QString oldCopy = old.convertedFile(item.conversion->fileName);
            const QString copy = store.convertedFile(item.conversion->fileName);
            if (QFileInfo::exists(oldCopy) && !QFileInfo::exists(copy)) copyIn(oldCopy, copy, store);
        }
        // The stored file was just verified, so the merged entry gets the ok file status.
        items.push_back(item.copyWith({.fileStatus = ToneItemFileStatus::ok}));
        ids.insert(item.id);
        ++count;
    }
    // With nothing merged the index is left untouched, but the folder is still marked below.
    if (count > 0) store.saveIndex(items);
    // Tests can stop here, after the index is saved and before the marker. The next run then finds
    // the merged ids and adds nothing twice.
    if (faultHook) faultHook("legacy:beforeMarker");

    // Earlier names are kept: {"trazidas":["a"]} merging folder b becomes {"trazidas":["a","b"]}.
    merged << oldName;
    ToneJson marker = ToneJson::object();
    marker["trazidas"] = ToneJson::array();
    for (const QString& name : merged) marker["trazidas"].push_back(name.toStdString());
    const std::string text = marker.dump();
    QString error;
    // A failed marker write throws, so the folder stays unmarked and is merged again next time.
    if (!writeFileAtomically(markerFile, QByteArray(text.data(), static_cast<qsizetype>(text.size())), false, &error))
        throw ToneLibraryFileError(error.toStdString());
    qInfo().noquote() << QStringLiteral("QUILLO VERSOES ANTIGAS: %1 item(ns) da Biblioteca trazido(s) de %2").arg(count).arg(oldFolder);
    return count;
}

}  // namespace quillo::app
