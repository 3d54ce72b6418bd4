#pragma once
// Backup and restore of the musician's own work: the user presets, the song
// boards and the shows with their set lists, in <Documents>/quillo_backup.json.
//
// Backup writes the file atomically (a .tmp flushed to disk, the previous file
// kept as .bak, then the rename) and only then stores the time under
// "quillo_last_backup_at_v1". Restore reads the file (the .bak when the file
// is missing or unreadable), checks all of it before anything is written,
// writes the current presets, boards and shows in the same format to
// quillo_backup.before-restore.json beside it, then merges: presets and boards
// of the same id are replaced and move to the end, shows already there (same
// name and creation time) are skipped, new shows keep their saved creation
// time, and set-list entries find their track by its file hash (an entry whose
// track the library lacks is skipped, never linked to another song). A
// restore ends with all of it the backup's or none of it: the presets and
// boards go in one write and the shows in one transaction, and when the
// shows fail the presets and boards are put back as they were stored (if
// even that fails, the next start finishes the restore); the message says
// which.
//
// UI thread only: the preset records live there. Each backup or restore runs
// to its end before the call returns (the song library's statements run on
// its own worker meanwhile), so two never overlap and a second one asked from
// the screen waits for the first. The futures come back finished; a failure
// carries a message for the screen.
#include "features/profile/domain/quillo_profile_format.h"

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillo::app {

class PreferencesStore;
struct QuilloBackupContents;
class QuilloSongPresetStore;
class QuilloUserPresetStore;
class SetlistRepository;
class ShowRepository;
class SongLibraryRepository;

struct QuilloBackupResult {
    QString filePath;
    QDateTime finishedAt;
};

// What a restore did (the card says only that it worked).
struct QuilloRestoreResult {
    int presets = 0;
    int songBoards = 0;
    int showsCreated = 0;
    int showsSkipped = 0;         // already there
    int entriesSkipped = 0;       // their track is not in the library
    bool fromBackupCopy = false;  // the .bak was read
};

// The stores and repositories a backup or restore works on.
struct QuilloBackupTargets {
    std::shared_ptr<QuilloUserPresetStore> userPresets;
    std::shared_ptr<SetlistRepository> setlists;
    std::shared_ptr<ShowRepository> shows;
    std::shared_ptr<QuilloSongPresetStore> songBoards;
    std::shared_ptr<SongLibraryRepository> tracks;
};

class QuilloBackupService {
public:
    static constexpr const char* kLastBackupKey = "quillo_last_backup_at_v1";
    static constexpr const char* kFileName = "quillo_backup.json";
    static constexpr const char* kBeforeRestoreFileName = "quillo_backup.before-restore.json";
    static constexpr const char* kNoBackupFound = "Nenhum arquivo de backup encontrado.";
    static constexpr const char* kBackupIsFolder = "no lugar do arquivo de backup há uma pasta; nada foi alterado.";
    static constexpr const char* kBackupNotAFile =
        "o backup não é um arquivo comum (é um dispositivo ou um link para um); nada foi alterado.";
    static constexpr const char* kBackupTooLarge = "o arquivo de backup passa de 32 MB; nada foi alterado.";
    static constexpr const char* kBackupUnreadable = "o arquivo de backup não pôde ser lido; nada foi alterado.";
    // Beside the preferences while a restore runs; finished at the next start when it is there.
    static constexpr const char* kPendingRestoreFileName = "quillo_restore_pending.json";
    // A restore whose shows could not follow its presets and boards: the reason
    // (from the song library), then what it left.
    static constexpr const char* kShowsNotWritten = "os shows não puderam ser gravados (%1)";
    static constexpr const char* kNothingChanged = "; nada foi alterado.";
    static constexpr const char* kFinishedAtNextStart =
        "; os presets e song boards já são os do backup, e a restauração será concluída no próximo início.";
    // Said at the start that finds a restore stopped half-way.
    static constexpr const char* kPendingRestoreFinished = "A restauração do backup interrompida foi concluída.";
    static constexpr const char* kPendingRestoreNotFinished =
        "A restauração do backup interrompida não foi concluída: %1. Ela será tentada de novo no próximo início.";
    static constexpr const char* kPendingRestoreDamaged =
        "A restauração do backup interrompida não pôde ser concluída: o arquivo dela está danificado e foi posto de lado.";

    struct Options {
        QString documentsFolder;  // empty: <Documents>, looked up at each use
        QuilloProfileClock now;
        // Runs once the new file's .tmp is whole, before the rename (fault tests throw here).
        std::function<void()> beforeRename;
        // Runs once a restore's presets and boards are written, before its shows (fault tests).
        std::function<void()> beforeShows;
    };

    explicit QuilloBackupService(PreferencesStore& preferences, Options options = {});
    QuilloBackupService(const QuilloBackupService&) = delete;
    QuilloBackupService& operator=(const QuilloBackupService&) = delete;

    QFuture<QuilloBackupResult> backupNow(QuilloBackupTargets targets);
    QFuture<QuilloRestoreResult> restore(QuilloBackupTargets targets);
    // At start-up: a restore stopped half-way (the program killed, or its
    // shows and then the taking back of its presets failed) is done again from
    // its kept copy of the file, and the player is told how that went. A
    // failure keeps the copy for the next start; only a copy damaged since it
    // was written is put aside. Nothing when none was pending.
    std::optional<QuilloRestoreResult> finishPendingRestore(const QuilloBackupTargets& targets);

    // Nothing when the key is missing, not a text, or not a date-time.
    std::optional<QDateTime> lastBackupAt() const;

    QString backupFilePath() const;
    QString beforeRestoreFilePath() const;
    QString pendingRestoreFilePath() const;

private:
    QuilloBackupResult runBackup(const QuilloBackupTargets& targets);
    QuilloRestoreResult runRestore(const QuilloBackupTargets& targets);
    QuilloRestoreResult applyRestore(const QuilloBackupTargets& targets, const QuilloBackupContents& file);
    static std::optional<QString> fileProblem(const QString& path);

    PreferencesStore& m_preferences;
    Options m_options;
};

}  // namespace quillo::app
