// The guitarist's presets and song boards against faults from outside: the
// preferences lost or damaged, the vault damaged in every way a disk or a hand
// can damage it, files replaced by endless devices, one bad entry in a list.
// After each fault the presets and boards are counted and compared: nothing lost.
#include "live_test_support.h"

#include "features/presets/preset_stores.h"
#include "features/presets/preset_vault.h"
#include "features/presets/ready_made_presets.h"
#include "shared/atomic_file.h"
#include "shared/preferences_store.h"
#include "shared/short_messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <random>

#include <sys/resource.h>
#include <unistd.h>

using namespace quillo::app;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray randomBytes(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xff);
    return bytes;
}

// While it lives, no file of this process may grow past `bytes`: a write that
// would is cut short and then fails, the way it does on a disk that fills up.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_previousSignal = std::signal(SIGXFSZ, SIG_IGN);  // fail the write, do not end the process
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousSignal);
    }

private:
    rlimit m_previous{};
    void (*m_previousSignal)(int) = nullptr;
};

// The queued short messages delivered, and what is on screen.
QString shortMessageOnScreen()
{
    QCoreApplication::processEvents();
    return ShortMessages::shared().current();
}

class StoredDataFaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShortMessages::shared().dismiss();
        reopenPreferences();
    }
    void TearDown() override
    {
        QuilloPresetVault::waitForIdle();
        ShortMessages::shared().dismiss();
    }

    QString prefsPath() const { return home.path() + QStringLiteral("/prefs.json"); }
    QString vaultPath() const { return QuilloPresetVault::filePath(); }
    void reopenPreferences()
    {
        store.reset();
        preferences.reset();
        preferences = std::make_unique<PreferencesStore>(prefsPath());
        store = std::make_unique<QuilloUserPresetStore>(*preferences);
    }
    void seed() { QuilloReadyMadePresets::seed(*store, *preferences, [](const QString&) {}); }
    QuilloUserPreset named(const QString& name) const
    {
        for (const auto& p : store->loadAll())
            if (p.name == name) return p;
        return {QString(), QString(), QuilloPresetValues(QString()), std::nullopt};
    }
    // Every stored preset and board, as their stored JSON: what must survive.
    QuilloJson everything() const
    {
        QuilloJson all = QuilloJson::array();
        for (const auto& p : store->loadAll()) all.push_back(p.toJson());
        for (const auto& b : QuilloSongPresetStore(*preferences).loadAll()) all.push_back(b.toJson());
        return all;
    }
    // A played-in installation: the ready-made presets, "CLEAN PRO" edited, the
    // seeded "LEAD PRO" replaced by one of the player's own, a board.
    void playedInInstallation()
    {
        seed();
        QuilloUserPreset clean = named(QStringLiteral("CLEAN PRO"));
        clean.values.ampGain = 7.25;
        store->save(clean.name, clean.values, clean.cabinetIrId, clean.id);
        store->remove(named(QStringLiteral("LEAD PRO")).id);
        QuilloPresetValues mine(QStringLiteral("LEAD PRO"));
        mine.ampGain = 8.5;
        store->save(QStringLiteral("LEAD PRO"), mine);
        QuilloSongBoard board;
        board.id = QStringLiteral("b1");
        board.songName = QStringLiteral("Asa Branca");
        board.songSlots[0] = QuilloSongSlot{QuilloSongPresetBaseSource::myPreset, clean.id, clean.name, clean.values};
        QuilloSongPresetStore(*preferences).save(board);
        QuilloPresetVault::waitForIdle();
    }

    quillo::test::ScopedHome home;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<QuilloUserPresetStore> store;
};

}  // namespace

