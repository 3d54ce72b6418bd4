#pragma once
// The preset vault: a second copy of the user presets and song boards in
// <Documents>/QUILLO Tamiro/Presets/quillo_presets.json, brought back into the
// preferences at start-up when the preferences have lost them.
//
// Every operation runs on the vault's own serial worker, one at a time in the
// order requested; a failed one never blocks the next, and none fails to its
// caller (failures are printed as "QUILLO COFRE: " lines).
#include "features/presets/preset_json.h"

#include <QFuture>
#include <QString>

#include <mutex>
#include <optional>

namespace quillo::app {

class PreferencesStore;

inline constexpr const char* kQuilloUserPresetsKey = "quillo_user_presets_v1";
inline constexpr const char* kQuilloSongBoardsKey = "quillo_song_boards_v1";

// Held around every read-change-write of the two preset lists in the
// preferences (the stores on the UI thread, the restore on the vault's worker),
// so neither overwrites the other's change.
std::mutex& quilloPresetListsMutex();

class QuilloPresetVault {
public:
    // The vault file; .tmp and .bak sit beside it.
    static QString filePath();

    // Sets member `key` to `list` (an array of objects) and writes the file.
    static QFuture<void> saveSection(const QString& key, QuilloJson list);

    // Merges the vault's records whose id the preferences lack back into the
    // two lists (appended, in vault order), rewrites the vault with the merged
    // lists, prints the count line and completes with the count.
    static QFuture<int> restore(PreferencesStore& preferences);

    // The vault file, else its backup; nothing when neither holds a JSON object.
    // Throws when a file exists but cannot be read as UTF-8 text.
    static std::optional<QuilloJson> read();

    // Waits until every operation requested so far has run (tests, shutdown).
    static void waitForIdle();
};

}  // namespace quillo::app
