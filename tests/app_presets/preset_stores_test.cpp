// User presets, song boards and the preset vault: the stored forms, the vault
// file as an independent reader sees it, restore counts, the worker's order,
// overlapping saves, damaged and unwritable files, and the start-up restore.
#include "live_test_support.h"

#include "core/app_startup.h"
#include "features/presets/factory_presets.h"
#include "features/presets/preset_stores.h"
#include "features/presets/preset_vault.h"
#include "shared/app_folders.h"
#include "shared/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

using namespace quillo::app;
using quillo::test::goldenText;
using quillo::test::ScopedHome;

namespace {

// Returns an empty string when the file cannot be opened, so a missing file compares equal to an
// empty one.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Creates the parent folders first and truncates, so a path can be filled whether or not it
// exists. The ASSERT only returns from this helper, not from the calling test.
void writeText(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The debug lines printed while it lives.
class DebugLines {
public:
    // The list is static because a Qt message handler is a plain function pointer with no object
    // to write to. Clearing it here means each instance sees only the messages logged after it was
    // made.
    DebugLines() { s_lines.clear(); m_previous = qInstallMessageHandler(&collect); }
    // Puts back the handler that was active before, so later code logs as it did before this
    // object existed.
    ~DebugLines() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    static void collect(QtMsgType, const QMessageLogContext&, const QString& text) { s_lines << text; }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

class PresetStoresTest : public ::testing::Test {
protected:
    ScopedHome home;
    QString prefsPath() const { return home.path() + "/prefs.json"; }
    // Members are initialised in declaration order, so home exists before the store opens
    // prefs.json under it, and the store is destroyed before the home folder.
    std::unique_ptr<PreferencesStore> prefs = std::make_unique<PreferencesStore>(prefsPath());
    QString vaultPath() const { return QuilloPresetVault::filePath(); }
    // Waits for queued vault work, so no write runs after the test's home folder has gone.
    void TearDown() override { QuilloPresetVault::waitForIdle(); }
};

// Builds a stored user-preset array whose entries carry the given ids, in the order given, with
// names "P" followed by the id.
QuilloJson presetsWithIds(std::initializer_list<const char*> ids)
{
    QuilloJson list = QuilloJson::array();
    for (const char* id : ids) list.push_back(QuilloUserPreset{id, QString("P") + id, QuilloPresetValues("v"), {}}.toJson());
    return list;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records.

TEST(PresetRecords, UserPresetAndSongBoardForms)
{
    const QuilloUserPreset p{"17", "Palco", QuilloPresetValues("v"), std::nullopt};
    const QuilloJson j = p.toJson();
    // The first 40 characters fix the key order id, name, values, and show that values writes its
    // own id first.
    EXPECT_EQ(j.dump().substr(0, 40), R"({"id":"17","name":"Palco","values":{"id")");
    // A missing cabinet IR is written as an explicit null rather than left out, and that null
    // reads back as no value.
    ASSERT_TRUE(j.contains("cabinetIrId"));
    EXPECT_TRUE(j["cabinetIrId"].is_null());
    EXPECT_FALSE(QuilloUserPreset::fromJson(j).cabinetIrId.has_value());
    // A numeric id and a values array are both format errors.
    EXPECT_THROW(QuilloUserPreset::fromJson(QuilloJson::parse(R"({"id":1,"name":"x","values":{"id":"v"}})")),
                 QuilloFormatError);
    EXPECT_THROW(QuilloUserPreset::fromJson(QuilloJson::parse(R"({"id":"1","name":"x","values":[]})")),
                 QuilloFormatError);

    const QuilloJson slot = QuilloJson::parse(
        R"({"baseSource":"myPreset","basePresetId":"9","basePresetName":"Meu","values":{"id":"s"}})");
    QuilloJson stored = QuilloJson::object();
    stored["id"] = "b";
    stored["songName"] = "Asa Branca";
    // A null entry in slots is an empty slot. The board always has eight slots, so the short list
    // is padded and toJson writes eight entries.
    stored["slots"] = QuilloJson::array({slot, nullptr, slot});
    const auto board = QuilloSongBoard::fromJson(stored);
    EXPECT_TRUE(board.songSlots[0].has_value());
    EXPECT_FALSE(board.songSlots[1].has_value());
    EXPECT_TRUE(board.songSlots[2].has_value());
    for (std::size_t i = 3; i < 8; ++i) EXPECT_FALSE(board.songSlots[i].has_value());
    EXPECT_EQ(board.songSlots[0]->baseSource, QuilloSongPresetBaseSource::myPreset);
    EXPECT_EQ(board.toJson()["slots"].size(), 8u);
    // Reading the written form and writing it again gives the same JSON.
    EXPECT_EQ(QuilloSongBoard::fromJson(board.toJson()).toJson(), board.toJson());

    const auto bare = QuilloSongBoard::fromJson(QuilloJson::parse(R"({"id":"b","songName":"x"})"));
    for (const auto& s : bare.songSlots) EXPECT_FALSE(s.has_value());
    // A baseSource that is not a known name, including the empty string, null and a number, reads
    // as factory.
    for (const char* source : {R"("")", R"("banco")", "null", "3"}) {
        QuilloJson s = slot;
        s["baseSource"] = QuilloJson::parse(source);
        EXPECT_EQ(QuilloSongSlot::fromJson(s).baseSource, QuilloSongPresetBaseSource::factory) << source;
    }
    QuilloJson nine = board.toJson();
    for (int i = 0; i < 3; ++i) nine["slots"].push_back(slot);
    // Eleven slots read the same as the first eight.
    EXPECT_EQ(QuilloSongBoard::fromJson(nine).toJson(), board.toJson());  // beyond the eighth: ignored
}

// ---------------------------------------------------------------------------
// Stores.

TEST_F(PresetStoresTest, SaveGivesAMicrosecondIdStoresACopyAndMovesTheSavedPresetLast)
{
    QuilloUserPresetStore store(*prefs);
    QuilloPresetValues values("clean");
    const QuilloUserPreset first = store.save("Um", values);
    EXPECT_GE(first.id.size(), 16);
    // The id is all digits and at least 16 characters long.
    EXPECT_TRUE(QRegularExpression("^[0-9]+$").match(first.id).hasMatch());
    // The store keeps its own copy. Changing values afterwards leaves the saved 30 in both the
    // returned record and the stored list.
    values.reverbMixPercent = 77;  // the caller's object changes later
    EXPECT_EQ(first.values.reverbMixPercent, 30.0);
    EXPECT_EQ(store.loadAll().at(0).values.reverbMixPercent, 30.0);

    const QuilloUserPreset second = store.save("Dois", values, QString("quillo_v30_mix"));
    store.save("Tres", values);
    EXPECT_NE(first.id, second.id);
    // Saving with an existing id replaces that preset with the new name and values (77) and moves
    // it to the end, giving the order Dois, Tres, Um de novo.
    store.save("Um de novo", values, std::nullopt, first.id);
    const auto all = store.loadAll();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].name, "Dois");
    EXPECT_EQ(all[0].cabinetIrId, "quillo_v30_mix");
    EXPECT_EQ(all[1].name, "Tres");
    EXPECT_EQ(all[2].name, "Um de novo");
    EXPECT_EQ(all[2].id, first.id);
    EXPECT_EQ(all[2].values.reverbMixPercent, 77.0);

    // An id that matches nothing is used as given for a new preset at the end. Removing an unknown
    // id changes nothing, so adding one and removing one leaves the count at 3.
    store.save("Novo id", values, std::nullopt, QString("inexistente"));
    EXPECT_EQ(store.loadAll().back().id, "inexistente");
    store.remove(second.id);
    store.remove("nunca");
    EXPECT_EQ(store.loadAll().size(), 3);

    // The vault holds the same array under the same key.
    store.lastMirror().waitForFinished();
    // Once the last mirror has finished, the vault section and the preference string hold the same
    // dump text.
    const auto vault = QuilloPresetVault::read();
    ASSERT_TRUE(vault.has_value());
    EXPECT_EQ((*vault)[kQuilloUserPresetsKey].dump(), prefs->getString(kQuilloUserPresetsKey)->toStdString());
}

TEST_F(PresetStoresTest, SongBoardsSaveWithoutCopyMoveLastAndMirror)
{
    QuilloSongPresetStore store(*prefs);
    QuilloSongBoard board;
    board.id = "b1";
    board.songName = "Asa Branca";
    board.songSlots[2] = QuilloSongSlot{QuilloSongPresetBaseSource::myPreset, "7", "Meu", QuilloPresetValues("s")};
    store.save(board);
    QuilloSongBoard other;
    other.id = "b2";
    other.songName = "Xote";
    store.save(other);
    // Saving the same board again adds no second entry; it moves b1 after b2, as the loaded order
    // shows.
    store.save(board);
    const auto all = store.loadAll();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].id, "b2");
    EXPECT_EQ(all[1].songSlots[2]->basePresetName, "Meu");
    store.remove("b2");
    store.lastMirror().waitForFinished();
    EXPECT_EQ((*QuilloPresetVault::read())[kQuilloSongBoardsKey].dump(),
              prefs->getString(kQuilloSongBoardsKey)->toStdString());
}

