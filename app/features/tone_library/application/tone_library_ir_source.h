#pragma once
// The tone library's impulse responses and amplifier model files as the live
// rig sees them, named by library id: "lib:" and the 64 lower-case hex digits
// of the file's SHA-256. Reads the index as last saved, without the library's
// lock and without ever writing, so the live screen, presets and editors can
// use library sounds while the library page is closed (or open in another
// window).
//
// Two caches answer at once for code that cannot wait (applying a preset):
// names of every library sound listed so far (never forgotten during a run),
// and the models of the last model listing. The caches are guarded, so the
// listings may complete on a worker.
#include "features/tone_library/domain/tone_records.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillo::app {

class ToneLibraryIrSource {
public:
    // True for "lib:" followed by exactly 64 lower-case hexadecimal digits.
    static bool isLibraryId(const QString& id);

    // Impulse responses with an engine copy on disk that are not incompatible,
    // sorted by lower-cased name; their names go into the name cache.
    static QFuture<QList<LibraryIrEntry>> usableIrs();
    // Models that passed the engine test (compatible, or with limits) whose
    // stored file is there, sorted by lower-cased name; they replace the model
    // cache (emptied when the library has no index at all).
    static QFuture<QList<LibraryNamEntry>> usableNams();
    // From the model cache only; never reads the disk.
    static std::optional<LibraryNamEntry> cachedNam(const QString& id);
    // The engine copy convertidos/<hex>.wav when it exists; no index read.
    static QFuture<std::optional<QString>> pathFor(const QString& id);
    // The cached name, else the name after listing the impulse responses.
    static QFuture<std::optional<QString>> nameFor(const QString& id);
    static std::optional<QString> cachedName(const QString& id);
    // Lists impulse responses, then models; swallows every error and completes in any case.
    static QFuture<void> warmUp();

    // Puts exactly these entries in the model cache.
    static void replaceNamCache(const QList<LibraryNamEntry>& entries);

    // The library's root folder (empty: no library). Unset when the program
    // starts: until a screen sets it (to ToneLibraryLocation::defaultRoot),
    // every listing is empty.
    static void setRootResolver(std::function<QString()> resolver);
    static bool hasRootResolver();
};

}  // namespace quillo::app
