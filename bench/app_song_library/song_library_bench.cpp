// The song library with 5,000 tracks: the time from one insert to the next
// delivery of the live track list (the insert, its commit to disk, the
// re-read of every track and the hand-over to the UI thread), and a search.
#include "features/song_library/application/song_library_repository.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace quillo::app;

// This is the number of rows filled in. It is also the first number that the insert benchmark
// turns into a new hash.
constexpr int kTracks = 5000;

// QCoreApplication keeps using argc and argv after it is constructed, so both are static. The
// function-local static creates the application once, for both benchmarks.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "app_song_library_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

template <typename T>
T wait(QFuture<T> future)
{
    while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return future.result();
}

// Members are built in declaration order and destroyed in reverse. The repository and the database
// therefore go before the temporary directory is removed.
struct FilledLibrary {
    QTemporaryDir dir;
    std::shared_ptr<SongLibraryDatabase> database;
    std::unique_ptr<SongLibraryRepository> tracks;

    FilledLibrary()
    {
        ensureApplication();
        database = std::make_shared<SongLibraryDatabase>(SongLibraryDatabase::Options{dir.filePath("quillo_music.sqlite"), {}});
        tracks = std::make_unique<SongLibraryRepository>(database);
        // All 5000 inserts run in one transaction, and it is waited on, so each benchmark starts
        // on a full library.
        wait(database->transaction<int>([](SongLibrarySession& s) {
            const QDateTime start = QDateTime::currentDateTime().addDays(-100);
            for (int i = 0; i < kTracks; ++i) {
                LibraryTracksCompanion row;
                row.title = QStringLiteral("Faixa %1").arg(i);
                row.localFilePath = QStringLiteral("/biblioteca/%1/faixa%1.mp3").arg(i);
                // The hash is i in hex, zero-padded to 64 characters. For example, 255 gives 62
                // zeros followed by "ff".
                row.fileHash = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
                row.format = QStringLiteral("mp3");
                row.addedAt = start.addSecs(i * 60);
                s.insert(row);
            }
            return 0;
        }));
    }
};

void BM_InsertToTrackListDelivery(benchmark::State& state)
{
    FilledLibrary library;
    auto live = library.tracks->watchAllTracks();
    while (live.deliveries() == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    int next = kTracks;
    for (auto _ : state) {
        const int seen = live.deliveries();
        // New hashes are padded with 'f' and start at 5000 (hex 1388, giving "fff…f1388"). They
        // never equal a zero-padded hash from the fill.
        const QString hash = QStringLiteral("%1").arg(next++, 64, 16, QLatin1Char('f'));
        library.tracks->addTrack(hash, QStringLiteral("wav"), QStringLiteral("/nova.wav"), QStringLiteral("Nova"));
        while (live.deliveries() == seen) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    // This is the size of the last delivered list: 5000 plus the tracks inserted by the timed
    // iterations.
    state.counters["tracks"] = static_cast<double>(live.value()->size());
}
// Real time is used because most of the work runs off this thread while it only pumps events.
BENCHMARK(BM_InsertToTrackListDelivery)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_SearchOver5000Tracks(benchmark::State& state)
{
    FilledLibrary library;
    std::size_t found = 0;
    // Only the size of the last search's result is kept for the counter.
    for (auto _ : state) found = static_cast<std::size_t>(wait(library.tracks->searchTracks(QStringLiteral("xa 42"))).size());
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchOver5000Tracks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