TEST_F(PresetStoresTest, AnUnreadableStoredListFailsAndNothingIsWritten)
{
    QuilloUserPresetStore store(*prefs);
    // A list that is not a JSON array; one bad entry is skipped instead (stored_data_faults_test).
    for (const char* bad : {"[{\"id\":", "{}", "\"texto\""}) {
        // None of the values is a JSON array: one is a truncated document, one an object and one a
        // string.
        prefs->setString(kQuilloUserPresetsKey, bad);
        EXPECT_ANY_THROW(store.loadAll()) << bad;
        EXPECT_ANY_THROW(store.save("novo", QuilloPresetValues("v"))) << bad;
        EXPECT_ANY_THROW(store.remove("1")) << bad;
        // The stored string is unchanged, so the failed save and remove wrote nothing back.
        EXPECT_EQ(prefs->getString(kQuilloUserPresetsKey), QString(bad));
    }
    // An empty stored string reads as an empty list, not an error.
    prefs->setString(kQuilloUserPresetsKey, "");
    EXPECT_TRUE(store.loadAll().isEmpty());
}

TEST_F(PresetStoresTest, OverlappingSavesFromTwoThreadsAreAllKept)
{
    // The ready-made seeding and the user saving at the same moment.
    QuilloUserPresetStore seeding(*prefs);
    // Two store objects share one preference store, so neither can rely on its own view of the
    // list.
    QuilloUserPresetStore user(*prefs);
    std::thread a([&] {
        for (int i = 0; i < 25; ++i) seeding.save(QString("seed %1").arg(i), QuilloPresetValues("v"));
    });
    std::thread b([&] {
        for (int i = 0; i < 25; ++i) user.save(QString("user %1").arg(i), QuilloPresetValues("v"));
    });
    a.join();
    b.join();
    const auto all = seeding.loadAll();
    // 25 saves from each thread give 50 entries with 50 different ids, so no save overwrote
    // another and no two saves got the same id.
    EXPECT_EQ(all.size(), 50);
    QSet<QString> ids;
    for (const auto& p : all) ids.insert(p.id);
    EXPECT_EQ(ids.size(), 50);
    QuilloPresetVault::waitForIdle();
    // After the worker drains, the vault section also holds all 50.
    EXPECT_EQ((*QuilloPresetVault::read())[kQuilloUserPresetsKey].size(), 50u);
}