// Losing the preferences lost the retirement's mark with them: the restore
// brought every preset back and the retirement then deleted, by name, the
// edited "CLEAN PRO" and the player's own "LEAD PRO".
TEST_F(StoredDataFaultsTest, LostPreferencesDoNotRunTheRetirementAgain)
{
    playedInInstallation();
    const QuilloJson before = everything();
    ASSERT_EQ(before.size(), 25u);  // 24 ready-made (one of them the player's own) and one board

    for (const char* damage : {"deleted", "truncated", "garbage"}) {
        store.reset();
        preferences.reset();
        QFile::remove(prefsPath() + ".bak");
        const QByteArray text = readBytes(prefsPath());
        if (damage == std::string("deleted")) QFile::remove(prefsPath());
        else if (damage == std::string("truncated")) writeBytes(prefsPath(), text.left(text.size() / 2));
        else writeBytes(prefsPath(), randomBytes(4000, 7));
        reopenPreferences();
        ASSERT_FALSE(preferences->contains(QString::fromLatin1(kQuilloUserPresetsKey))) << damage;

        EXPECT_EQ(QuilloPresetVault::restore(*preferences).result(), 25) << damage;
        seed();
        QuilloPresetVault::waitForIdle();
        EXPECT_EQ(everything(), before) << damage;
        EXPECT_EQ(named(QStringLiteral("CLEAN PRO")).values.ampGain, 7.25) << damage;
        EXPECT_EQ(named(QStringLiteral("LEAD PRO")).values.ampGain, 8.5) << damage;
        EXPECT_EQ(preferences->getBool(QString::fromLatin1(QuilloReadyMadePresets::kRetirementKey)), true);
    }
    // What could not be read was kept aside, never deleted.
    EXPECT_EQ(readBytes(prefsPath() + ".damaged-2"), randomBytes(4000, 7));
}

// The vault unreadable in each way a disk or a hand damages it, with a good
// backup: everything comes back from the backup, later saves go on, and the
// damaged file is kept aside.
TEST_F(StoredDataFaultsTest, AnUnreadableVaultFallsBackToItsBackupAndSavesGoOn)
{
    playedInInstallation();
    // One more save, so that the backup holds every preset and board.
    QuilloSongPresetStore(*preferences).save(QuilloSongPresetStore(*preferences).loadAll().at(0));
    QuilloPresetVault::waitForIdle();
    const QuilloJson before = everything();
    const bool root = ::geteuid() == 0;

    struct Damage { const char* name; std::function<void(const QString&)> apply; };
    const std::vector<Damage> damages{
        {"random bytes", [](const QString& p) { writeBytes(p, randomBytes(5000, 11)); }},
        {"one invalid UTF-8 byte",
         [](const QString& p) {
             QByteArray text = readBytes(p);
             text[text.indexOf("Asa Branca")] = '\xff';
             writeBytes(p, text);
         }},
        {"a folder in its place", [](const QString& p) { QFile::remove(p); QDir().mkpath(p + "/inside"); }},
        {"a link to /dev/zero", [](const QString& p) { QFile::remove(p); QFile::link("/dev/zero", p); }},
        {"over the size limit",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.resize(kPresetStoreFileLimit + 1));  // sparse: nothing is really written
         }},
        {"no read permission", [](const QString& p) { QFile::setPermissions(p, QFileDevice::WriteOwner); }},
    };
    for (const Damage& d : damages) {
        if (root && d.name == std::string("no read permission")) continue;  // root reads it anyway
        const QByteArray goodBackup = readBytes(vaultPath() + ".bak");
        d.apply(vaultPath());
        // The preferences lost too: only the vault's backup holds the presets now.
        store.reset();
        preferences.reset();
        QFile::remove(prefsPath());
        QFile::remove(prefsPath() + ".bak");
        reopenPreferences();

        EXPECT_EQ(QuilloPresetVault::restore(*preferences).result(), 25) << d.name;
        EXPECT_EQ(everything(), before) << d.name;
        EXPECT_TRUE(shortMessageOnScreen().isEmpty()) << d.name;

        // The restore wrote a new main file and kept the damaged one aside.
        EXPECT_TRUE(QFileInfo(vaultPath()).isFile()) << d.name;
        EXPECT_TRUE(somethingAt(vaultPath() + ".damaged")) << d.name;
        EXPECT_EQ(readBytes(vaultPath() + ".bak"), goodBackup) << d.name;
        store->save(QStringLiteral("Depois"), QuilloPresetValues(QStringLiteral("v")));
        QuilloPresetVault::waitForIdle();
        EXPECT_EQ((*QuilloPresetVault::read())[kQuilloUserPresetsKey].size(), 25u) << d.name;
        store->remove(named(QStringLiteral("Depois")).id);
        // One more save, so that the backup again holds exactly what is stored.
        QuilloSongPresetStore(*preferences).save(QuilloSongPresetStore(*preferences).loadAll().at(0));
        QuilloPresetVault::waitForIdle();

        // Ready for the next damage: the aside copy out of the way.
        QFile::setPermissions(vaultPath() + ".damaged", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QDir(vaultPath() + ".damaged").removeRecursively();
        QFile::remove(vaultPath() + ".damaged");
    }
}

