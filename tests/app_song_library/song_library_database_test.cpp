// The song library file: its schema as an outside reader sees it, the upgrade
// from version 1, files it must refuse without touching, the date-time
// encoding, the insert check and the live lists' deliveries.
#include "song_library_test_support.h"

#include "shared/app_folders.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>

#include <sqlite3.h>

namespace quillo::app::test {
namespace {

// If the file cannot be opened, the failed open is only an expectation, so the test goes on and
// this returns empty bytes.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Every table's columns as "name type notnull pk" lines, then the user version and the indexes.
const char* kDescribe = R"PY(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
for t in ("library_tracks", "shows", "setlist_items"):
    print(t + ": " + ", ".join("%s %s %d %d%s" % (r[1], r[2], r[3], r[5], "" if r[4] is None else " default")
                                for r in c.execute("PRAGMA table_info(%s)" % t)))
print("version", c.execute("PRAGMA user_version").fetchone()[0])
print("indexes", [r[0] for r in c.execute("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name")])
print("ddl", c.execute("SELECT sql FROM sqlite_master WHERE name = 'setlist_items'").fetchone()[0].count("REFERENCES"))
)PY";

// The expected output of `kDescribe` for a fresh file. Every column line reads "name type notnull
// pk"; for example, "id INTEGER 1 1" is a not-null primary key. No column has a default. The user
// version is 2. The only index is the automatic one on `library_tracks`. The `setlist_items`
// definition contains two REFERENCES clauses.
const QString kSchemaV2 = QStringLiteral(
    "library_tracks: id INTEGER 1 1, title TEXT 1 0, artist TEXT 0 0, local_file_path TEXT 1 0, file_hash TEXT 1 0, "
    "duration_seconds REAL 0 0, format TEXT 1 0, added_at INTEGER 1 0\n"
    "shows: id INTEGER 1 1, name TEXT 1 0, created_at INTEGER 1 0, scheduled_at INTEGER 0 0\n"
    "setlist_items: id INTEGER 1 1, show_id INTEGER 1 0, track_id INTEGER 1 0, position INTEGER 1 0, preset_id TEXT 0 0, "
    "bpm REAL 0 0, musical_key TEXT 0 0, tuning TEXT 0 0\n"
    "version 2\n"
    "indexes ['sqlite_autoindex_library_tracks_1']\n"
    "ddl 2");

// Opening is lazy: before the first statement there is no path and no file. `settle` runs the
// first statement, which creates the schema at the test's path.
TEST(SongLibrarySchema, NewFileHasTheThreeTablesAtVersionTwoAsAnOutsideReaderSeesIt)
{
    TempLibrary library;
    {
        auto database = library.open();
        EXPECT_TRUE(database->filePath().isEmpty()) << "nothing is opened before the first statement";
        EXPECT_FALSE(QFile::exists(library.path()));
        settle(*database);
        EXPECT_EQ(database->filePath(), library.path());
    }
    // The database object has gone out of scope above, so Python reads the finished file.
    EXPECT_EQ(python(QLatin1String(kDescribe), library.path()), kSchemaV2);
    const QString sample = samplesFolder() + QStringLiteral("/quillo_music_fresh.sqlite");
    QFile::remove(sample);
    ASSERT_TRUE(QFile::copy(library.path(), sample));
}

// With no path given, the file is `quillo_music.sqlite` in the application-support folder, and it
// exists once the first statement has run.
TEST(SongLibrarySchema, DefaultFileLiesInApplicationSupport)
{
    SongLibraryDatabase database;
    settle(database);
    EXPECT_EQ(database.filePath(), QDir(AppFolders::applicationSupport()).filePath(QStringLiteral("quillo_music.sqlite")));
    EXPECT_TRUE(QFile::exists(database.filePath()));
}

// Fixtures written by Python's sqlite3, as an older or newer build would have left them.
const char* kVersion1 = R"PY(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.execute('CREATE TABLE "library_tracks" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "title" TEXT NOT NULL, "artist" TEXT NULL, "local_file_path" TEXT NOT NULL, "file_hash" TEXT NOT NULL UNIQUE, "duration_seconds" REAL NULL, "format" TEXT NOT NULL, "added_at" INTEGER NOT NULL)')
c.execute('CREATE TABLE "shows" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "name" TEXT NOT NULL, "created_at" INTEGER NOT NULL%s)' % EXTRA)
c.execute('CREATE TABLE "setlist_items" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "show_id" INTEGER NOT NULL REFERENCES shows (id), "track_id" INTEGER NOT NULL REFERENCES library_tracks (id), "position" INTEGER NOT NULL, "preset_id" TEXT NULL, "bpm" REAL NULL, "musical_key" TEXT NULL, "tuning" TEXT NULL)')
c.execute("INSERT INTO shows (name, created_at) VALUES ('Bar do Z\u00e9', 1700000000), ('Casamento', 1700000100)")
c.execute("INSERT INTO setlist_items (show_id, track_id, position) VALUES (1, 9, 0)")
c.execute("PRAGMA user_version = %d" % VERSION)
c.commit()
)PY";

