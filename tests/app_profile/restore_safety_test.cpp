// A restore the stores can always take back: the preferences never written
// past what they read (a restore that would is refused whole, a large legal
// one survives a restart), files that are not a whole backup said plainly
// and left untouched, a restore whose shows fail taken back whole (or, when
// even that fails, finished at a later start), and a restore killed at random
// points in a child process leaving everything old, everything new, or
// everything new once the next start has finished it.
#include "profile_test_support.h"

#include "features/presets/factory_presets.h"
#include "features/profile/domain/quillo_backup_file.h"
#include "features/profile/presentation/backup_section_controller.h"
#include "l10n/quillo_locale_notifier.h"
#include "shared/short_messages.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <random>

namespace quillo::app {
namespace {

using test::await;
using test::ProfileRig;

QuilloUserPreset presetNumbered(int i)
{
    QuilloPresetValues values = quilloFactoryPresets().at(static_cast<std::size_t>(i % 8))->copy();
    values.guitarVolume = (i % 100) / 10.0;
    return {QStringLiteral("17656500%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("Preset %1").arg(i), values,
            std::nullopt};
}

QuilloSongBoard boardNumbered(int i)
{
    QuilloSongBoard board;
    board.id = QStringLiteral("board-new-%1").arg(i);
    board.songName = QStringLiteral("Música %1").arg(i);
    board.songSlots[0] = QuilloSongSlot{QuilloSongPresetBaseSource::factory, QStringLiteral("factory_1"),
                                        QStringLiteral("LIMPO"), quilloFactoryPresets().at(0)->copy()};
    return board;
}

// A backup of `presets` presets, `boards` boards and `shows` shows (no entries).
QByteArray backupOf(int presets, int boards, int shows)
{
    QuilloBackupContents contents;
    for (int i = 0; i < presets; ++i) contents.userPresets << presetNumbered(i);
    for (int i = 0; i < boards; ++i) contents.songBoards << boardNumbered(i);
    QList<QuilloBackupShow> list;
    for (int i = 0; i < shows; ++i)
        list << QuilloBackupShow{QStringLiteral("Show novo %1").arg(i), QDateTime(QDate(2026, 11, 1), QTime(20, 0, i)),
                                 std::nullopt, {}};
    contents.shows = list;
    return encodeQuilloBackup(contents, QDateTime(QDate(2026, 12, 1), QTime(9, 0)));
}

// Every regular file under `folder`, by path relative to it, with its bytes.
QMap<QString, QByteArray> filesUnder(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // SQLite's shared-memory index changes on a read; the database file itself must not.
        if (QFileInfo(path).isFile() && !path.endsWith(QStringLiteral("-shm")))
            files.insert(QDir(folder).relativeFilePath(path), test::readAll(path));
    }
    return files;
}

// The files once every write asked so far is on disk: a preset save's vault
// copy is written on the vault's worker, and a look before it ends sees its
// .tmp where the vault will be.
QMap<QString, QByteArray> settledFilesUnder(ProfileRig& rig)
{
    rig.preferences->flush();
    QuilloPresetVault::waitForIdle();
    return filesUnder(rig.home.path());
}

QString restoreThroughCard(ProfileRig& rig)
{
    BackupSectionController card({rig.service, [&rig] { return rig.targets(); }, nullptr, &QuilloLocaleNotifier::shared(),
                                  {}, [&rig] { return rig.now; }});
    SnackBar::shared().dismiss();
    card.restore();
    EXPECT_TRUE(test::waitFor([&] { return card.running() == 0; }));
    return SnackBar::shared().current();
}

TEST(RestoreSafety, AStoreNeverWritesWhatItWouldNotReadBack)
{
    test::ScopedHome home;
    const QString path = home.path() + QStringLiteral("/prefs.json");
    {
        PreferencesStore store(path, 4096);
        ASSERT_TRUE(store.setString(QStringLiteral("a"), QStringLiteral("antes")));
        const QByteArray before = test::readAll(path);
        EXPECT_FALSE(store.setString(QStringLiteral("a"), QString(5000, u'x')));
        EXPECT_FALSE(store.setString(QStringLiteral("b"), QString(5000, u'x')));
        EXPECT_EQ(store.setStrings({{QStringLiteral("a"), QStringLiteral("novo")}, {QStringLiteral("c"), QString(5000, u'y')}}),
                  PreferencesStore::Outcome::tooLarge);
        EXPECT_EQ(store.getString(QStringLiteral("a")), QStringLiteral("antes")) << "nothing half-done";
        EXPECT_FALSE(store.contains(QStringLiteral("b")));
        EXPECT_FALSE(store.contains(QStringLiteral("c")));
        EXPECT_EQ(test::readAll(path), before);

        QuilloUserPresetStore presets(store);
        EXPECT_THROW(presets.save(QString(5000, u'G'), quilloFactoryPresets().at(0)->copy()), QuilloPresetListsTooLarge);
        EXPECT_EQ(test::readAll(path), before);
        EXPECT_EQ(store.setString(QStringLiteral("a"), QStringLiteral("depois")), true) << "a change that fits still goes";
    }
    PreferencesStore again(path, 4096);
    EXPECT_EQ(again.getString(QStringLiteral("a")), QStringLiteral("depois"));
}

TEST(RestoreSafety, ARestoreThatWouldOutgrowThePreferencesIsRefusedWithNothingWritten)
{
    ProfileRig rig({}, {}, 256 * 1024);
    rig.userPresets->save(QStringLiteral("Meu Limpo"), quilloFactoryPresets().at(0)->copy(), std::nullopt,
                          QStringLiteral("1765650000000001"));
    test::writeAll(rig.backupFile(), backupOf(400, 3, 2));
    const auto before = settledFilesUnder(rig);

    const QString shown = restoreThroughCard(rig);

    EXPECT_EQ(shown, QStringLiteral("Backup não restaurado: ") + QString::fromUtf8(PreferencesStore::kTooLargeMessage));
    EXPECT_EQ(settledFilesUnder(rig), before) << "no file changed or appeared";
    EXPECT_EQ(rig.userPresets->loadAll().size(), 1);
    EXPECT_TRUE(await(rig.shows->allShows()).isEmpty());
}

TEST(RestoreSafety, ALargeLegalRestoreIsThereAfterARestart)
{
    ProfileRig rig;
    // As many presets as fit a backup under 32 MiB; stored as escaped text they take the preferences past it.
    const double perPreset = (backupOf(64, 0, 0).size() - backupOf(0, 0, 0).size()) / 64.0;
    const int count = static_cast<int>((kStoredFileLimit - 256 * 1024) / perPreset);
    const QByteArray bytes = backupOf(count, 2, 0);
    ASSERT_LE(bytes.size(), kStoredFileLimit);
    ASSERT_GT(bytes.size(), kStoredFileLimit * 9 / 10);
    test::writeAll(rig.backupFile(), bytes);

    EXPECT_EQ(await(rig.service->restore(rig.targets())).presets, count);
    rig.restart();

    EXPECT_GT(QFileInfo(rig.home.path() + QStringLiteral("/preferences.json")).size(), kStoredFileLimit);
    const QList<QuilloUserPreset> presets = rig.userPresets->loadAll();
    ASSERT_EQ(presets.size(), count);
    EXPECT_EQ(presets.back().name, QStringLiteral("Preset %1").arg(count - 1));
    EXPECT_EQ(rig.songBoards->loadAll().size(), 2);
    EXPECT_FALSE(QFile::exists(rig.home.path() + QStringLiteral("/preferences.json.damaged")));
}

TEST(RestoreSafety, AFileThatIsNotAWholeBackupIsSaidPlainlyAndChangesNothing)
{
    ProfileRig rig;
    rig.userPresets->save(QStringLiteral("Meu Limpo"), quilloFactoryPresets().at(0)->copy());
    await(rig.service->backupNow(rig.targets()));
    const QByteArray good = test::readAll(rig.backupFile());
    QFile::remove(rig.backupFile() + QStringLiteral(".bak"));
    const QString damaged = QStringLiteral("Backup não restaurado: o arquivo está danificado ou cortado; nada foi alterado.");

    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        QString message;
    } cases[] = {
        {"cut short", [&](const QString& p) { test::writeAll(p, good.left(good.size() * 2 / 3)); }, damaged},
        {"a text file", [](const QString& p) { test::writeAll(p, "Lista de músicas do show:\n1. Asa Branca\n"); }, damaged},
        {"an empty file", [](const QString& p) { test::writeAll(p, {}); }, damaged},
        {"JSON that is not an object", [](const QString& p) { test::writeAll(p, "[1, 2, 3]"); }, damaged},
        {"over 32 MiB",
         [](const QString& p) {
             test::writeAll(p, {});
             ASSERT_TRUE(QFile::resize(p, kStoredFileLimit + 1));
         },
         QStringLiteral("Backup não restaurado: o arquivo de backup passa de 32 MB; nada foi alterado.")},
        {"a link to /dev/zero", [](const QString& p) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), p)); },
         QStringLiteral("Backup não restaurado: o backup não é um arquivo comum (é um dispositivo ou um link para um); "
                        "nada foi alterado.")},
        {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); },
         QStringLiteral("Backup não restaurado: no lugar do arquivo de backup há uma pasta; nada foi alterado.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(rig.backupFile());
        QDir(rig.backupFile()).removeRecursively();
        c.make(rig.backupFile());
        const auto before = settledFilesUnder(rig);

        const QString shown = restoreThroughCard(rig);

        EXPECT_EQ(shown, c.message);
        EXPECT_FALSE(shown.contains(QStringLiteral("json.exception")));
        EXPECT_EQ(settledFilesUnder(rig), before) << "every file byte for byte as it was";
    }
    QDir(rig.backupFile()).removeRecursively();
}

