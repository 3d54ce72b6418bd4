// Track import on generated files, through the song library's own repository
// and database; the rows are read back with the SQLite C API and Python's
// sqlite3. The big run leaves its folder as samples/song_import/.
#include "features/song_import/file_hash.h"
#include "features/song_import/import_track_use_case.h"
#include "features/song_library/application/song_library_providers.h"
#include "features/song_library/infrastructure/song_library_database.h"
#include "shared/app_folders.h"

#include "song_audio_fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sndfile.h>
#include <sqlite3.h>

#include <map>

namespace quillo::app {
namespace {

// The song library's own repository on a database file of the test's choosing,
// and an independent reader of that file (the SQLite C API, read-only).
struct TestLibrary {
    // Builds the repository over a SongLibraryDatabase on `file`, with its other options left
    // empty, and the port over that repository. all() opens the same file on its own, so the tests
    // check what reached the disk and not only what the repository answers.
    explicit TestLibrary(const QString& file)
        : file(file),
          repository(std::make_shared<SongLibraryRepository>(
              std::make_shared<SongLibraryDatabase>(SongLibraryDatabase::Options{file, {}}))),
          port(std::make_shared<SongLibraryTrackPort>(repository))
    {
    }

    // Opens the file read-only on each call and returns every row of library_tracks in id order.
    // If the open fails, the result is an empty vector, so callers that poll for rows simply keep
    // waiting.
    std::vector<LibraryTrack> all() const
    {
        std::vector<LibraryTrack> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // A failed sqlite3_open_v2 may still give back a handle, which must be released;
            // sqlite3_close accepts a null one.
            sqlite3_close(db);
            return rows;
        }
        sqlite3_busy_timeout(db, 10000);  // the library's worker may be writing
        sqlite3_stmt* st = nullptr;
        // If the prepare fails, `st` stays null and the loop is skipped; sqlite3_finalize on null
        // does nothing, so both cases share the same cleanup.
        if (sqlite3_prepare_v2(db, "SELECT id, file_hash, format, local_file_path, title, duration_seconds"
                                   " FROM library_tracks ORDER BY id", -1, &st, nullptr) == SQLITE_OK) {
            // Reads one text column as UTF-8; sqlite3_column_text gives a null pointer for a NULL
            // column.
            const auto text = [st](int column) {
                return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)));
            };
            while (sqlite3_step(st) == SQLITE_ROW) {
                LibraryTrack t;
                t.id = sqlite3_column_int64(st, 0);
                t.fileHash = text(1);
                t.format = text(2);
                t.localFilePath = text(3);
                t.title = text(4);
                // durationSeconds stays unset while the column is NULL. This is how the tests tell
                // a track whose length is still being measured from one whose length is known.
                if (sqlite3_column_type(st, 5) != SQLITE_NULL) t.durationSeconds = sqlite3_column_double(st, 5);
                rows.push_back(t);
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }

    QString file;
    std::shared_ptr<SongLibraryRepository> repository;
    // The view of the repository that ImportTrackUseCase takes; every use case in these tests is
    // built on it.
    std::shared_ptr<TrackLibraryPort> port;
};

class TrackImportTest : public ::testing::Test {
protected:
    // Each test starts and ends on the null engine's factory. No test touches a real sound output,
    // and a replacement made inside a test (the dead output below) does not outlast it.
    void SetUp() override { AudioPlaybackEngine::replaceShared(nullEngine.factory()); }
    void TearDown() override { AudioPlaybackEngine::replaceShared(nullEngine.factory()); }

    // Imports and waits for the result (not for the length measurement).
    LibraryTrack import(ImportTrackUseCase& useCase, const QString& source)
    {
        auto future = useCase.call(source);
        EXPECT_TRUE(test::waitFor(future));
        // The result is read without catching, so this helper is only for imports expected to
        // succeed; failures go through expectFailure.
        return future.result();
    }
    // F is the exception type expected. waitForFinished rethrows the exception stored in the
    // future, so reaching ADD_FAILURE means the import succeeded. A throw of any other type
    // escapes and fails the test. The message must match exactly, including the quoted file name.
    template <typename F>
    void expectFailure(ImportTrackUseCase& useCase, const QString& source, const QString& message)
    {
        auto future = useCase.call(source);
        // A failed ASSERT here returns only from this helper; the calling test goes on.
        ASSERT_TRUE(test::waitFor(future));
        try {
            future.waitForFinished();
            ADD_FAILURE() << "imported";
        } catch (const F& e) {
            EXPECT_EQ(std::string(e.what()), message.toStdString());
        }
    }

