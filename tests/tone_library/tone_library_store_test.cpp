/*
 * Exercises the tone library store against a real temporary folder: opening and locking, saving
 * and loading the index with its backup, cleaning the staging folder, sidecars, file replacement
 * and hashing. Most tests open and lock the store first, then write files directly with the test
 * helpers to simulate damaged or interrupted saves, and check which source loadIndex reports and
 * which bytes stay on disk. Fault hooks keyed by step strings let a test throw at a chosen point
 * inside saveIndex or replace. A forked child process checks locking across processes, and a
 * writer thread checks what unlocked readers see while saves are running.
 */
#include "features/tone_library/infrastructure/tone_library_file_error.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "features/tone_library/infrastructure/tone_library_store.h"
#include "library_folder.h"
#include "test_items.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "shared/atomic_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillo::app {
namespace {

using test::readFile;
using test::writeFile;

// Thrown from a fault hook; the tests expect it to come out of saveIndex as is, so EXPECT_THROW
// can catch exactly this type.
struct CrashPoint {};  // stands for the process dying at a named step

// Encodes with the fixed golden timestamp, so the same items always give identical bytes that a
// test can plant as a ready-made index or compare against.
QByteArray indexBytes(const std::vector<ToneLibraryItem>& items)
{
    const std::string text = encodeToneIndex(items, test::goldenSavedAt());
    // The length is passed explicitly so every byte of the encoded text is kept.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Builds one plain nam item per name, with a 64-character id made of one letter taken in turn from
// "abcdef": the first name gets all 'a', the second all 'b', and the seventh wraps back to 'a'.
std::vector<ToneLibraryItem> itemsNamed(std::initializer_list<const char*> names)
{
    std::vector<ToneLibraryItem> items;
    int n = 0;
    for (const char* name : names)
        items.push_back(test::plainItem(QString(64, QLatin1Char("abcdef"[n++ % 6])), ToneFileKind::nam,
                                        QString::fromUtf8(name)));
    return items;
}

// Display names in order, for compact comparisons of loaded items.
QStringList names(const std::vector<ToneLibraryItem>& items)
{
    QStringList out;
    for (const auto& i : items) out << i.displayName;
    return out;
}

// Each test gets a fresh temporary folder; the library root is a subfolder that does not exist
// yet, and the store is built on it unopened, so each test chooses when to lock.
class ToneLibraryStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("quillo_library"));
    // Declared after root so it is built from an already constructed path; moving it above root
    // would read root before its initialization.
    ToneLibraryStore store{root};
};

// Opening creates the four working folders and the lock file but no index; a second store on the
// same root is refused with the busy message, and close is called twice to show a repeated close
// is harmless before the second store gets the lock.
TEST_F(ToneLibraryStoreTest, OpenCreatesTheFoldersAndASecondStoreIsBusyUntilClose)
{
    store.close();  // never locked: nothing happens
    store.openAndLock();
    for (const char* folder : {"originais", "preparo", "removidos", "convertidos"})
        EXPECT_TRUE(QFileInfo(root + QLatin1Char('/') + QLatin1String(folder)).isDir()) << folder;
    EXPECT_TRUE(QFileInfo::exists(store.lockFile()));
    EXPECT_FALSE(QFileInfo::exists(store.indexFile()));

    ToneLibraryStore second(root);
    try {
        second.openAndLock();
        FAIL() << "the second store took the lock";
    } catch (const ToneLibraryBusyException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("A biblioteca de timbres já está aberta em outra janela da QUILLO."));
    }
    store.close();
    store.close();
    EXPECT_NO_THROW(second.openAndLock());
}