// ---------------------------------------------------------------------------
// The vault file.

TEST_F(PresetStoresTest, TheVaultLayoutIsTheOneWrittenDownAndAnIndependentReaderAgrees)
{
    // The fixture's fresh home has no vault file yet, so the first save creates it.
    ASSERT_FALSE(QFile::exists(vaultPath()));
    QuilloPresetVault::saveSection(kQuilloUserPresetsKey, QuilloJson::parse(R"([{"id":"1","name":"Palco"}])"));
    QuilloPresetVault::waitForIdle();
    const QString first = readText(vaultPath());
    QuilloPresetVault::saveSection(kQuilloSongBoardsKey, QuilloJson::array());
    QuilloPresetVault::waitForIdle();
    QString text = readText(vaultPath());
    // Writing the second section first copied the previous main file to .bak, so the backup equals
    // the text from after the first save.
    EXPECT_EQ(readText(vaultPath() + ".bak"), first);

    // savedAt is written with three or six fractional digits. The captured timestamp is replaced
    // by a placeholder before the comparison; the golden text ends in a newline that the file
    // lacks.
    const QRegularExpression savedAt(R"re("savedAt": "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.(\d{3}|\d{6}))")re");
    const auto match = savedAt.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    text.replace(match.captured(1), "<SAVED_AT>");
    EXPECT_EQ(text.toStdString() + "\n", goldenText("vault_layout.json"));

    // Python's json module reads the file and sees the members in file order.
    QProcess python;
    // The script prints the top-level keys in the order Python reads them, then the first preset's
    // name. This checks the file as plain UTF-8 JSON, read by code other than the vault's.
    python.start("/usr/bin/python3", {"-c", "import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); "
                                            "print(','.join(d.keys())); print(d['quillo_user_presets_v1'][0]['name'])",
                                      vaultPath()});
    ASSERT_TRUE(python.waitForFinished(30000));
    // The section saved first comes first, then version and savedAt, then the section saved later.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
              "quillo_user_presets_v1,version,savedAt,quillo_song_boards_v1\nPalco\n");

    // A second save of a section replaces it in place.
    QuilloPresetVault::saveSection(kQuilloUserPresetsKey, QuilloJson::array());
    QuilloPresetVault::waitForIdle();
    const auto vault = QuilloPresetVault::read();
    // The replaced user-preset section keeps its place as the first member.
    EXPECT_EQ(vault->begin().key(), kQuilloUserPresetsKey);
    EXPECT_TRUE((*vault)[kQuilloUserPresetsKey].empty());
}

