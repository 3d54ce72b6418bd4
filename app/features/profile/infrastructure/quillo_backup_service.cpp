#include "features/profile/infrastructure/quillo_backup_service.h"

#include "features/presets/preset_stores.h"
#include "features/profile/domain/quillo_backup_file.h"
#include "features/song_library/application/setlist_repository.h"
#include "features/song_library/application/show_repository.h"
#include "features/song_library/application/song_library_repository.h"
#include "shared/app_folders.h"
#include "shared/atomic_file.h"
#include "shared/future_result.h"
#include "shared/preferences_store.h"
#include "shared/short_messages.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <QSet>

#include <algorithm>
#include <stdexcept>

#include <sys/stat.h>

namespace quillo::app {

namespace {

// The current presets, boards and shows with their set lists, as a backup holds them.
QuilloBackupContents currentContents(const QuilloBackupTargets& targets)
{
    QuilloBackupContents contents;
    contents.userPresets = targets.userPresets->loadAll();
    contents.songBoards = targets.songBoards->loadAll();
    QHash<std::int64_t, LibraryTrack> tracks;
    for (const LibraryTrack& track : takeResult(targets.tracks->allTracks())) tracks.insert(track.id, track);
    QList<QuilloBackupShow> shows;
    for (const Show& show : takeResult(targets.shows->allShows())) {
        QuilloBackupShow entry{show.name, show.createdAt, show.scheduledAt, {}};
        for (const SetlistItem& item : takeResult(targets.setlists->itemsForShow(show.id))) {
            QuilloBackupItem saved{item.trackId, item.position, item.presetId, std::nullopt, std::nullopt};
            if (const auto track = tracks.find(item.trackId); track != tracks.end()) {
                saved.fileHash = track->fileHash;
                saved.title = track->title;
            }
            entry.items.push_back(saved);
        }
        shows.push_back(entry);
    }
    contents.shows = shows;
    return contents;
}

bool isJsonObjectText(const QByteArray& bytes)
{
    try {
        return parseQuilloJsonText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))).is_object();
    } catch (const std::exception&) {
        return false;
    }
}

void writeOrThrow(const QString& path, const QByteArray& bytes, CurrentFile current,
                  const std::function<void()>& beforeRename = {})
{
    QString error;
    if (!writeFileAtomically(path, bytes, current, beforeRename, &error))
        throw std::runtime_error(QStringLiteral("não foi possível gravar %1 (%2)").arg(path, error).toStdString());
}

// The same show: its name and its creation time to the second (the library keeps whole seconds).
bool sameShow(const Show& show, const QuilloBackupShow& saved)
{
    return show.name == saved.name && show.createdAt.toSecsSinceEpoch() == saved.createdAt.toSecsSinceEpoch();
}

// The shows step of a restore failed: the presets and boards are the backup's by then.
class ShowsNotRestored : public std::runtime_error {
public:
    explicit ShowsNotRestored(const std::exception& cause)
        : std::runtime_error(QString::fromUtf8(QuilloBackupService::kShowsNotWritten)
                                 .arg(QString::fromUtf8(cause.what()))
                                 .toStdString())
    {
    }
};

// Said after a reason: what the restore left.
std::runtime_error withOutcome(const std::exception& failure, const char* outcome)
{
    return std::runtime_error(std::string(failure.what()) + outcome);
}

// A finished future holding what `run` gives or throws.
template <typename T, typename F>
QFuture<T> finishedNow(F run)
{
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    try {
        promise.addResult(run());
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
    return future;
}

}  // namespace

QuilloBackupService::QuilloBackupService(PreferencesStore& preferences, Options options)
    : m_preferences(preferences), m_options(std::move(options))
{
    m_options.now = quilloProfileClockOrSystem(std::move(m_options.now));
}

QString QuilloBackupService::backupFilePath() const
{
    const QString folder = m_options.documentsFolder.isEmpty() ? AppFolders::documents() : m_options.documentsFolder;
    return folder + QLatin1Char('/') + QString::fromLatin1(kFileName);
}

QString QuilloBackupService::beforeRestoreFilePath() const
{
    return QFileInfo(backupFilePath()).path() + QLatin1Char('/') + QString::fromLatin1(kBeforeRestoreFileName);
}

std::optional<QDateTime> QuilloBackupService::lastBackupAt() const
{
    const auto text = m_preferences.getString(QString::fromLatin1(kLastBackupKey));
    if (!text) return std::nullopt;
    return parseQuilloIsoText(*text);
}

QFuture<QuilloBackupResult> QuilloBackupService::backupNow(QuilloBackupTargets targets)
{
    return finishedNow<QuilloBackupResult>([&] { return runBackup(targets); });
}

QFuture<QuilloRestoreResult> QuilloBackupService::restore(QuilloBackupTargets targets)
{
    return finishedNow<QuilloRestoreResult>([&] { return runRestore(targets); });
}