// What the kill runs check: the presets, boards and shows are the old ones or the backup's.
enum class State { old, restored, mixed };

// The user presets as stored, in order.
QString presetsText(ProfileRig& rig)
{
    QuilloJson list = QuilloJson::array();
    for (const auto& p : rig.userPresets->loadAll()) list.push_back(p.toJson());
    return QString::fromStdString(list.dump());
}

State stateOf(ProfileRig& rig, const QString& oldPresets, int presetsInBackup, int boardsInBackup, int showsInBackup)
{
    const QList<QuilloUserPreset> presets = rig.userPresets->loadAll();
    const QList<QuilloSongBoard> boards = rig.songBoards->loadAll();
    const int shows = static_cast<int>(await(rig.shows->allShows()).size());
    if (presetsText(rig) == oldPresets && boards.size() == 1 && shows == 1) return State::old;
    if (presets.size() == 1 + presetsInBackup && boards.size() == 1 + boardsInBackup && shows == 1 + showsInBackup)
        return State::restored;
    return State::mixed;
}

// What the restores below start from: one preset, one board and one show of
// the player's own, and a backup of `presets`, `boards` and `shows` others.
// The presets as stored then, for stateOf.
QString ownWorkAndABackup(ProfileRig& rig, int presets, int boards, int shows)
{
    rig.userPresets->save(QStringLiteral("Antigo"), quilloFactoryPresets().at(1)->copy(), std::nullopt,
                          QStringLiteral("1700000000000001"));
    QuilloSongBoard board = boardNumbered(999);
    board.id = QStringLiteral("board-old");
    rig.songBoards->save(board);
    await(rig.shows->createShow(QStringLiteral("Show antigo")));
    test::writeAll(rig.backupFile(), backupOf(presets, boards, shows));
    return presetsText(rig);
}