TEST_F(StoredDataFaultsTest, AVaultAndBackupBothUnreadableAreKeptAsideAndThePlayerIsTold)
{
    playedInInstallation();
    const QuilloJson before = everything();
    writeBytes(vaultPath(), randomBytes(3000, 1));
    writeBytes(vaultPath() + ".bak", "{\"quillo_user_presets_v1\": [\xff]}");

    EXPECT_EQ(QuilloPresetVault::restore(*preferences).result(), 0);
    EXPECT_EQ(shortMessageOnScreen(), QString::fromUtf8(kQuilloVaultUnreadableMessage));
    EXPECT_EQ(everything(), before);  // the preferences are untouched
    EXPECT_EQ(readBytes(vaultPath() + ".damaged"), randomBytes(3000, 1));
    EXPECT_EQ(readBytes(vaultPath() + ".bak.damaged"), QByteArray("{\"quillo_user_presets_v1\": [\xff]}"));
    // The new vault is written from the preferences: every preset and board is in it.
    const auto vault = QuilloPresetVault::read();
    ASSERT_TRUE(vault.has_value());
    EXPECT_EQ((*vault)[kQuilloUserPresetsKey].size(), 24u);
    EXPECT_EQ((*vault)[kQuilloSongBoardsKey].size(), 1u);
}

// Links to /dev/zero and files past the limit used to be read whole (3 GB in
// a second); a preferences file nested 100 000 deep overflowed the stack.
TEST_F(StoredDataFaultsTest, NoStoredFileCanExhaustMemoryAndTheBackupIsUsedInstead)
{
    playedInInstallation();
    const QuilloJson before = everything();
    store.reset();
    preferences.reset();
    QFile::remove(prefsPath() + ".bak");
    ASSERT_TRUE(QFile::copy(prefsPath(), prefsPath() + ".bak"));
    const QByteArray good = readBytes(prefsPath());
    QByteArray deep = good;
    deep.chop(deep.size() - deep.lastIndexOf('}'));
    deep += ",\"unknown\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";

    struct Damage { const char* name; std::function<void()> apply; };
    const std::vector<Damage> damages{
        {"link to /dev/zero", [&] { QFile::link("/dev/zero", prefsPath()); }},
        {"over the size limit", [&] { writeBytes(prefsPath(), good); QFile f(prefsPath()); f.open(QIODevice::ReadWrite); f.resize(kStoredFileLimit + 1); }},
        {"nested 100 000 deep", [&] { writeBytes(prefsPath(), deep); }},
    };
    for (const Damage& d : damages) {
        QFile::remove(prefsPath());
        d.apply();
        reopenPreferences();
        EXPECT_TRUE(everything() == before) << d.name << ": " << everything().size() << " of " << before.size();
        store.reset();
        preferences.reset();
    }
}