// Puts `EXTRA` and `VERSION` in front of the script. `EXTRA` is appended to the `shows` column
// list. For example, `fixture("", 1)` gives a `shows` table without `scheduled_at` and
// `user_version` 1.
QString fixture(const char* extra, int version)
{
    return QStringLiteral("EXTRA = '%1'\nVERSION = %2\n").arg(QLatin1String(extra)).arg(version) + QLatin1String(kVersion1);
}

// Three starting files, each holding two shows and one item. Version 1 is upgraded to 2 by adding
// `scheduled_at`. A file that already has the column but still says version 1 must also reach 2. A
// version-3 file stays at 3.
TEST(SongLibraryMigration, OlderAndNewerFilesKeepTheirRows)
{
    const struct {
        const char* name;
        QString script;
        int versionAfter;
    } cases[] = {
        {"version 1", fixture("", 1), 2},
        {"half upgraded: column there, version 1", fixture(", \"scheduled_at\" INTEGER NULL", 1), 2},
        {"newer build's file, version 3", fixture(", \"scheduled_at\" INTEGER NULL", 3), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempLibrary library;
        python(c.script, library.path());
        {
            auto database = library.open();
            ShowRepository shows(database);
            auto all = shows.watchAllShows();
            // The watched list settles either on a value or on an error; an error fails here.
            ASSERT_TRUE(waitUntil([&] { return !all.isLoading(); }));
            ASSERT_FALSE(all.error());
            ASSERT_EQ(all.value()->size(), 2);
            // "Casamento", inserted second with the later `created_at`, comes first.
            EXPECT_EQ(all.value()->at(0).name, QStringLiteral("Casamento"));
            EXPECT_EQ(all.value()->at(1).name, QStringLiteral("Bar do Zé"));
            EXPECT_FALSE(all.value()->at(0).scheduledAt.has_value());
            // The item names track 9, which does not exist, and is still returned.
            EXPECT_EQ(await(SetlistRepository(database).itemsForShow(1)).size(), 1);
        }
        // Python confirms the version after opening, the column order of `shows`, and that
        // `scheduled_at` is null in both rows.
        EXPECT_EQ(python(QStringLiteral("import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                                        "print(c.execute('PRAGMA user_version').fetchone()[0], "
                                        "[r[1] for r in c.execute('PRAGMA table_info(shows)')], "
                                        "c.execute('SELECT scheduled_at FROM shows').fetchall())"),
                         library.path()),
                  QStringLiteral("%1 ['id', 'name', 'created_at', 'scheduled_at'] [(None,), (None,)]").arg(c.versionAfter));

        // A second opening runs no step: the file keeps every byte.
        const QByteArray before = bytesOf(library.path());
        {
            auto database = library.open();
            await(ShowRepository(database).createShow(QStringLiteral("x")));
        }
        EXPECT_NE(bytesOf(library.path()), before) << "the write went in";
        // A snapshot taken after the write; the third opening, which writes nothing, must leave
        // exactly these bytes.
        const QByteArray afterWrite = bytesOf(library.path());
        {
            auto database = library.open();
            settle(*database);
        }
        EXPECT_EQ(bytesOf(library.path()), afterWrite);
    }
}

// A truncated library, one with a damaged page and a file of random bytes:
// every statement fails with the open error, and the file keeps its bytes.
TEST(SongLibraryDamagedFile, IsRefusedAndKeptByteForByte)
{
    // A library of this version with 2,000 tracks; its first pages (the shows) survive the cut.
    TempLibrary source;
    // A version-2 file with 2,000 tracks. Each path is "/x" repeated 60 times (120 characters), so
    // the file spans many pages.
    python(fixture(", \"scheduled_at\" INTEGER NULL", 2)
               + QStringLiteral("c.executemany('INSERT INTO library_tracks (title, local_file_path, file_hash, format, added_at) "
                                "VALUES (?, ?, ?, ?, 1700000000)', [('t%d' % i, '/x' * 60, 'h%d' % i, 'wav') for i in range(2000)])\n"
                                "c.commit()\n"),
           source.path());
    const QByteArray whole = bytesOf(source.path());
    // The file must be longer than eight 4096-byte pages, so that its midpoint lies past the first
    // pages, where the shows are.
    ASSERT_GT(whole.size(), 8 * 4096);

    // 64 KiB of random bytes from a fixed seed (81), so every run writes the same file.
    QByteArray random(64 * 1024, '\0');
    QRandomGenerator generator(81);
    for (char& byte : random) byte = static_cast<char>(generator.bounded(256));

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"truncated to half", whole.left(whole.size() / 2)},
        {"a page of tracks overwritten", QByteArray(whole).replace(whole.size() / 2 / 4096 * 4096, 4096, QByteArray(4096, '\x55'))},
        {"random bytes", random},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempLibrary library;
        {
            // The damaged bytes are written where the library file goes, before the database is
            // opened.
            QFile file(library.path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        {
            auto database = library.open();
            SongLibraryRepository tracks(database);
            auto live = tracks.watchAllTracks();
            std::string first;
            try {
                await(tracks.addTrack(QStringLiteral("h"), QStringLiteral("wav"), QStringLiteral("/a.wav"), QStringLiteral("a")));
                ADD_FAILURE() << "the insert went through";
            } catch (const SqliteError& e) {
                first = e.what();
            }
            // The first failing statement throws a `SqliteError` whose message names the file.
            EXPECT_NE(first.find("quillo_music.sqlite"), std::string::npos) << first;
            try {
                await(ShowRepository(database).createShow(QStringLiteral("b")));
                ADD_FAILURE() << "the second statement went through";
            } catch (const SqliteError& e) {
                // A later statement on another table must fail with the very same message.
                EXPECT_EQ(e.what(), first) << "every later statement fails the same way";
            }
            ASSERT_TRUE(waitUntil([&] { return !live.isLoading(); }));
            // The watched track list ends in its error state, not with a value.
            EXPECT_TRUE(live.error());
        }
        // The file keeps every byte, and no other file appears beside it in the folder.
        EXPECT_TRUE(bytesOf(library.path()) == c.bytes);
        EXPECT_EQ(QDir(library.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("quillo_music.sqlite")});
    }
}

// `created_at` 10^16 and `scheduled_at` −10^16 are read as an invalid date-time and as no date,
// with no error. The in-range 1773530130 reads back unchanged.
TEST(SongLibraryDamagedFile, TimesTooFarOutReadAsNone)
{
    TempLibrary library;
    {
        auto database = library.open();
        // Reading the shows once creates the current schema, so Python's inserts below find the
        // tables.
        await(ShowRepository(database).allShows());  // the current schema
    }
    python(QStringLiteral("import sqlite3, sys\n"
                          "c = sqlite3.connect(sys.argv[1])\n"
                          "c.execute('INSERT INTO shows (name, created_at, scheduled_at) VALUES (?, ?, ?)', ('longe', 10**16, -10**16))\n"
                          "c.execute('INSERT INTO shows (name, created_at, scheduled_at) VALUES (?, ?, ?)', ('perto', 1773530130, 1773530130))\n"
                          "c.execute('INSERT INTO library_tracks (title, local_file_path, file_hash, format, added_at) "
                          "VALUES (?, ?, ?, ?, ?)', ('t', '/t.wav', 'h', 'wav', -10**16))\n"
                          "c.commit()\n"),
           library.path());
    auto database = library.open();
    QList<Show> shows = await(ShowRepository(database).allShows());
    ASSERT_EQ(shows.size(), 2);
    // Sorting by name puts "longe" (the out-of-range row) before "perto".
    std::sort(shows.begin(), shows.end(), [](const Show& a, const Show& b) { return a.name < b.name; });
    EXPECT_FALSE(shows[0].createdAt.isValid());
    EXPECT_EQ(shows[0].scheduledAt, std::nullopt);
    EXPECT_EQ(shows[1].createdAt.toSecsSinceEpoch(), 1773530130);
    EXPECT_EQ(shows[1].scheduledAt->toSecsSinceEpoch(), 1773530130);
    const QList<LibraryTrack> tracks = await(SongLibraryRepository(database).allTracks());
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_FALSE(tracks[0].addedAt.isValid());
}

// The same wall-clock moment in each time zone the suite runs in.
TEST(SongLibraryDateTime, StoresWholeSecondsAndReadsLocalTime)
{
    // `TZ` sets which stored seconds are expected for 2026-03-14 20:15:30 local time. Tokyo is
    // UTC+9 and São Paulo is UTC−3, so the two values differ by 12 h: 1773530130 − 1773486930 =
    // 43200.
    const QByteArray zone = qgetenv("TZ");
    const std::int64_t expected = zone == "Asia/Tokyo" ? 1773486930 : zone == "America/Sao_Paulo" ? 1773530130 : -1;
    ASSERT_NE(expected, -1) << "TZ is pinned by the ctest entry, here: " << zone.constData();

    // The 750 ms must be dropped on storing, since only whole seconds are kept.
    const QDateTime moment(QDate(2026, 3, 14), QTime(20, 15, 30, 750));
    TempLibrary library;
    auto database = library.open();
    // The given clock supplies `createdAt`, and the same moment is passed as the scheduled time.
    const Show show = await(ShowRepository(database, [&] { return moment; }).createShow(QStringLiteral("Estreia"), moment));
    EXPECT_EQ(show.createdAt, QDateTime(QDate(2026, 3, 14), QTime(20, 15, 30)));
    EXPECT_EQ(show.scheduledAt->time(), QTime(20, 15, 30, 0));
    EXPECT_EQ(show.scheduledAt->timeSpec(), Qt::LocalTime);
    // Closes the database before Python reads the file.
    database.reset();
    // Both columns hold the same whole number of seconds, stored as an integer.
    EXPECT_EQ(python(QStringLiteral("import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                                    "print(*c.execute('SELECT created_at, scheduled_at, typeof(created_at) FROM shows').fetchone())"),
                     library.path()),
              QStringLiteral("%1 %1 integer").arg(expected));
}

// A second track with the same hash fails inside SQLite. A row missing required columns is
// rejected before it reaches SQLite. Neither leaves a row behind.
TEST(SongLibraryInsert, TheChecksBeforeAndAtTheInsert)
{
    TempLibrary library;
    auto database = library.open();
    SongLibraryRepository tracks(database);
    const LibraryTrack first = await(tracks.addTrack(QStringLiteral("abc"), QStringLiteral("mp3"), QStringLiteral("/1.mp3"), QStringLiteral("Um")));
    // Counts the rows of a table inside a database session.
    auto count = [&](const char* table) {
        return await(database->run<std::int64_t>([table](SongLibrarySession& s) {
            return s.connection().queryInt(std::string("SELECT count(*) FROM ") + table);
        }));
    };

    // The same file twice: SQLite's uniqueness error, nothing written.
    try {
        await(tracks.addTrack(QStringLiteral("abc"), QStringLiteral("wav"), QStringLiteral("/2.wav"), QStringLiteral("Dois")));
        ADD_FAILURE() << "a second track with the same hash went in";
    } catch (const SqliteError& e) {
        // The `file_hash` uniqueness gives the extended code `SQLITE_CONSTRAINT_UNIQUE`.
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_UNIQUE);
    }
    EXPECT_EQ(count("library_tracks"), 1);

    // Missing required columns are all named, and nothing is written.
    try {
        // The row has no title and no format. The insert's own check throws and lists both
        // problems, in column order.
        await(database->run<std::int64_t>([](SongLibrarySession& s) {
            LibraryTracksCompanion row;
            row.localFilePath = QStringLiteral("/3.wav");
            row.fileHash = QStringLiteral("def");
            row.addedAt = QDateTime::currentDateTime();
            return s.insert(row);
        }));
        ADD_FAILURE() << "an insert without title and format went in";
    } catch (const SongLibraryInvalidDataError& e) {
        EXPECT_EQ(e.problems(), (QStringList{QStringLiteral("title: required but not present"),
                                             QStringLiteral("format: required but not present")}));
    }
    EXPECT_EQ(count("library_tracks"), 1);

    // References are not enforced: a restored item may name what is not there.
    const SetlistItem orphan = await(SetlistRepository(database).addTrackToShow(404, 505));
    EXPECT_EQ(orphan.showId, 404);
    EXPECT_EQ(orphan.trackId, 505);

    // The id of a deleted row is never given out again.
    await(database->run<std::int64_t>([&](SongLibrarySession& s) { return s.remove(libraryTracksTable(), byId(first.id)); }));
    const LibraryTrack next = await(tracks.addTrack(QStringLiteral("ghi"), QStringLiteral("wav"), QStringLiteral("/4.wav"), QStringLiteral("Quatro")));
    EXPECT_GT(next.id, first.id);
}

// The watched list delivers once on its first load, then once after each commit that changes
// tracks through this database object.
TEST(SongLibraryLiveList, DeliversOnceAfterEachCommittedWriteThroughTheSameObject)
{
    TempLibrary library;
    auto database = library.open();
    SongLibraryRepository tracks(database);
    auto live = tracks.watchAllTracks();
    // The first delivery is the initial load, with an empty list.
    ASSERT_TRUE(waitUntil([&] { return live.deliveries() == 1; }));
    EXPECT_TRUE(live.value()->isEmpty());

    // Returns a session step that inserts a track whose title, path and hash all come from `hash`.
    auto insert = [](const QString& hash) {
        return [hash](SongLibrarySession& s) {
            LibraryTracksCompanion row;
            row.title = hash;
            row.localFilePath = QStringLiteral("/") + hash;
            row.fileHash = hash;
            row.format = QStringLiteral("wav");
            row.addedAt = QDateTime::currentDateTime();
            return s.insert(row);
        };
    };

    await(tracks.addTrack(QStringLiteral("a"), QStringLiteral("wav"), QStringLiteral("/a"), QStringLiteral("a")));
    // `settle` lets any delivery arrive before the count is read.
    settle(*database);
    EXPECT_EQ(live.deliveries(), 2);
    EXPECT_EQ(live.value()->size(), 1);

    // Two inserts in one transaction: one delivery, after the commit.
    await(database->transaction<void>([&](SongLibrarySession& s) {
        insert(QStringLiteral("b"))(s);
        insert(QStringLiteral("c"))(s);
    }));
    settle(*database);
    EXPECT_EQ(live.deliveries(), 3);
    EXPECT_EQ(live.value()->size(), 3);

    // A transaction that fails after an insert: rolled back, nobody told.
    EXPECT_THROW(await(database->transaction<void>([&](SongLibrarySession& s) {
                     insert(QStringLiteral("d"))(s);
                     // Hash "a" is already stored, so this insert throws. The whole transaction
                     // rolls back, "d" included, and no delivery follows.
                     insert(QStringLiteral("a"))(s);  // the hash is taken
                 })),
                 SqliteError);
    settle(*database);
    EXPECT_EQ(live.deliveries(), 3);

    // A write to another table does not touch the track list.
    await(ShowRepository(database).createShow(QStringLiteral("Show")));
    settle(*database);
    EXPECT_EQ(live.deliveries(), 3);

    // A write through a second object on the same file is not seen.
    SongLibraryRepository own;  // no database given: one of its own…
    EXPECT_NE(own.database, database);
    // A second database object on the same file. Its insert is never delivered to `live`, yet a
    // search through `tracks` finds the row.
    auto second = library.open();  // …here on the test's file
    await(second->run<std::int64_t>(insert(QStringLiteral("e"))));
    settle(*database);
    EXPECT_EQ(live.deliveries(), 3);
    EXPECT_EQ(await(tracks.searchTracks(QStringLiteral("e"))).size(), 1) << "the row is there all the same";
}

}  // namespace
}  // namespace quillo::app::test