TEST_F(PresetStoresTest, RestoreCountsWhatThePreferencesLackAndPreferencesWin)
{
    QuilloJson vault = QuilloJson::object();
    vault[kQuilloUserPresetsKey] = presetsWithIds({"1", "2"});
    vault[kQuilloSongBoardsKey] = QuilloJson::parse(R"([{"id":"b","songName":"x"}])");
    // The vault is written by hand with a one-space indent, not by the vault's own writer.
    writeText(vaultPath(), QByteArray::fromStdString(vault.dump(1)));

    // The preferences start empty, so both presets and the one board are restored: 2 + 1 = 3.
    EXPECT_EQ(QuilloPresetVault::restore(*prefs).result(), 3);
    EXPECT_EQ(QuilloUserPresetStore(*prefs).loadAll().size(), 2);
    EXPECT_EQ(QuilloSongPresetStore(*prefs).loadAll().size(), 1);

    // Everything present: nothing restored, the preferences untouched, and the vault, which
    // already holds exactly that, not rewritten (with thousands of presets that is most of a start).
    const QString stored = *prefs->getString(kQuilloUserPresetsKey);
    const QString savedBefore = readText(vaultPath());
    // A 2 ms pause makes any rewrite carry a different savedAt, so unchanged file text shows that
    // no write happened.
    QThread::msleep(2);
    EXPECT_EQ(QuilloPresetVault::restore(*prefs).result(), 0);
    EXPECT_EQ(*prefs->getString(kQuilloUserPresetsKey), stored);
    EXPECT_EQ(readText(vaultPath()), savedBefore);

    // The preferences' own version of a record wins; missing, repeated or absent ids come back once.
    prefs->setString(kQuilloUserPresetsKey, QString::fromStdString(presetsWithIds({"2"}).dump()));
    QuilloJson odd = presetsWithIds({"1", "2", "1"});
    odd.push_back(QuilloJson::parse(R"({"name":"sem id"})"));
    odd.push_back(QuilloJson::parse(R"({"name":"sem id também"})"));
    odd.push_back(7);
    vault[kQuilloUserPresetsKey] = odd;
    writeText(vaultPath(), QByteArray::fromStdString(vault.dump(1)));
    // Two items are added: "1" once and the first entry without an id. The preferences' "2" stays
    // first, and the repeated "1", the second entry without an id and the number are left out.
    EXPECT_EQ(QuilloPresetVault::restore(*prefs).result(), 2);
    const QuilloJson merged = QuilloJson::parse(prefs->getString(kQuilloUserPresetsKey)->toStdString());
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0]["id"], "2");
    EXPECT_EQ(merged[1]["id"], "1");
    EXPECT_EQ(merged[2]["name"], "sem id");
}