// The copy to the backup on a disk that fills up part way used to leave the
// backup empty. Here the file-size limit makes the write fail part way, as a
// full disk does (a 300 KiB disk fills at the same point).
TEST_F(StoredDataFaultsTest, AFullDiskNeverEmptiesABackup)
{
    const QString target = home.path() + QStringLiteral("/quillo_presets.json");
    const QByteArray previous(200000, 'p');  // the backup in place
    const QByteArray current(150000, 'c');   // the file about to be backed up
    const QByteArray next(1000, 'n');
    ASSERT_TRUE(writeFileAtomically(target, previous, CurrentFile::replace));
    ASSERT_TRUE(writeFileAtomically(target, current, CurrentFile::backUp));
    ASSERT_EQ(readBytes(target + ".bak"), previous);

    FileSizeLimit full(100000);  // room for the new file, not for the backup copy
    QString error;
    EXPECT_FALSE(writeFileAtomically(target, next, CurrentFile::backUp, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readBytes(target + ".bak"), previous);
    EXPECT_EQ(readBytes(target), current);
    EXPECT_FALSE(somethingAt(target + ".tmp"));
    EXPECT_FALSE(somethingAt(target + ".bak.tmp"));
}

// A wrong type in one entry made the whole list unreadable: no ready-made
// presets, every later save refused. Now the rest loads, the player is told
// once, and the bad entry stays in the stored text where it was.
TEST_F(StoredDataFaultsTest, OneBadEntryHidesNothingElseAndIsKeptAsStored)
{
    QuilloJson presets = QuilloJson::array();
    presets.push_back(QuilloUserPreset{"1", "Primeiro", QuilloPresetValues("v"), {}}.toJson());
    presets.push_back(QuilloJson::parse(R"({"id":"2","name":5,"values":{}})"));
    presets.push_back(QuilloUserPreset{"3", "Terceiro", QuilloPresetValues("v"), {}}.toJson());
    presets.push_back(7);
    const QuilloJson bad = presets[1];
    QuilloJson boards = QuilloJson::array();
    boards.push_back(QuilloJson::parse(R"({"id":"b0","songName":"x","slots":[{"values":{}}]})"));
    QuilloSongBoard good;
    good.id = "b1";
    good.songName = "Asa Branca";
    boards.push_back(good.toJson());
    preferences->setString(QString::fromLatin1(kQuilloUserPresetsKey), QString::fromStdString(presets.dump()));
    preferences->setString(QString::fromLatin1(kQuilloSongBoardsKey), QString::fromStdString(boards.dump()));

    const auto loaded = store->loadAll();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].name, "Primeiro");
    EXPECT_EQ(loaded[1].name, "Terceiro");
    EXPECT_EQ(shortMessageOnScreen(),
              QStringLiteral("2 presets ilegíveis foram ignorados; continuam guardados como estavam."));
    ShortMessages::shared().dismiss();
    store->loadAll();
    EXPECT_TRUE(shortMessageOnScreen().isEmpty());  // told once for the same stored text

    QuilloSongPresetStore boardStore(*preferences);
    ASSERT_EQ(boardStore.loadAll().size(), 1);
    EXPECT_EQ(boardStore.loadAll()[0].songName, "Asa Branca");
    EXPECT_EQ(shortMessageOnScreen(),
              QStringLiteral("1 quadro de música ilegível foi ignorado; continua guardado como estava."));

    // The ready-made presets are added, saves and deletes go on, the bad entries stay.
    seed();
    EXPECT_EQ(store->loadAll().size(), 2 + 24);
    store->remove("1");
    store->save("Terceiro editado", QuilloPresetValues("v"), std::nullopt, QString("3"));
    const QuilloJson stored = QuilloJson::parse(preferences->getString(QString::fromLatin1(kQuilloUserPresetsKey))->toStdString());
    EXPECT_EQ(stored[0], bad);
    EXPECT_EQ(stored[1], 7);
    EXPECT_EQ(stored.back()["name"], "Terceiro editado");
    QuilloPresetVault::waitForIdle();
    EXPECT_EQ((*QuilloPresetVault::read())[kQuilloUserPresetsKey], stored);
}
