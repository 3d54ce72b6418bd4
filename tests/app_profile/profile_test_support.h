#pragma once
// A profile on its own home folder: preferences, the song library file, the
// stores and repositories the backup works on, the backup service on
// <home>/Documents with a settable clock, and track import into the library.
#include "live_test_support.h"

#include "features/presets/preset_stores.h"
#include "features/presets/preset_vault.h"
#include "features/profile/infrastructure/quillo_backup_service.h"
#include "features/song_import/import_track_use_case.h"
#include "features/song_library/application/setlist_repository.h"
#include "features/song_library/application/show_repository.h"
#include "features/song_library/application/song_library_repository.h"
#include "shared/preferences_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace quillo::test {

inline bool waitFor(const std::function<bool()>& condition, int seconds = 30)
{
    QDeadlineTimer deadline(seconds * 1000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The future's value (its exception passes on), with the events posted meanwhile delivered.
template <typename T>
T await(QFuture<T> future)
{
    EXPECT_TRUE(waitFor([&] { return future.isFinished(); })) << "no answer in time";
    QCoreApplication::processEvents();
    if constexpr (std::is_void_v<T>) future.waitForFinished();
    else return future.result();
}

// The message a failed future carries.
template <typename T>
std::string failureOf(QFuture<T> future)
{
    waitFor([&] { return future.isFinished(); });
    try {
        future.waitForFinished();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

// Runs Python on `script` with `args`; its standard output, trimmed.
inline QString python(const QString& script, const QStringList& args = {})
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

class ProfileRig {
public:
    // `homePath`: an existing home to work in (a child process on its parent's files).
    explicit ProfileRig(app::QuilloBackupService::Options backupOptions = {}, QString homePath = {},
                        qint64 preferencesLimit = app::kPresetStoreFileLimit)
        : home(std::move(homePath)), m_backupOptions(std::move(backupOptions)), m_preferencesLimit(preferencesLimit)
    {
        m_backupOptions.documentsFolder = documents();
        if (!m_backupOptions.now) m_backupOptions.now = [this] { return now; };
        open();
    }
    ~ProfileRig() { close(); }

    QString documents() const { return home.path() + QStringLiteral("/Documents"); }
    QString backupFile() const { return service->backupFilePath(); }

    app::QuilloBackupTargets targets() const
    {
        return {userPresets, setlists, shows, songBoards, tracks};
    }

    // Preferences, the preset vault and the song library file gone, as on a new installation.
    void wipe()
    {
        close();
        app::QuilloPresetVault::waitForIdle();
        QFile::remove(home.path() + QStringLiteral("/preferences.json"));
        QFile::remove(home.path() + QStringLiteral("/preferences.json.bak"));
        QDir(QFileInfo(app::QuilloPresetVault::filePath()).path()).removeRecursively();
        QFile::remove(libraryFile());
        QDir(home.path() + QStringLiteral("/library")).removeRecursively();
        open();
    }

    // The program closed and started again on the same files.
    void restart()
    {
        close();
        open();
    }

    // The sources are tagged bytes, not audio: a 3-minute measurement stands in for the decoder's.
    app::LibraryTrack import(const QString& sourcePath)
    {
        app::ImportTrackUseCase use(std::make_shared<app::SongLibraryTrackPort>(tracks),
                                    home.path() + QStringLiteral("/library"), {},
                                    [](const QString&) { return QtFuture::makeReadyFuture<std::int64_t>(180000000); });
        return await(use.call(sourcePath));
    }

    // A small file whose bytes (and so its hash) are its own.
    QString audioSource(const QString& name) const
    {
        const QString path = home.path() + QStringLiteral("/sources/") + name;
        writeAll(path, QByteArray("RIFF-") + name.toUtf8() + QByteArray(64, 'x'));
        return path;
    }

    QString libraryFile() const { return home.path() + QStringLiteral("/quillo_music.sqlite"); }

    ScopedHome home;
    QDateTime now = QDateTime(QDate(2026, 12, 13), QTime(21, 4, 5, 123));
    std::unique_ptr<app::PreferencesStore> preferences;
    std::shared_ptr<app::SongLibraryDatabase> database;
    std::shared_ptr<app::SongLibraryRepository> tracks;
    std::shared_ptr<app::ShowRepository> shows;
    std::shared_ptr<app::SetlistRepository> setlists;
    std::shared_ptr<app::QuilloUserPresetStore> userPresets;
    std::shared_ptr<app::QuilloSongPresetStore> songBoards;
    std::shared_ptr<app::QuilloBackupService> service;

private:
    app::QuilloBackupService::Options m_backupOptions;
    qint64 m_preferencesLimit;

    void open()
    {
        preferences = std::make_unique<app::PreferencesStore>(home.path() + QStringLiteral("/preferences.json"),
                                                              m_preferencesLimit);
        database = std::make_shared<app::SongLibraryDatabase>(app::SongLibraryDatabase::Options{libraryFile(), {}});
        tracks = std::make_shared<app::SongLibraryRepository>(database);
        shows = std::make_shared<app::ShowRepository>(database, [this] { return now; });
        setlists = std::make_shared<app::SetlistRepository>(database);
        userPresets = std::make_shared<app::QuilloUserPresetStore>(*preferences);
        songBoards = std::make_shared<app::QuilloSongPresetStore>(*preferences);
        service = std::make_shared<app::QuilloBackupService>(*preferences, m_backupOptions);
    }
    void close()
    {
        service.reset();  // its worker finishes what it was given first
        userPresets.reset();
        songBoards.reset();
        setlists.reset();
        shows.reset();
        tracks.reset();
        if (database) database->close();
        database.reset();
        app::QuilloPresetVault::waitForIdle();
        preferences.reset();
    }
};

}  // namespace quillo::test