TEST_F(PresetStoresTest, OperationsRunInTheOrderRequestedAndAFailureDoesNotBlockTheNext)
{
    // The Documents folder blocked by a plain file: the first saves fail.
    const QString documents = AppFolders::documents();
    // Removing the folder and writing a file at its path stops the vault from creating its folder,
    // so the save fails.
    QDir(documents).removeRecursively();
    writeText(documents, "not a folder");
    DebugLines debug;
    QuilloPresetVault::saveSection(kQuilloUserPresetsKey, presetsWithIds({"lost"}));
    QuilloPresetVault::waitForIdle();
    // The failed save logs exactly one line, naming the section.
    ASSERT_EQ(debug.lines().size(), 1);
    EXPECT_TRUE(debug.lines()[0].startsWith("QUILLO COFRE: não gravou (quillo_user_presets_v1): ")) << debug.lines()[0].toStdString();
    // Removing the file lets later operations create the folder again.
    QFile::remove(documents);

    prefs->setString(kQuilloUserPresetsKey, QString::fromStdString(presetsWithIds({"p"}).dump()));
    // The restore is queued before the ten saves. The failed save left no vault, so the restore
    // adds nothing and returns 0.
    QFuture<int> restored = QuilloPresetVault::restore(*prefs);
    for (int i = 0; i < 10; ++i)
        QuilloPresetVault::saveSection(kQuilloSongBoardsKey, QuilloJson::array({QuilloJson{{"id", std::to_string(i)}}}));
    QuilloPresetVault::waitForIdle();
    EXPECT_EQ(restored.result(), 0);
    const auto vault = QuilloPresetVault::read();
    ASSERT_TRUE(vault.has_value());
    // The saves ran in the order requested, so the file holds the last one, id "9".
    EXPECT_EQ((*vault)[kQuilloSongBoardsKey][0]["id"], "9");
    EXPECT_EQ((*vault)[kQuilloUserPresetsKey][0]["id"], "p");  // the restore ran before the saves
}

TEST_F(PresetStoresTest, ACrashAtAnyStepOfAVaultWriteLeavesAReadableVault)
{
    // The two saves leave a two-preset main file and, in .bak, the one-preset version.
    QuilloPresetVault::saveSection(kQuilloUserPresetsKey, presetsWithIds({"1"}));
    QuilloPresetVault::saveSection(kQuilloUserPresetsKey, presetsWithIds({"1", "2"}));
    QuilloPresetVault::waitForIdle();
    const QString good = readText(vaultPath());

    // Stopped while writing the temporary file: a half-written .tmp is never read.
    writeText(vaultPath() + ".tmp", good.left(good.size() / 2).toUtf8());
    // A half-written .tmp beside a whole main file is ignored.
    EXPECT_EQ((*QuilloPresetVault::read())[kQuilloUserPresetsKey].size(), 2u);
    // Stopped after the backup copy, before the rename: the old file is whole.
    writeText(vaultPath() + ".bak", good.toUtf8());
    EXPECT_EQ((*QuilloPresetVault::read())[kQuilloUserPresetsKey].size(), 2u);

    // The main file truncated: the backup is read, and the next save writes a
    // good main file without copying the damaged one over the backup.
    writeText(vaultPath(), good.left(good.size() / 3).toUtf8());
    // The backup now holds the full two-preset text written above, while a third of the main file
    // is not valid JSON.
    const QString backup = readText(vaultPath() + ".bak");
    EXPECT_EQ((*QuilloPresetVault::read())[kQuilloUserPresetsKey].size(), 2u);
    QuilloPresetVault::saveSection(kQuilloSongBoardsKey, QuilloJson::array());
    QuilloPresetVault::waitForIdle();
    // The presets come from the backup, the new main file holds both sections, and .bak stays as
    // it was rather than receiving the damaged main file.
    EXPECT_EQ(readText(vaultPath() + ".bak"), backup);
    const auto healed = QuilloPresetVault::read();
    EXPECT_EQ((*healed)[kQuilloUserPresetsKey].size(), 2u);
    EXPECT_TRUE(healed->contains(kQuilloSongBoardsKey));

    // The main file gone: the backup is read.
    QFile::remove(vaultPath());
    // With no main file, the backup alone supplies the two presets.
    EXPECT_EQ((*QuilloPresetVault::read())[kQuilloUserPresetsKey].size(), 2u);
}