// A song library whose shows table refuses its `limit`-th row on, as a full
// disk or a broken file would, through SQLite itself; nothing when `limit` is 0.
void failShowsFrom(ProfileRig& rig, int limit)
{
    test::python(QStringLiteral(R"(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.execute("DROP TRIGGER IF EXISTS shows_fail")
if int(sys.argv[2]) > 0:
    c.execute("CREATE TRIGGER shows_fail BEFORE INSERT ON shows WHEN (SELECT count(*) FROM shows) >= " + sys.argv[2]
              + " BEGIN SELECT RAISE(ABORT, 'disco cheio'); END")
c.commit()
)"),
                 {rig.libraryFile(), QString::number(limit)});
}

// The one line the start-up says after finishing a pending restore.
QString finishAtStart(ProfileRig& rig, bool* finished)
{
    SnackBar::shared().dismiss();
    *finished = rig.service->finishPendingRestore(rig.targets()).has_value();
    test::waitFor([] { return !SnackBar::shared().current().isEmpty(); }, 10);
    return SnackBar::shared().current();
}

// The shows step fails after the presets and boards are written: the restore
// is taken back whole, byte for byte, and says so. When even taking it back
// fails, the restore is left to the next start, which says how it went and,
// while the library still fails, keeps the restore for the start after.
TEST(RestoreSafety, ARestoreWhoseShowsFailEndsAllOldOrAllNewAndSaysWhich)
{
    constexpr int kPresets = 5, kBoards = 2, kShows = 3;
    bool breakPreferencesWrites = false;
    QuilloBackupService::Options options;
    ProfileRig* rigAt = nullptr;
    options.beforeShows = [&] {
        // A folder where the preferences' temporary file goes: their next write fails.
        if (breakPreferencesWrites) ASSERT_TRUE(QDir().mkpath(rigAt->preferences->filePath() + QStringLiteral(".tmp")));
    };
    ProfileRig rig(options);
    rigAt = &rig;
    const QString oldPresets = ownWorkAndABackup(rig, kPresets, kBoards, kShows);
    failShowsFrom(rig, 2);  // the first restored show goes in, the second fails
    const QString preferencesFile = rig.preferences->filePath();
    settledFilesUnder(rig);
    const QByteArray preferencesBefore = test::readAll(preferencesFile);
    const QByteArray vaultBefore = test::readAll(QuilloPresetVault::filePath());
    ASSERT_FALSE(vaultBefore.isEmpty());

    // All old: the presets and boards put back as they were stored.
    const QString undone = restoreThroughCard(rig);
    EXPECT_EQ(undone, QStringLiteral("Backup não restaurado: os shows não puderam ser gravados (disco cheio); nada foi alterado."));
    settledFilesUnder(rig);
    EXPECT_EQ(test::readAll(preferencesFile), preferencesBefore) << "the preferences byte for byte";
    EXPECT_EQ(test::readAll(QuilloPresetVault::filePath()), vaultBefore) << "the preset vault byte for byte";
    EXPECT_EQ(stateOf(rig, oldPresets, kPresets, kBoards, kShows), State::old);
    EXPECT_FALSE(QFile::exists(rig.service->pendingRestoreFilePath()));
    rig.restart();
    EXPECT_FALSE(rig.service->finishPendingRestore(rig.targets()).has_value()) << "nothing left for the next start";
    EXPECT_EQ(stateOf(rig, oldPresets, kPresets, kBoards, kShows), State::old);

    // Taking the presets back fails too: the next start finishes the restore, and the message says so.
    breakPreferencesWrites = true;
    const QString leftForLater = restoreThroughCard(rig);
    breakPreferencesWrites = false;
    EXPECT_EQ(leftForLater, QStringLiteral("Backup não restaurado: os shows não puderam ser gravados (disco cheio); os "
                                           "presets e song boards já são os do backup, e a restauração será concluída "
                                           "no próximo início."));
    EXPECT_TRUE(QFile::exists(rig.service->pendingRestoreFilePath()));
    ASSERT_TRUE(QDir(preferencesFile + QStringLiteral(".tmp")).removeRecursively());

    // A next start while the library still fails: the restore is kept, and the player told.
    rig.restart();
    bool finished = true;
    EXPECT_EQ(finishAtStart(rig, &finished),
              QStringLiteral("A restauração do backup interrompida não foi concluída: os shows não puderam ser gravados "
                             "(disco cheio). Ela será tentada de novo no próximo início."));
    EXPECT_FALSE(finished);
    EXPECT_TRUE(QFile::exists(rig.service->pendingRestoreFilePath())) << "kept, not put aside";
    EXPECT_FALSE(QFile::exists(rig.service->pendingRestoreFilePath() + QStringLiteral(".damaged")));

    // The start after, with the library well again: all new.
    failShowsFrom(rig, 0);
    rig.restart();
    EXPECT_EQ(finishAtStart(rig, &finished), QStringLiteral("A restauração do backup interrompida foi concluída."));
    EXPECT_TRUE(finished);
    EXPECT_EQ(stateOf(rig, oldPresets, kPresets, kBoards, kShows), State::restored);
    EXPECT_FALSE(QFile::exists(rig.service->pendingRestoreFilePath()));
}