// A child process holds the lock: busy, nothing written; once the child is
// killed outright the kernel has dropped its lock and the library opens.
TEST_F(ToneLibraryStoreTest, LockHeldByAnotherProcessAndReleasedWhenItIsKilled)
{
    // The root must exist before the child can create the lock file inside it, since the store has
    // not opened anything yet.
    ASSERT_TRUE(QDir().mkpath(root));
    const QByteArray lockPath = QFile::encodeName(store.lockFile());
    int ready[2];
    // The pipe lets the child report whether it got the lock before the parent goes on.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls here.
        const int fd = ::open(lockPath.constData(), O_WRONLY | O_CREAT, 0644);
        // Non-blocking exclusive lock; 'y' is sent only when it was really taken, so the parent
        // never tests against a child that holds nothing.
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        // Holds the lock and sleeps until killed, never returning into the test framework.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    // Blocks until the child has reported, so openAndLock below runs only once the lock is held.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 'y');

    EXPECT_THROW(store.openAndLock(), ToneLibraryBusyException);
    // A refused open must leave no lock state, no index and no originals behind.
    EXPECT_FALSE(store.isLocked());
    EXPECT_FALSE(QFileInfo::exists(store.indexFile()));
    EXPECT_TRUE(QDir(store.originals()).isEmpty());

    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child has been reaped before this call, so its descriptors are closed and the lock is
    // free.
    EXPECT_NO_THROW(store.openAndLock());
}

// The clock is pinned to the golden time so the first save matches the golden bytes exactly; that
// first save has no earlier main to copy, while the second copies the first index to the backup.
TEST_F(ToneLibraryStoreTest, FirstSaveMakesNoBackupAndTheSecondBacksUpTheFirst)
{
    store.openAndLock();
    store.setClock([] { return test::goldenSavedAt(); });
    store.saveIndex(test::goldenItems());
    EXPECT_FALSE(QFileInfo::exists(store.backupFile()));
    EXPECT_EQ(readFile(store.indexFile()), test::goldenIndexBytes());
    // After a completed save no temporary index may remain.
    EXPECT_FALSE(QFileInfo::exists(store.tmpIndexFile()));

    store.saveIndex({test::goldenNamItem()});
    EXPECT_EQ(readFile(store.backupFile()), test::goldenIndexBytes());
    const ToneIndexLoad load = store.loadIndex();
    EXPECT_EQ(load.source, ToneIndexSource::main);
    EXPECT_EQ(load.items, std::vector<ToneLibraryItem>{test::goldenNamItem()});
}

// Sources are tried as main, then backup, then none. With no files, or with a main whose format
// tag is unknown and no backup, the source is none with no items; a valid backup is then used; a
// main with items 7, [] and one valid item loads from main with one item and skipped 2.
TEST_F(ToneLibraryStoreTest, ReadsMainThenBackupThenNothingAndCountsSkippedEntries)
{
    store.openAndLock();
    EXPECT_EQ(store.loadIndex().source, ToneIndexSource::none);

    writeFile(store.indexFile(), R"({"format":"outro","items":[]})");
    EXPECT_EQ(store.loadIndex().source, ToneIndexSource::none);
    EXPECT_TRUE(store.loadIndex().items.empty());

    writeFile(store.backupFile(), indexBytes(itemsNamed({"Velho"})));
    ToneIndexLoad load = store.loadIndex();
    EXPECT_EQ(load.source, ToneIndexSource::backup);
    EXPECT_EQ(names(load.items), QStringList{QStringLiteral("Velho")});

    const std::string valid = toneItemToJson(test::goldenNamItem()).dump();
    // Two entries that are not item objects around one valid item: 1 loaded, 2 counted as skipped.
    writeFile(store.indexFile(), QByteArray::fromStdString(R"({"format":"quillo-tone-library","items":[7,[],)" + valid + "]}"));
    load = store.loadIndex();
    EXPECT_EQ(load.source, ToneIndexSource::main);
    EXPECT_EQ(load.items.size(), 1u);
    EXPECT_EQ(load.skipped, 2);
}

// A save interrupted before its temporary copy was complete: the leftover is
// deleted (not counted as staging) and the main index is used.
TEST_F(ToneLibraryStoreTest, GarbageTemporaryIndexIsDroppedAndMainIsRead)
{
    store.openAndLock();
    writeFile(store.indexFile(), indexBytes(itemsNamed({"Bom"})));
    // A truncated temporary index: cleanStaging deletes it yet returns 0, because the temporary
    // index is never counted.
    writeFile(store.tmpIndexFile(), "{\"format\":\"quillo-tone-lib");
    EXPECT_EQ(store.cleanStaging(), 0);
    EXPECT_FALSE(QFileInfo::exists(store.tmpIndexFile()));
    const ToneIndexLoad load = store.loadIndex();
    EXPECT_EQ(load.source, ToneIndexSource::main);
    EXPECT_EQ(names(load.items), QStringList{QStringLiteral("Bom")});
}

