// Backup and restore of 1000 user presets, 200 song boards and 50 shows of 12
// songs each: the backup (read, encode, atomic write with fsync, the time
// stored), the restore onto the installation that made it (everything checked
// and rewritten, no show added) and onto an empty song library (50 shows made).
// Everything lives in a temporary home folder.
#include "features/presets/factory_presets.h"
#include "features/presets/preset_stores.h"
#include "features/presets/preset_vault.h"
#include "features/profile/infrastructure/quillo_backup_service.h"
#include "features/song_library/application/setlist_repository.h"
#include "features/song_library/application/show_repository.h"
#include "features/song_library/application/song_library_repository.h"
#include "shared/future_result.h"
#include "shared/preferences_store.h"

#include "offscreen_app.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace quillo::app;

// Sizes of the data that fill() writes. Each show entry's first value, 1 + (s * 12 + k) % 300,
// stays within 1..300, matching the 300 tracks that addTracks() inserts.
constexpr int kPresets = 1000;
constexpr int kBoards = 200;
constexpr int kShows = 50;
constexpr int kSongsPerShow = 12;

QTemporaryDir& home() { return quillo::bench::coreApplicationHome(); }

// Called only for its side effect; the returned home is discarded.
void ensureApplication() { quillo::bench::coreApplicationHome(); }

// One complete installation in its own temporary folder inside the shared home: preferences, a
// song-library database, the backup targets built on both, and a backup service whose documents
// folder is that same folder.
struct Installation {
    // Declared first, so the folder exists before the stores in it are made and is removed only
    // after they are destroyed.
    QTemporaryDir dir{home().path() + QStringLiteral("/installation-XXXXXX")};
    std::unique_ptr<PreferencesStore> preferences;
    std::shared_ptr<SongLibraryDatabase> database;
    QuilloBackupTargets targets;
    std::unique_ptr<QuilloBackupService> service;

    Installation()
    {
        ensureApplication();
        preferences = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("preferences.json")));
        // Needs the preferences already made, because the user and song preset stores in the
        // targets are built on them.
        openLibrary(QStringLiteral("quillo_music.sqlite"));
        QuilloBackupService::Options options;
        options.documentsFolder = dir.path();
        service = std::make_unique<QuilloBackupService>(*preferences, options);
    }

    // Replacing the database rebuilds every target. The preset stores are recreated on the same
    // preferences, while the setlist, show and library repositories move to the new file.
    void openLibrary(const QString& name)
    {
        database = std::make_shared<SongLibraryDatabase>(SongLibraryDatabase::Options{dir.filePath(name), {}});
        targets = {std::make_shared<QuilloUserPresetStore>(*preferences), std::make_shared<SetlistRepository>(database),
                   std::make_shared<ShowRepository>(database), std::make_shared<QuilloSongPresetStore>(*preferences),
                   std::make_shared<SongLibraryRepository>(database)};
    }

    void fill()
    {
        QList<QuilloUserPreset> presets;
        const auto& factory = quilloFactoryPresets();
        // Preset i takes factory card i % 8, and every third one (i = 0, 3, 6…) names a cabinet.
        // Its id is a base number plus i, so all 1000 ids differ.
        for (int i = 0; i < kPresets; ++i)
            presets.push_back({QString::number(1765650000000000LL + i), QStringLiteral("Preset %1").arg(i),
                               factory[static_cast<std::size_t>(i % 8)]->copy(),
                               i % 3 == 0 ? std::optional<QString>(QStringLiteral("default_cabinet")) : std::nullopt});
        targets.userPresets->saveAll(presets);
        QList<QuilloSongBoard> boards;
        for (int i = 0; i < kBoards; ++i) {
            QuilloSongBoard board;
            board.id = QStringLiteral("board-%1").arg(i);
            board.songName = QStringLiteral("Música %1").arg(i);
            // Only the even slots 0, 2, 4 and 6 are filled, each with the factory card of the same
            // index and the ids factory_1, factory_3, factory_5 and factory_7.
            for (int s = 0; s < 8; s += 2)
                board.songSlots[static_cast<std::size_t>(s)] =
                    QuilloSongSlot{QuilloSongPresetBaseSource::factory, QStringLiteral("factory_%1").arg(s + 1),
                                   QStringLiteral("FÁBRICA"), factory[static_cast<std::size_t>(s)]->copy()};
            boards.push_back(board);
        }
        targets.songBoards->saveAll(boards);
        // The tracks go in before the shows are restored.
        addTracks();
        QList<ShowRepository::RestoredShow> shows;
        for (int s = 0; s < kShows; ++s) {
            QList<ShowRepository::RestoredEntry> entries;
            for (int k = 0; k < kSongsPerShow; ++k)
                entries.push_back({1 + (s * kSongsPerShow + k) % 300, QStringLiteral("board-%1").arg(k % kBoards)});
            // Successive shows are one hour apart in the first time and one day apart in the
            // second.
            shows.push_back({QStringLiteral("Show %1").arg(s), QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(s * 3600),
                             QDateTime(QDate(2026, 12, 20), QTime(21, 0)).addDays(s), entries});
        }
        takeResult(targets.shows->restoreShows(shows));
    }

    void addTracks()
    {
        // All 300 rows go in one transaction; the int it returns is not used.
        takeResult(database->transaction<int>([](SongLibrarySession& s) {
            for (int i = 0; i < 300; ++i) {
                LibraryTracksCompanion row;
                row.title = QStringLiteral("Faixa %1").arg(i);
                row.localFilePath = QStringLiteral("/biblioteca/%1.mp3").arg(i);
                // The hash is the index in hexadecimal padded with zeros to 64 characters, e.g.
                // 255 ends in "ff", so no two rows share a hash.
                row.fileHash = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
                row.format = QStringLiteral("mp3");
                row.addedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(i);
                s.insert(row);
            }
            return 0;
        }));
    }
};