QuilloBackupResult QuilloBackupService::runBackup(const QuilloBackupTargets& targets)
{
    const QuilloBackupContents contents = currentContents(targets);
    const QByteArray bytes = encodeQuilloBackup(contents, m_options.now());
    const QString path = backupFilePath();
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw std::runtime_error("a pasta de documentos não pôde ser criada: " + QFileInfo(path).path().toStdString());
    writeOrThrow(path, bytes, CurrentFile::backUp, m_options.beforeRename);
    const QDateTime finishedAt = m_options.now();
    if (!m_preferences.setString(QString::fromLatin1(kLastBackupKey), quilloIsoText(finishedAt)))
        throw std::runtime_error("o arquivo foi gravado, mas a hora do backup não pôde ser guardada");
    return {path, finishedAt};
}

// Why the backup at `path` cannot be read, in the player's words; nothing when it can.
std::optional<QString> QuilloBackupService::fileProblem(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return QString::fromLatin1(kNoBackupFound);
    if (S_ISDIR(info.st_mode)) return QString::fromUtf8(kBackupIsFolder);
    if (!S_ISREG(info.st_mode)) return QString::fromUtf8(kBackupNotAFile);
    if (info.st_size > kStoredFileLimit) return QString::fromUtf8(kBackupTooLarge);
    return std::nullopt;
}

QuilloRestoreResult QuilloBackupService::runRestore(const QuilloBackupTargets& targets)
{
    const QString path = backupFilePath();
    const QString copy = path + QStringLiteral(".bak");
    if (!somethingAt(path) && !somethingAt(copy)) throw std::runtime_error(kNoBackupFound);
    // The .bak stands in for a file that is missing, cut short or not JSON;
    // a file that is JSON but has a wrong element is refused as it is.
    const auto read = readWithBackup(path, isJsonObjectText);
    QByteArray bytes;
    bool fromBackupCopy = false;
    if (read) {
        bytes = read->bytes;
        fromBackupCopy = read->fromBackup;
    } else {
        // The file's own reason is what the player sees (the .bak's when the file is gone).
        const QString unreadable = somethingAt(path) ? path : copy;
        if (const auto problem = fileProblem(unreadable)) throw std::runtime_error(problem->toStdString());
        QString error;
        const auto raw = readStoredFile(unreadable, kStoredFileLimit, &error);
        if (!raw) {
            qWarning().noquote() << "QUILLO BACKUP:" << error;
            throw std::runtime_error(kBackupUnreadable);
        }
        bytes = *raw;
    }
    QuilloBackupContents file;
    try {
        file = decodeQuilloBackup(bytes);  // the whole file, before any write
    } catch (const QuilloBackupDamagedError& e) {
        qWarning().noquote() << "QUILLO BACKUP:" << QString::fromStdString(e.detail());
        throw;
    } catch (const QuilloBackupFormatError& e) {
        // An element's reason names it; a parser's own words are for the log only.
        if (std::string_view(e.what()).find("json.exception") == std::string_view::npos) throw;
        qWarning().noquote() << "QUILLO BACKUP:" << e.what();
        throw QuilloBackupDamagedError(e.what());
    }

    if (!quilloPresetsAndBoardsFit(targets.userPresets->preferences(), file.userPresets, file.songBoards))
        throw QuilloPresetListsTooLarge();  // before anything is written

    // Nothing the restore overwrites is lost: the current state goes beside the backup first.
    writeOrThrow(beforeRestoreFilePath(), encodeQuilloBackup(currentContents(targets), m_options.now()),
                 CurrentFile::replace);
    // Taken back as stored when the shows cannot follow the presets and boards.
    const QuilloStoredPresetLists before = quilloStoredPresetLists(targets.userPresets->preferences());
    // The restore is finished at the next start when it stops half-way: its file is kept until it is done.
    writeOrThrow(pendingRestoreFilePath(), bytes, CurrentFile::replace);
    const auto dropPending = [this] {
        QFile::remove(pendingRestoreFilePath());
        syncFolderOf(pendingRestoreFilePath());
    };
    QuilloRestoreResult result;
    try {
        result = applyRestore(targets, file);
    } catch (const QuilloPresetListsTooLarge&) {
        dropPending();  // refused before anything changed
        throw;
    } catch (const ShowsNotRestored& e) {
        // The presets and boards are the backup's already: all of it goes back as it was.
        try {
            quilloPutBackPresetLists(targets.userPresets->preferences(), before);
        } catch (const std::exception& again) {
            // The kept file finishes the restore at the next start: all of it the backup's then.
            qWarning().noquote() << "QUILLO BACKUP: presets e song boards não voltaram ao que eram:" << again.what();
            throw withOutcome(e, kFinishedAtNextStart);
        }
        dropPending();
        throw withOutcome(e, kNothingChanged);
    } catch (const std::exception& e) {
        // A read before any write, or the one write of the presets and boards
        // failing whole: the disk holds what it held. Memory may hold the
        // lists the write could not store: they go back too.
        if (quilloStoredPresetLists(targets.userPresets->preferences()) != before) {
            try {
                quilloPutBackPresetLists(targets.userPresets->preferences(), before);
            } catch (const std::exception&) {  // memory holds them back all the same
            }
        }
        dropPending();
        throw withOutcome(e, kNothingChanged);
    }
    dropPending();
    result.fromBackupCopy = fromBackupCopy;
    return result;
}