// A save interrupted inside the rename fallback: main gone, tmp complete.
TEST_F(ToneLibraryStoreTest, MainDeletedByTheRenameFallbackIsReadFromTheBackup)
{
    store.openAndLock();
    writeFile(store.backupFile(), indexBytes(itemsNamed({"Anterior"})));
    writeFile(store.tmpIndexFile(), indexBytes(itemsNamed({"Novo"})));
    // No main exists; the test expects cleanStaging to delete even a complete temporary index
    // rather than promote it, so the older backup is what loads.
    store.cleanStaging();
    EXPECT_FALSE(QFileInfo::exists(store.tmpIndexFile()));
    const ToneIndexLoad load = store.loadIndex();
    EXPECT_EQ(load.source, ToneIndexSource::backup);
    EXPECT_EQ(names(load.items), QStringList{QStringLiteral("Anterior")});
}

// One row of the damaged-main table; name becomes the test instance suffix.
struct DamagedMain {
    const char* name;
    QByteArray bytes;
};

class DamagedMainIndex : public ::testing::TestWithParam<DamagedMain> {};

// Each damaged main falls back to the backup, and saving the backup's items
// rewrites main while the good backup stays exactly as it was.
TEST_P(DamagedMainIndex, FallsBackToTheBackupAndNeverOverwritesIt)
{
    QTemporaryDir dir;
    ToneLibraryStore store(dir.path());
    store.openAndLock();
    const QByteArray good = indexBytes(test::goldenItems());
    writeFile(store.indexFile(), GetParam().bytes);
    writeFile(store.backupFile(), good);

    const ToneIndexLoad load = store.loadIndex();
    ASSERT_EQ(load.source, ToneIndexSource::backup);
    EXPECT_EQ(load.items, test::goldenItems());

    // The test expects this save not to copy the damaged main over the good backup.
    store.saveIndex(load.items);
    EXPECT_EQ(readFile(store.backupFile()), good);
    EXPECT_EQ(store.loadIndex().source, ToneIndexSource::main);
    EXPECT_EQ(store.loadIndex().items, test::goldenItems());
}

// Four kinds of damage: JSON cut to 40 bytes, invalid UTF-8 inside a string, a different format
// tag, and items given as an object instead of a list.
INSTANTIATE_TEST_SUITE_P(Table, DamagedMainIndex, ::testing::Values(
    DamagedMain{"TruncatedJson", indexBytes(itemsNamed({"x"})).left(40)},
    DamagedMain{"InvalidUtf8", QByteArray("{\"format\":\"quillo-tone-library\",\"items\":[],\"n\":\"\xff\xfe\"}")},
    DamagedMain{"OtherFormat", QByteArray(R"({"format":"quillo-tone-library-2","version":1,"items":[]})")},
    DamagedMain{"ItemsNotAList", QByteArray(R"({"format":"quillo-tone-library","items":{"a":1}})")}),
    [](const auto& info) { return std::string(info.param.name); });

// A link to an endless device (or any file past the stored-file limit) used to
// be read whole, gigabytes in a second: it counts as damaged instead.
TEST_F(ToneLibraryStoreTest, AnIndexThatIsALinkToDevZeroOrTooLargeIsReadFromTheBackup)
{
    store.openAndLock();
    writeFile(store.backupFile(), indexBytes(test::goldenItems()));
    // A link to /dev/zero has no end, so reading it whole would never finish.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), store.indexFile()));
    EXPECT_EQ(store.loadIndex().source, ToneIndexSource::backup);
    EXPECT_EQ(store.loadIndex().items, test::goldenItems());

    QFile::remove(store.indexFile());
    writeFile(store.indexFile(), indexBytes(test::goldenItems()));
    QFile big(store.indexFile());
    // Grows the file to one byte past kStoredFileLimit without writing data, so the size rule is
    // hit without using that much disk.
    ASSERT_TRUE(big.open(QIODevice::ReadWrite) && big.resize(kStoredFileLimit + 1));  // sparse
    EXPECT_EQ(store.loadIndex().source, ToneIndexSource::backup);
}

