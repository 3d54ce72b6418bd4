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
// The one-time retirement of earlier ready-made presets (a bool): kept in the
// vault as well, so that losing the preferences does not run it again.
inline constexpr const char* kQuilloSeedRetirementKey = "quillo_licensed_amps_seed_migration_v1";

// Shown when neither the vault nor its backup can be read.
inline constexpr const char* kQuilloVaultUnreadableMessage =
    "O cofre de presets e a sua cópia estão ilegíveis: foram guardados à parte e um cofre novo "
    "é gravado com os presets atuais.";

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

    // Sets member `key` to true and writes the file (a one-time mark).
    static QFuture<void> saveMark(const char* key);
    // True when the vault (or its backup) holds `key` as true; read now, not queued.
    static bool hasMark(const char* key);

    // Merges the vault's records whose id the preferences lack back into the
    // two lists (appended, in vault order), brings the marks to whichever side
    // lacks them, rewrites the vault with the merged lists, prints the count
    // line and completes with the count.
    static QFuture<int> restore(PreferencesStore& preferences);

    // The vault file, else its backup; nothing when neither is a regular file
    // within the stored-file limit holding a JSON object in UTF-8 text.
    // A write after that keeps the damaged file aside (<file>.damaged) and says
    // so on screen when the backup could not be read either.
    static std::optional<QuilloJson> read();

    // Waits until every operation requested so far has run (tests, shutdown).
    static void waitForIdle();

private:
    static QFuture<void> saveMember(const QString& key, QuilloJson value);
};

}  // namespace quillo::app