// The child of the kill runs: one restore in the home it is given.
TEST(RestoreSafety, KilledChild)
{
    const QString home = qEnvironmentVariable("QUILLO_RESTORE_CHILD_HOME");
    if (home.isEmpty()) GTEST_SKIP() << "run by RestoreKilledAtRandomPointsIsAllOldOrAllNew";
    ProfileRig rig({}, home);
    await(rig.service->restore(rig.targets()));
}

TEST(RestoreSafety, RestoreKilledAtRandomPointsIsAllOldOrAllNew)
{
    constexpr int kPresets = 600, kBoards = 40, kShows = 30;
    QTemporaryDir work;
    const QString model = work.filePath(QStringLiteral("model"));
    QString oldPresets;
    ASSERT_TRUE(QDir().mkpath(model));
    {
        ProfileRig rig({}, model);
        oldPresets = ownWorkAndABackup(rig, kPresets, kBoards, kShows);
    }

    const auto runChild = [&](const QString& home, int killAfterMs) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLO_RESTORE_CHILD_HOME"), home);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RestoreSafety.KilledChild")});
        EXPECT_TRUE(child.waitForStarted(30'000));
        if (killAfterMs >= 0 && !child.waitForFinished(killAfterMs)) child.kill();
        if (child.state() != QProcess::NotRunning) EXPECT_TRUE(child.waitForFinished(120'000));
        return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    };
    const auto copyOfModel = [&](const QString& name) {
        const QString home = work.filePath(name);
        EXPECT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), model, home}), 0);
        return home;
    };

    // One whole run: how long a restore takes in a child, and what "all new" is.
    QElapsedTimer clock;
    clock.start();
    const QString whole = copyOfModel(QStringLiteral("whole"));
    ASSERT_TRUE(runChild(whole, -1));
    const int wholeMs = static_cast<int>(clock.elapsed());
    {
        ProfileRig rig({}, whole);
        ASSERT_EQ(stateOf(rig, oldPresets, kPresets, kBoards, kShows), State::restored);
    }

    std::mt19937 random(104);
    int killedBefore = 0, killedDuring = 0, finished = 0;
    for (int run = 0; run < 20; ++run) {
        const int killAfter = std::uniform_int_distribution<int>(0, wholeMs)(random);
        SCOPED_TRACE(testing::Message() << "run " << run << ", killed after " << killAfter << " ms of " << wholeMs);
        const QString home = copyOfModel(QStringLiteral("run-%1").arg(run));
        runChild(home, killAfter);
        ProfileRig rig({}, home);
        const bool pending = QFile::exists(rig.service->pendingRestoreFilePath());
        const State afterKill = stateOf(rig, oldPresets, kPresets, kBoards, kShows);
        if (!pending) {
            EXPECT_NE(afterKill, State::mixed) << "no restore to finish, so nothing may be half-done";
            (afterKill == State::old ? killedBefore : finished) += 1;
            continue;
        }
        ++killedDuring;
        rig.restart();  // the next start
        ASSERT_TRUE(rig.service->finishPendingRestore(rig.targets()).has_value());
        EXPECT_EQ(stateOf(rig, oldPresets, kPresets, kBoards, kShows), State::restored);
        EXPECT_FALSE(QFile::exists(rig.service->pendingRestoreFilePath()));
    }
    std::printf("kill runs: %d all old, %d finished at the next start, %d all new\n", killedBefore, killedDuring, finished);
}

}  // namespace
}  // namespace quillo::app