// The immediate save after opening from the backup stops right after the step
// that copies main to the backup: the backup must still be the good one.
TEST_F(ToneLibraryStoreTest, CrashAfterTheBackupStepOfASaveOverADamagedMainLosesNothing)
{
    store.openAndLock();
    const QByteArray good = indexBytes(test::goldenItems());
    writeFile(store.indexFile(), "{\"format\":");
    writeFile(store.backupFile(), good);
    // Throws at the step right after main is copied to the backup, as if the process died there.
    store.setFaultHook([](std::string_view step) {
        if (step == "saveIndex:backupCopied") throw CrashPoint{};
    });
    // Main is damaged, so the items passed to the save come from the backup.
    EXPECT_THROW(store.saveIndex(store.loadIndex().items), CrashPoint);
    EXPECT_EQ(readFile(store.backupFile()), good);

    // Constructed before close but locked only after it, like another window opening once the
    // crashed one is gone.
    ToneLibraryStore reopened(root);
    store.close();
    reopened.openAndLock();
    reopened.cleanStaging();
    const ToneIndexLoad load = reopened.loadIndex();
    EXPECT_EQ(load.source, ToneIndexSource::backup);
    EXPECT_EQ(load.items, test::goldenItems());
}

// Two saves first so both main and backup exist; a NaN in the analysis must then make the save
// throw ToneJsonWriteError with main, backup and the temporary index all untouched.
TEST_F(ToneLibraryStoreTest, NonFiniteNumberFailsTheSaveBeforeAnyFileIsTouched)
{
    store.openAndLock();
    store.saveIndex(itemsNamed({"Primeiro"}));
    store.saveIndex(itemsNamed({"Segundo"}));
    const QByteArray main = readFile(store.indexFile()), backup = readFile(store.backupFile());
    ToneLibraryItem broken = test::goldenIrItem();
    broken.analysis.ir->dcOffset = std::nan("");
    EXPECT_THROW(store.saveIndex({broken}), ToneJsonWriteError);
    EXPECT_EQ(readFile(store.indexFile()), main);
    EXPECT_EQ(readFile(store.backupFile()), backup);
    EXPECT_FALSE(QFileInfo::exists(store.tmpIndexFile()));
}

TEST_F(ToneLibraryStoreTest, ReplaceDeletesTheTargetAndRetriesOnceWhenTheRenameFails)
{
    store.openAndLock();
    const QString from = store.staging() + QStringLiteral("/a.part"), to = store.originals() + QStringLiteral("/a");
    writeFile(from, "novo");
    writeFile(to, "velho");
    int failures = 1;
    store.setFaultHook([&](std::string_view step) {
        // The counter throws while it is positive: with failures = 1 only the first rename fails
        // and the retry succeeds; with 2 the retry fails too and replace throws.
        if (step == "replace:rename" && failures-- > 0) throw ToneLibraryFileError("injected rename failure");
    });
    store.replace(from, to);
    EXPECT_EQ(readFile(to), QByteArray("novo"));
    EXPECT_FALSE(QFileInfo::exists(from));

    writeFile(from, "outro");
    failures = 2;
    EXPECT_THROW(store.replace(from, to), ToneLibraryFileError);
    EXPECT_EQ(readFile(from), QByteArray("outro"));  // the source is never lost
}