std::optional<QuilloRestoreResult> QuilloBackupService::finishPendingRestore(const QuilloBackupTargets& targets)
{
    const QString pending = pendingRestoreFilePath();
    if (!somethingAt(pending)) return std::nullopt;
    // Kept for the next start: a failure now (the library busy, the disk full) may pass.
    const auto notFinished = [](const QString& reason) {
        qWarning().noquote() << "QUILLO BACKUP: restauração interrompida não concluída:" << reason;
        postShortMessage(QString::fromUtf8(kPendingRestoreNotFinished).arg(reason));
        return std::nullopt;
    };
    QString error;
    const auto bytes = readStoredFile(pending, kStoredFileLimit, &error);
    if (!bytes) return notFinished(QStringLiteral("o arquivo dela não pôde ser lido (%1)").arg(error));
    QuilloBackupContents file;
    try {
        file = decodeQuilloBackup(*bytes);
    } catch (const std::exception& e) {
        // Written whole before the restore began, so it only fails to decode when damaged since.
        qWarning().noquote() << "QUILLO BACKUP: restauração interrompida não concluída:" << e.what();
        keepDamagedAside(pending);
        postShortMessage(QString::fromUtf8(kPendingRestoreDamaged));
        return std::nullopt;
    }
    QuilloRestoreResult result;
    try {
        result = applyRestore(targets, file);
    } catch (const std::exception& e) {
        return notFinished(QString::fromUtf8(e.what()));
    }
    QFile::remove(pending);
    syncFolderOf(pending);
    qInfo().noquote() << "QUILLO BACKUP: restauração interrompida concluída agora";
    postShortMessage(QString::fromUtf8(kPendingRestoreFinished));
    return result;
}

QString QuilloBackupService::pendingRestoreFilePath() const
{
    return QFileInfo(m_preferences.filePath()).path() + QLatin1Char('/') + QString::fromLatin1(kPendingRestoreFileName);
}

// The library read first (nothing is written when that fails), then the
// presets and boards in one write of the preferences, then the shows the
// library lacks in one transaction (ShowsNotRestored when that fails), then
// the vault's copy of the presets and boards. Run
// again on what it already did, it changes nothing more (presets and boards
// replace their own ids, a show already there is skipped).
QuilloRestoreResult QuilloBackupService::applyRestore(const QuilloBackupTargets& targets,
                                                      const QuilloBackupContents& file)
{
    QuilloRestoreResult result;
    QList<ShowRepository::RestoredShow> shows;
    if (file.shows && !file.shows->isEmpty()) {
        // Where each entry's track is now: by its file hash when the file has one,
        // else by the saved id; an entry whose track is not in the library is left out.
        QHash<QString, std::int64_t> idByHash;
        QSet<std::int64_t> ids;
        for (const LibraryTrack& track : takeResult(targets.tracks->allTracks())) {
            idByHash.insert(track.fileHash, track.id);
            ids.insert(track.id);
        }
        QList<Show> known = takeResult(targets.shows->allShows());
        for (const QuilloBackupShow& saved : *file.shows) {
            const bool present = std::any_of(known.begin(), known.end(), [&](const Show& s) { return sameShow(s, saved); });
            if (present) {
                ++result.showsSkipped;
                continue;
            }
            ShowRepository::RestoredShow show{saved.name, saved.createdAt, saved.scheduledAt, {}};
            for (const QuilloBackupItem& item : saved.items) {
                std::optional<std::int64_t> trackId;
                if (item.fileHash) {
                    if (const auto found = idByHash.find(*item.fileHash); found != idByHash.end()) trackId = *found;
                } else if (ids.contains(item.trackId)) {
                    trackId = item.trackId;
                }
                if (!trackId) {
                    ++result.entriesSkipped;
                    continue;
                }
                show.entries.push_back({*trackId, item.presetId});
            }
            shows.push_back(show);
            // Two equal entries in one file make one show.
            Show made;
            made.name = saved.name;
            made.createdAt = saved.createdAt;
            known.push_back(made);
        }
    }

    // The vault's copy follows once the shows are in too: a restore taken back never reaches it.
    PreferencesStore& preferences = targets.userPresets->preferences();
    quilloPutPresetsAndBoardsLast(preferences, file.userPresets, file.songBoards, false);
    result.presets = static_cast<int>(file.userPresets.size());
    result.songBoards = static_cast<int>(file.songBoards.size());
    if (!shows.isEmpty()) {
        try {
            if (m_options.beforeShows) m_options.beforeShows();
            result.showsCreated = static_cast<int>(takeResult(targets.shows->restoreShows(shows)).size());
        } catch (const std::exception& e) {
            throw ShowsNotRestored(e);
        }
    }
    quilloMirrorPresetListsToVault(preferences);
    return result;
}

}  // namespace quillo::app