// Fills once and times repeated backups of the same data. The counter is the size of the last
// backup file in kB.
void BM_Backup(benchmark::State& state)
{
    Installation installation;
    installation.fill();
    for (auto _ : state) takeResult(installation.service->backupNow(installation.targets));
    state.counters["file_kB"] = static_cast<double>(QFile(installation.service->backupFilePath()).size()) / 1024.0;
    // Run before the installation and its temporary folder are destroyed at the end of scope.
    QuilloPresetVault::waitForIdle();
}

// The backup is made once before the loop and restored each round onto the installation that made
// it. Its shows already exist, so any show created is reported as an error.
void BM_RestoreOntoTheSameInstallation(benchmark::State& state)
{
    Installation installation;
    installation.fill();
    takeResult(installation.service->backupNow(installation.targets));
    for (auto _ : state) {
        const QuilloRestoreResult result = takeResult(installation.service->restore(installation.targets));
        if (result.showsCreated != 0) state.SkipWithError("a show was added");
    }
    QuilloPresetVault::waitForIdle();
}

// Each round opens a fresh, untimed database and adds the tracks back. The timed restore therefore
// always meets an empty song library and must create all 50 shows.
void BM_RestoreOntoAnEmptyLibrary(benchmark::State& state)
{
    Installation installation;
    installation.fill();
    takeResult(installation.service->backupNow(installation.targets));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The counter gives empty-1.sqlite, empty-2.sqlite and so on, so no round reuses a file
        // that an earlier restore filled.
        installation.openLibrary(QStringLiteral("empty-%1.sqlite").arg(++round));
        installation.addTracks();
        state.ResumeTiming();
        const QuilloRestoreResult result = takeResult(installation.service->restore(installation.targets));
        if (result.showsCreated != kShows) state.SkipWithError("not every show was made");
    }
    QuilloPresetVault::waitForIdle();
}

BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreOntoTheSameInstallation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreOntoAnEmptyLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