// Sidecars go through staging, leaving it empty, and are written compactly in the order the keys
// were set, with é as the UTF-8 bytes C3 A9; readSidecar returns nothing for an array, truncated
// JSON, invalid UTF-8 or a missing file.
TEST_F(ToneLibraryStoreTest, SidecarsAreCompactJsonThroughStagingAndOnlyObjectsReadBack)
{
    store.openAndLock();
    const QString id(64, QLatin1Char('a'));
    ToneJson sidecar = ToneJson::object();
    sidecar["id"] = toUtf8(id);
    sidecar["storedFileName"] = toUtf8(id + QStringLiteral(".wav"));
    sidecar["originalFileName"] = "Caixa é.wav";
    store.writeSidecar(id, sidecar);
    EXPECT_EQ(readFile(store.sidecarFile(id)),
              QByteArray("{\"id\":\"" + id.toLatin1() + "\",\"storedFileName\":\"" + id.toLatin1() +
                         ".wav\",\"originalFileName\":\"Caixa \xc3\xa9.wav\"}"));
    EXPECT_TRUE(QDir(store.staging()).isEmpty());
    EXPECT_EQ(store.readSidecar(id), sidecar);

    const QString other(64, QLatin1Char('b'));
    for (const QByteArray& bad : {QByteArray("[1]"), QByteArray("{\"id\":"), QByteArray("\xff")}) {
        writeFile(store.sidecarFile(other), bad);
        // Tested as a boolean: false means no usable sidecar.
        EXPECT_FALSE(store.readSidecar(other)) << bad.toStdString();
    }
    EXPECT_FALSE(store.readSidecar(QString(64, QLatin1Char('c'))));
}

// Only names of 64 characters plus ".json", 69 in all, are listed, sorted and without checking the
// id's characters; a link to a file counts, while a folder, other extensions, a short name and a
// 65-character id do not.
TEST_F(ToneLibraryStoreTest, SidecarIdsAreTheSixtyNineCharacterJsonFiles)
{
    store.openAndLock();
    const QString a(64, QLatin1Char('a')), b(64, QLatin1Char('b')), z(64, QLatin1Char('z'));
    writeFile(store.sidecarFile(b), "{}");
    writeFile(store.sidecarFile(a), "{}");
    writeFile(store.sidecarFile(z), "{}");                               // not hex: still listed
    writeFile(store.storedFile(QStringLiteral("notes.json")), "{}");
    writeFile(store.storedFile(a + QStringLiteral(".wav")), "RIFF");
    writeFile(store.storedFile(a + QStringLiteral(".jsn")), "{}");
    writeFile(store.storedFile(QString(65, QLatin1Char('d')) + QStringLiteral(".json")), "{}");
    ASSERT_TRUE(QDir().mkpath(store.sidecarFile(QString(64, QLatin1Char('e')))));  // a folder named like one
    const QString linked(64, QLatin1Char('f'));
    ASSERT_TRUE(QFile::link(store.sidecarFile(a), store.sidecarFile(linked)));     // a link to a file counts
    EXPECT_EQ(store.sidecarIds(), (QStringList{a, b, linked, z}));
}

TEST_F(ToneLibraryStoreTest, CleanStagingDeletesFilesKeepsFoldersAndDoesNotCountTheTemporaryIndex)
{
    store.openAndLock();
    // Three partial files including a hidden one, a folder and the temporary index give a count of
    // 3: the folder stays and the temporary index is deleted uncounted, so a second call finds
    // nothing.
    for (const char* name : {"x.part", "y.json.part", ".hidden.part"})
        writeFile(store.staging() + QLatin1Char('/') + QLatin1String(name), "parcial");
    ASSERT_TRUE(QDir().mkpath(store.staging() + QStringLiteral("/pasta")));
    writeFile(store.tmpIndexFile(), "{");
    EXPECT_EQ(store.cleanStaging(), 3);
    EXPECT_TRUE(QFileInfo(store.staging() + QStringLiteral("/pasta")).isDir());
    EXPECT_FALSE(QFileInfo::exists(store.tmpIndexFile()));
    EXPECT_EQ(store.cleanStaging(), 0);
}