    test::NullEngine nullEngine;
};

TEST(FileHash, IsTheSha256OfTheBytesInLowerCaseHex)
{
    QTemporaryDir dir;
    // A file of exactly these three bytes, with no newline.
    test::writeBytes(dir.filePath("abc"), "abc");
    EXPECT_EQ(computeFileHash(dir.filePath("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A missing file throws rather than hashing to an empty or default value.
    EXPECT_THROW(computeFileHash(dir.filePath("none")), std::runtime_error);
}

TEST(TrackNames, SanitisedNameTitleAndFormat)
{
    struct Row {
        const char* source;
        const char* stored;
        const char* title;
        const char* format;
    };
    for (const Row& r : {Row{"/in/a:b*?.mp3", "a_b__.mp3", "a:b*?", "mp3"}, Row{"/in/Song.WAV", "Song.WAV", "Song", "wav"},
                         Row{"/in/noext", "noext", "noext", ""}, Row{"/in/a.b.mp3", "a.b.mp3", "a.b", "mp3"},
                         Row{"/in/x<y>\"z|w\\.ogg", "x_y__z_w_.ogg", "x<y>\"z|w\\", "ogg"}}) {
        SCOPED_TRACE(r.source);
        EXPECT_EQ(sanitizedTrackFileName(QString::fromUtf8(r.source)), QString::fromUtf8(r.stored));
        EXPECT_EQ(trackTitle(QString::fromUtf8(r.source)), QString::fromUtf8(r.title));
        EXPECT_EQ(trackFormat(QString::fromUtf8(r.source)), QString::fromUtf8(r.format));
    }
}

TEST_F(TrackImportTest, GeneratedFilesAreCopiedOnceByContentAndMeasured)
{
    // A fixed folder under the build tree. It is removed first so that files from a previous run
    // cannot spoil the counts of six folders and six rows below; this run's folder is left in
    // place.
    const QString support = QStringLiteral(QUILLO_BINARY_DIR "/samples/song_import");
    QDir(support).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(support));
    QTemporaryDir sources;
    const auto src = [&](const char* name) { return sources.filePath(QString::fromUtf8(name)); };
    // Seven different contents.
    test::writeSine(src("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.5, 220.0);
    test::writeSine(src("tone.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1.5, 330.0);
    test::writeSine(src("tone.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 1.5, 440.0);
    test::writeSine(src("tone.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 1.5, 550.0);
    test::writeSine(src("a:b*?.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 1.5, 660.0);
    test::writeSine(src("Song.WAV"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 1.5, 770.0);
    QByteArray noise(30000, '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 104729 + 7) % 253);
    test::writeBytes(src("x.mp3"), noise);

    auto library = std::make_shared<TestLibrary>(support + "/quillo_music.sqlite");
    ImportTrackUseCase useCase(library->port, support + "/quillo_music_library");
    std::map<QString, LibraryTrack> tracks;
    for (const char* name : {"tone.wav", "tone.flac", "tone.ogg", "tone.mp3", "a:b*?.mp3", "Song.WAV"})
        tracks[QString::fromUtf8(name)] = import(useCase, src(name));
    expectFailure<ImportTrackException>(useCase, src("x.mp3"),
                                        "Não foi possível importar \"x.mp3\": formato de áudio não reconhecido ou arquivo corrompido");

    // The same content again, under another name in another folder: the first track, nothing added.
    QTemporaryDir elsewhere;
    // The same bytes under another name and folder, then the original path again. Both must
    // resolve to the existing track, because identity is the content hash and not the path or the
    // name.
    QFile::copy(src("tone.flac"), elsewhere.filePath("renamed.flac"));
    for (const QString& again : {elsewhere.filePath("renamed.flac"), src("tone.flac")}) {
        const LibraryTrack same = import(useCase, again);  // now with its length measured
        EXPECT_EQ(same.id, tracks["tone.flac"].id);
        EXPECT_EQ(same.localFilePath, tracks["tone.flac"].localFilePath);
    }
    // One folder per distinct hash. There are six: the refused noise and the two repeated imports
    // add none.
    EXPECT_EQ(QDir(support + "/quillo_music_library").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 6);

    // The lengths arrive after each import returned.
    const auto measured = [&] {
        int known = 0;
        for (const auto& row : library->all()) known += row.durationSeconds.has_value();
        return known;
    };
    // The lengths are written after import returns, so the test polls the database until all six
    // rows have one.
    EXPECT_TRUE(test::waitUntil([&] { return measured() == 6; }));
    const auto rows = library->all();
    ASSERT_EQ(rows.size(), 6u);
    std::map<QString, LibraryTrack> byTitle;
    for (const auto& row : rows) byTitle[row.title + "." + row.format] = row;
    for (const char* name : {"tone.wav", "tone.flac", "tone.ogg"}) {
        SCOPED_TRACE(name);
        const auto& row = byTitle[QString::fromUtf8(name)];
        ASSERT_TRUE(row.durationSeconds.has_value());
        // These three are exact: 1.5 s × 44100 Hz = 66150 whole frames.
        EXPECT_DOUBLE_EQ(*row.durationSeconds, 1.5);
    }
    for (const char* name : {"tone.mp3", "a:b*?.mp3"}) {
        SCOPED_TRACE(name);
        const auto& row = byTitle[QString::fromUtf8(name)];
        ASSERT_TRUE(row.durationSeconds.has_value());
        EXPECT_GE(*row.durationSeconds, 1.5);
        // MP3 encoding adds padding frames, so up to 0.1 s more is accepted.
        EXPECT_LE(*row.durationSeconds, 1.6) << "within the encoder's padding";
    }
    // This mono file at 48000 Hz must also read 1.5 s, that is 72000 frames.
    EXPECT_DOUBLE_EQ(byTitle["Song.wav"].durationSeconds.value_or(0), 1.5);

    const auto& odd = byTitle["a:b*?.mp3"];
    EXPECT_EQ(odd.localFilePath, support + "/quillo_music_library/" + odd.fileHash + "/a_b__.mp3");
    // The stored name keeps the source's case; only the format is lower-cased.
    EXPECT_EQ(byTitle["Song.wav"].localFilePath.section('/', -1), "Song.WAV");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title.toStdString());
        // Rehashing each stored copy shows it is complete and is the file its row names.
        EXPECT_EQ(computeFileHash(row.localFilePath), row.fileHash);
        // A SHA-256 digest in hex is 64 characters.
        EXPECT_EQ(row.fileHash.size(), 64);
    }
    // In-progress copies start with ".tmp-". QDir::Hidden is needed because names starting with a
    // dot are hidden on Unix.
    QDirIterator leftovers(support, {".tmp-*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(leftovers.hasNext()) << "no temporary copy is left";

    // An independent reader of the database the run leaves behind.
    QProcess python;
    // The script prints the row count, the count of non-null durations, and whether every
    // local_file_path exists; "6 6 True" means all are measured and present.
    python.start("/usr/bin/python3", {"-c",
        "import sqlite3,sys,os;c=sqlite3.connect(sys.argv[1]);"
        "r=c.execute('select count(*), count(duration_seconds) from library_tracks').fetchone();"
        "ok=all(os.path.isfile(p) for (p,) in c.execute('select local_file_path from library_tracks'));"
        "print(r[0], r[1], ok)", support + "/quillo_music.sqlite"});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), "6 6 True");
}

TEST_F(TrackImportTest, MissingSourceFailedCopyStaleTargetAndNoExtension)
{
    QTemporaryDir dir;
    const QString libraryFolder = dir.filePath("quillo_music_library");
    auto library = std::make_shared<TestLibrary>(dir.filePath("quillo_music.sqlite"));
    test::writeSine(dir.filePath("t.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 0.5, 300.0);
    const QString digest = computeFileHash(dir.filePath("t.wav"));

    // A copy that fails halfway (a full disk, say), through the copy seam.
    ImportTrackUseCase failing(library->port, libraryFolder, [](const QString& source, const QString& destination) {
        QFile::copy(source, destination);
        throw std::runtime_error("Não há espaço disponível no dispositivo");
    });
    // The message wraps the seam's error text with the source's file name.
    expectFailure<ImportTrackException>(failing, dir.filePath("t.wav"),
                                        "Falha ao importar \"t.wav\": Não há espaço disponível no dispositivo");
    EXPECT_TRUE(library->all().empty());
    // QDir::Hidden also catches a leftover ".tmp-" file.
    EXPECT_TRUE(QDir(libraryFolder + "/" + digest).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The message is the not-found one, not the seam's error. This shows a missing source is
    // reported before the copy is attempted.
    expectFailure<ImportTrackException>(failing, dir.filePath("gone.wav"),
                                        "Arquivo não encontrado: " + dir.filePath("gone.wav"));

    // A copy left from an earlier run without its row is replaced.
    test::writeBytes(libraryFolder + "/" + digest + "/t.wav", "stale");
    ImportTrackUseCase useCase(library->port, libraryFolder);
    const LibraryTrack track = import(useCase, dir.filePath("t.wav"));
    // The "stale" bytes written at the target were replaced by the source's.
    EXPECT_EQ(test::readBytes(track.localFilePath), test::readBytes(dir.filePath("t.wav")));
    EXPECT_EQ(library->all().size(), 1u);
    EXPECT_TRUE(test::waitUntil([&] {
        const auto rows = library->all();
        return !rows.empty() && rows.front().durationSeconds.has_value();
    }));
    // 0.5 s of mono at 48000 Hz is 24000 frames.
    EXPECT_DOUBLE_EQ(library->all().front().durationSeconds.value_or(0), 0.5);

    QFile::copy(dir.filePath("t.wav"), dir.filePath("noext"));
    // One extra byte gives "noext" a hash different from t.wav. Otherwise the import would return
    // the existing t.wav track, with its title "t" and format "wav".
    test::writeBytes(dir.filePath("noext"), test::readBytes(dir.filePath("t.wav")) + "x");
    const LibraryTrack bare = import(useCase, dir.filePath("noext"));
    // A name without a dot has an empty format, and the title is the whole name.
    EXPECT_EQ(bare.format, "");
    EXPECT_EQ(bare.title, "noext");
}

// Files that do not play are refused by their own name before anything is
// copied or listed; a good file picked after them still enters.
TEST_F(TrackImportTest, FilesThatDoNotPlayAreRefusedAndLeaveTheLibraryAsItWas)
{
    QTemporaryDir dir;
    const QString support = dir.filePath("support"), sources = dir.filePath("sources");
    QDir().mkpath(support);
    QDir().mkpath(sources);
    auto library = std::make_shared<TestLibrary>(support + "/quillo_music.sqlite");
    ImportTrackUseCase useCase(library->port, support + "/quillo_music_library");
    test::writeSine(sources + "/primeira.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.5, 330.0);
    import(useCase, sources + "/primeira.wav");
    ASSERT_TRUE(test::waitUntil([&] {
        const auto rows = library->all();
        return rows.size() == 1 && rows.front().durationSeconds;
    }));

    const auto before = test::folderSnapshot(support);
    const QString rowsBefore = test::pythonSqlite(support + "/quillo_music.sqlite", "select id, title, local_file_path from library_tracks");
    // Each unplayable file is refused with its own reason, and the support folder must stay
    // byte-for-byte unchanged after each attempt.
    for (const auto& file : test::writeUnplayableFiles(sources)) {
        SCOPED_TRACE(file.name.toStdString());
        expectFailure<ImportTrackException>(useCase, sources + "/" + file.name,
                                            "Não foi possível importar \"" + file.name + "\": " + file.reason);
        const auto after = test::folderSnapshot(support);
        EXPECT_TRUE(after == before) << "nothing copied, nothing written: " << test::snapshotDifference(before, after).toStdString();
    }
    // The rows are compared through Python's sqlite3, independently of the repository.
    EXPECT_EQ(test::pythonSqlite(support + "/quillo_music.sqlite", "select id, title, local_file_path from library_tracks"),
              rowsBefore);

    test::writeSine(sources + "/boa.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 1.25, 440.0);
    const LibraryTrack good = import(useCase, sources + "/boa.flac");
    EXPECT_EQ(test::readBytes(good.localFilePath), test::readBytes(sources + "/boa.flac"));
    EXPECT_TRUE(test::waitUntil([&] {
        // The good file after the refusals gets the next id, and its 1.25 s is measured like the
        // first track's.
        return test::pythonSqlite(support + "/quillo_music.sqlite", "select title, duration_seconds from library_tracks order by id") ==
               "primeira|0.5\nboa|1.25";
    }));
}

// A copy cut short by a kill (its ".tmp-" file, in a folder without a row) is
// cleared at the next import; other tracks' copies stay.
TEST_F(TrackImportTest, ACopyLeftByAKilledImportIsClearedAtTheNextImport)
{
    QTemporaryDir dir;
    const QString libraryFolder = dir.filePath("quillo_music_library");
    auto library = std::make_shared<TestLibrary>(dir.filePath("quillo_music.sqlite"));
    test::writeSine(dir.filePath("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 0.5, 300.0);
    test::writeSine(dir.filePath("b.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 0.5, 400.0);
    ImportTrackUseCase firstRun(library->port, libraryFolder);
    const LibraryTrack kept = import(firstRun, dir.filePath("a.wav"));

    // A folder named with 64 'e' characters: shaped like a hash, but no row has it.
    const QString killed = libraryFolder + "/" + QString(64, QLatin1Char('e'));
    QDir().mkpath(killed);
    test::writeBytes(killed + "/.tmp-cortada.wav", test::readBytes(dir.filePath("b.wav")).left(3000));
    test::writeBytes(QFileInfo(kept.localFilePath).path() + "/.tmp-a.wav", "half");

    // A fresh use case on the same folder, as after a restart; the clearing happens during its
    // import.
    ImportTrackUseCase nextRun(library->port, libraryFolder);
    import(nextRun, dir.filePath("b.wav"));
    QDirIterator leftovers(libraryFolder, {".tmp-*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // gtest streams the message only on failure, so next() runs only when a leftover exists and
    // prints its path.
    EXPECT_FALSE(leftovers.hasNext()) << leftovers.next().toStdString();
    EXPECT_FALSE(QFileInfo::exists(killed)) << "the folder the kill left empty goes too";
    EXPECT_EQ(test::readBytes(kept.localFilePath), test::readBytes(dir.filePath("a.wav")));
    // Two folders remain: a's and b's. The killed folder is gone.
    EXPECT_EQ(QDir(libraryFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

TEST_F(TrackImportTest, WithoutASoundOutputTheLengthIsStillMeasured)
{
    // Every engine built from here on fails to start, so this test shows the length measurement
    // does not depend on a working output.
    AudioPlaybackEngine::replaceShared([]() -> std::unique_ptr<AudioOutput> {
        struct Dead : AudioOutput {
            int start(VoiceMixer&) override { throw std::runtime_error("Nenhuma saída de som"); }
            void stop() override {}
        };
        return std::make_unique<Dead>();
    });
    QTemporaryDir dir;
    auto library = std::make_shared<TestLibrary>(dir.filePath("quillo_music.sqlite"));
    test::writeSine(dir.filePath("t.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.75, 300.0);
    ImportTrackUseCase useCase(library->port, dir.filePath("quillo_music_library"));
    import(useCase, dir.filePath("t.flac"));
    EXPECT_TRUE(test::waitUntil([&] {
        const auto rows = library->all();
        return !rows.empty() && rows.front().durationSeconds.has_value();
    }));
    // 0.75 s at 44100 Hz is 33075 frames.
    EXPECT_DOUBLE_EQ(library->all().front().durationSeconds.value_or(0), 0.75);
}

// The program's one import: the shared repository and <application support>.
TEST_F(TrackImportTest, TheProgramsImportUsesTheSharedLibrary)
{
    QTemporaryDir dir;
    test::writeSine(dir.filePath("shared.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 0.25, 500.0);
    // The program's own provider, not one built by the test. The copy therefore lands under
    // AppFolders::applicationSupport().
    auto useCase = importTrackUseCaseProvider().read();
    const LibraryTrack track = import(*useCase, dir.filePath("shared.wav"));
    EXPECT_EQ(track.localFilePath,
              AppFolders::applicationSupport() + "/quillo_music_library/" + track.fileHash + "/shared.wav");
    auto found = songLibraryProviders().songLibraryRepositoryProvider.read()->findByHash(track.fileHash);
    ASSERT_TRUE(test::waitFor(found));
    // value_or keeps a missing row from throwing: it then compares against a default track's id
    // and fails.
    EXPECT_EQ(found.result().value_or(LibraryTrack{}).id, track.id);
}

}  // namespace
}  // namespace quillo::app