TEST_F(PresetStoresTest, AVaultThatCannotBeReadLeavesThePreferencesAsTheyAreAndIsRewrittenFromThem)
{
    prefs->setString(kQuilloUserPresetsKey, QString::fromStdString(presetsWithIds({"mine"}).dump()));
    // The bytes are not valid UTF-8, so neither the main file nor a backup can be read.
    writeText(vaultPath(), "{\"quillo_user_presets_v1\": [\xff\xfe]}");  // not UTF-8
    DebugLines debug;
    EXPECT_EQ(QuilloPresetVault::restore(*prefs).result(), 0);
    // The restore logs two lines: one saying that both files are unreadable, and a summary with a
    // count of 0.
    ASSERT_EQ(debug.lines().size(), 2);
    EXPECT_TRUE(debug.lines()[0].startsWith("QUILLO COFRE: cofre e cópia .bak ilegíveis: ")) << debug.lines()[0].toStdString();
    EXPECT_TRUE(debug.lines()[1].endsWith("0 item(ns) restaurado(s)")) << debug.lines()[1].toStdString();
    EXPECT_EQ(QuilloUserPresetStore(*prefs).loadAll().at(0).id, "mine");
    // The unreadable file is replaced by one written from the preferences, and its exact bytes are
    // kept in a .damaged file.
    EXPECT_EQ((*QuilloPresetVault::read())[kQuilloUserPresetsKey][0]["id"], "mine");
    QFile damaged(vaultPath() + ".damaged");
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    EXPECT_EQ(damaged.readAll(), QByteArray("{\"quillo_user_presets_v1\": [\xff\xfe]}"));
}

TEST_F(PresetStoresTest, AnUnwritableDocumentsFolderGivesOneLineAndThePreferencesKeepThePreset)
{
    // Read-only Documents; under root (which writes anyway) a plain file where the folder should be.
    const QString documents = AppFolders::documents();
    QDir().mkpath(documents);
    // Permission bits do not stop root, so for root a plain file is placed where the app folder
    // would go. Otherwise Documents is made read-and-execute only.
    const bool root = ::geteuid() == 0;
    if (root) writeText(documents + "/QUILLO Tamiro", "not a folder");
    else QFile::setPermissions(documents, QFile::ReadOwner | QFile::ExeOwner);
    DebugLines debug;
    QuilloUserPresetStore store(*prefs);
    store.save("Palco", QuilloPresetValues("v"));
    QuilloPresetVault::waitForIdle();
    // Write permission comes back before any ASSERT can leave the test, so the home folder can
    // still be removed.
    if (!root) QFile::setPermissions(documents, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(debug.lines().size(), 1);
    EXPECT_TRUE(debug.lines()[0].startsWith("QUILLO COFRE: não gravou (quillo_user_presets_v1): "))
        << debug.lines()[0].toStdString();
    // The failed vault write logs one line but does not undo the save, so the preferences still
    // hold the preset.
    ASSERT_EQ(store.loadAll().size(), 1);
    EXPECT_EQ(store.loadAll()[0].name, "Palco");
}

TEST_F(PresetStoresTest, StartUpBringsBackPresetsTheLostPreferencesHeld)
{
    {
        QuilloUserPresetStore store(*prefs);
        store.save("Palco", originalFactoryPresetsCopy()[0]);
        store.save("Ensaio", originalFactoryPresetsCopy()[7]);
    }
    // Waits until both presets are in the vault before the preferences are lost.
    QuilloPresetVault::waitForIdle();
    // The store is released before its file is deleted, and the .bak goes too, so nothing of the
    // old preferences is left on disk.
    prefs.reset();
    ASSERT_TRUE(QFile::remove(prefsPath()));
    QFile::remove(prefsPath() + ".bak");

    PreferencesStore fresh(prefsPath());
    ASSERT_FALSE(fresh.contains(kQuilloUserPresetsKey));
    StartupServices services = defaultStartupServices();
    // Startup's restore step is pointed at the fresh store instead of its default.
    services.restorePresetVault = [&fresh] { return QuilloPresetVault::restore(fresh); };
    DebugLines debug;
    const StartupOutcome outcome = runStartup(services);
    // Both saved presets come back in saved order, and the summary line names the vault path and
    // the count.
    EXPECT_EQ(outcome.restored, 2);
    EXPECT_TRUE(debug.lines().contains(QString::fromUtf8("QUILLO COFRE: %1 — 2 item(ns) restaurado(s)").arg(vaultPath())))
        << debug.lines().join("\n").toStdString();
    const auto back = QuilloUserPresetStore(fresh).loadAll();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].name, "Palco");
    EXPECT_EQ(back[1].values.toJson(), originalFactoryPresetsCopy()[7].toJson());
    // A new store opened from the same path sees the key, so the restore was written to disk and
    // not only held in memory.
    EXPECT_TRUE(PreferencesStore(prefsPath()).contains(kQuilloUserPresetsKey));
}