TEST_F(ToneLibraryStoreTest, CopyAndHashAgreesWithIndependentDigests)
{
    store.openAndLock();
    const QString empty = dir.filePath(QStringLiteral("vazio")), copy = store.staging() + QStringLiteral("/c.part");
    writeFile(empty, {});
    // An empty source still yields an empty copy and a fixed digest.
    EXPECT_EQ(ToneLibraryStore::copyAndHash(empty, copy),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_EQ(QFileInfo(copy).size(), 0);

    // 10 MiB plus 17 bytes is odd, so no power-of-two chunk size divides it and the last read is a
    // short one.
    QByteArray bytes(10 * 1024 * 1024 + 17, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run.
    std::mt19937 rng(7);
    for (char& c : bytes) c = static_cast<char>(rng());
    const QString source = dir.filePath(QStringLiteral("grande.bin"));
    writeFile(source, bytes);
    const QString digest = ToneLibraryStore::copyAndHash(source, copy);
    // Three independent checks: an in-memory digest of the bytes, the store's own hashFile, and
    // the external sha256sum tool.
    EXPECT_EQ(digest, test::sha256Hex(bytes));
    EXPECT_EQ(digest, ToneLibraryStore::hashFile(source));
    EXPECT_EQ(digest, test::sha256sum(source));
    EXPECT_EQ(readFile(copy), bytes);

    // A missing source must throw rather than give an empty or partial result.
    EXPECT_THROW(ToneLibraryStore::copyAndHash(dir.filePath(QStringLiteral("sumiu")), copy), ToneLibraryFileError);
    EXPECT_THROW(ToneLibraryStore::hashFile(dir.filePath(QStringLiteral("sumiu"))), ToneLibraryFileError);
}

// Returns the VmHWM value in kB, or -1 if the line is absent; substr(6) drops the "VmHWM:" prefix
// and stol skips the spaces and stops before " kB".
long peakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A 1 GiB file holding only four bytes at the 512 MiB mark; hashing must raise the peak resident
// size by under 64 * 1024 KiB, that is 64 MiB.
TEST_F(ToneLibraryStoreTest, HashesAGigabyteSparseFileWithBoundedMemory)
{
    const QString path = dir.filePath(QStringLiteral("esparso.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(1024LL * 1024 * 1024));
        ASSERT_TRUE(file.seek(512LL * 1024 * 1024));
        file.write("meio");
    }
    // Writing 5 resets the peak resident size, so the peak below is this hash's alone.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = peakResidentKb();
    const QString digest = ToneLibraryStore::hashFile(path);
    const long after = peakResidentKb();
    EXPECT_EQ(digest, test::sha256sum(path));
    EXPECT_LT(after - before, 64 * 1024) << "peak grew by " << (after - before) << " KiB";
}

// Readers that do not lock (the live rig, another window) run while a save
// is under way: they always get a whole index, never nothing.
TEST_F(ToneLibraryStoreTest, ConcurrencyReaderDuringSavesAlwaysGetsAWholeIndex)
{
    store.openAndLock();
    const auto small = itemsNamed({"Um"});
    const auto large = itemsNamed({"Um", "Dois", "Três", "Quatro", "Cinco"});
    store.saveIndex(small);
    // Atomic because the writer thread sets it while the main thread polls it.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // 100 saves alternating sizes: even i writes the five-item list, odd i the one-item list.
        for (int i = 0; i < 100; ++i) store.saveIndex(i % 2 ? small : large);
        done = true;
    });
    // Never opened or locked, like an outside reader.
    ToneLibraryStore reader(root);
    int reads = 0, bad = 0;
    while (!done) {
        const ToneIndexLoad load = reader.loadIndex();
        ++reads;
        // A read is bad if nothing loaded, any entry was skipped, or the count is neither 1 nor 5.
        if (load.source == ToneIndexSource::none || load.skipped != 0 ||
            (load.items.size() != small.size() && load.items.size() != large.size()))
            ++bad;
    }
    writer.join();
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
    // Makes sure the check above ran at least once and did not pass with zero reads.
    EXPECT_GT(reads, 0);
}

TEST(ToneLibraryLocation, DefaultRootIsInsideApplicationSupport)
{
    const QString root = ToneLibraryLocation::defaultRoot();
    EXPECT_EQ(root, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/quillo_library"));
    EXPECT_TRUE(root.endsWith(QStringLiteral("/QUILLO/QUILLO Tamiro/quillo_library")));
    // The default root is only computed; nothing is created on disk.
    EXPECT_FALSE(QFileInfo::exists(root));  // computed, not created
}

}  // namespace
}  // namespace quillo::app
