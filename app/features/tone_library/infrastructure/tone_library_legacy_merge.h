#pragma once
// Brings the tone libraries of older installations (other application-support
// folders beside the current one) into the current library, once per old
// folder, with the one preference that moved with them. No old folder names
// are known to this build, so run() only resolves the folders and returns 0;
// mergeFolder() is complete for a build that lists some.
#include "features/tone_library/infrastructure/tone_library_store.h"

#include <QString>
#include <QStringList>

namespace quillo::app {

class PreferencesStore;

class ToneLibraryLegacyMerge {
public:
    // Names of old application-support folders, siblings of the current one. Empty.
    static QStringList legacyFolderNames();
    // The preferences carried over from an old folder.
    static QStringList carriedPreferenceKeys();
    // versoes_antigas.json in the library root: the old folders already merged.
    static constexpr const char* kMarkerFileName = "versoes_antigas.json";

    // Merges every old folder; the number of items merged. Never fails: a
    // failure is logged ("QUILLO VERSOES ANTIGAS: falhou: …") and gives 0.
    static int run();

    // Merges one old folder into the library at `root` (locking it) and marks
    // the folder as merged; a folder already marked is skipped. Items already
    // present, items whose stored file is gone and stored files that do not
    // hash to their id are left out. Throws ToneLibraryBusyException when the
    // library is open elsewhere, ToneLibraryFileError on a file failure (the
    // folder is then not marked and is tried again next time).
    static int mergeFolder(const QString& root, const QString& oldFolder, PreferencesStore& preferences,
                           const ToneLibraryStore::FaultHook& faultHook = {});
};

}  // namespace quillo::app
