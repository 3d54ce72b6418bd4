// The cabinet catalogue and manager: what is extracted, what reaches the
// engine, what is stored and when; a library item through a stand-in library.
#include "engine_bridge/engine_api.h"
#include "fake_engine_fixture.h"
#include "features/rig/cabinet_ir_manager.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace quillo::app {
namespace {

using test::Calls;
using test::FakeEngineLibrary;

// quilloCabinetIrFind maps this id to default_cabinet, while the manager resolves it only through
// the Library callbacks.
const QString kLibraryId = QStringLiteral("lib:") + QString(64, QLatin1Char('a'));

std::string load(const QString& path) { return "quillo_engine_load_cabinet_ir_utf8(\"" + path.toStdString() + "\")"; }

class CabinetTest : public testing::Test {
protected:
    CabinetTest()
        : preferences(folder.filePath("preferences.json")),
          assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data"),
          bridge(fake.bridge())
    {
        // currentId is shared by all managers through the class, so it is reset to keep one test's
        // selection out of the next.
        QuilloCabinetIrManager::currentId.reset();
    }
    ~CabinetTest() override { bridge->dispose(); }

    // The three callbacks give a library item's converted file, a lookup that also fills the name
    // cache, and a read of the cache alone.
    QuilloCabinetIrManager manager()
    {
        QuilloCabinetIrManager::Library library{
            [this](const QString& id) -> std::optional<QString> {
                // The count check comes first because operator[] would insert an empty entry for
                // an unknown id.
                if (libraryFiles.count(id) == 0) return std::nullopt;
                return libraryFiles[id];
            },
            [this](const QString& id) -> std::optional<QString> {
                if (libraryNames.count(id) == 0) return std::nullopt;
                // Caching here is what lets displayNameFor, which only reads the cache, see the
                // name after a displayNameForAsync call.
                cachedNames[id] = libraryNames[id];
                return libraryNames[id];
            },
            [this](const QString& id) -> std::optional<QString> {
                if (cachedNames.count(id) == 0) return std::nullopt;
                return cachedNames[id];
            }};
        return QuilloCabinetIrManager(preferences, assets, library, target());
    }
    QString target() const { return folder.filePath("cabinet_irs"); }
    // Catalogue files are extracted into the target folder as <id>.wav, and loads point at those
    // copies rather than at the assets.
    QString fileOf(const char* id) const { return target() + "/" + id + ".wav"; }
    // Returns nullopt while nothing has been stored under the key.
    std::optional<QString> stored() { return preferences.getString(QuilloCabinetIrManager::kSelectedKey); }

    QTemporaryDir folder;
    PreferencesStore preferences;
    AssetBundle assets;
    FakeEngineLibrary fake;
    std::unique_ptr<QuilloEngineBridge> bridge;
    // The maps are keyed by library id, and each test fills them before selecting.
    std::map<QString, QString> libraryFiles, libraryNames, cachedNames;
};

TEST(CabinetCatalogue, FifteenEntriesOlderIdsAndTheDefault)
{
    ASSERT_EQ(kQuilloCabinetIrs.size(), 15u);
    EXPECT_STREQ(kQuilloCabinetIrs[13].id, "quillo_mesa_deep");
    EXPECT_STREQ(kQuilloCabinetIrs[13].displayName, "QUILLO MESA LOW");
    // Every display name must fit in 15 characters.
    for (const auto& entry : kQuilloCabinetIrs) EXPECT_LE(std::strlen(entry.displayName), 15u) << entry.id;
    EXPECT_EQ(kQuilloCabinetIrs[5].assetPath(), "assets/cabinet_irs/quillo_gb_57_low.wav");
    // Older ids resolve to their current catalogue entry, and a current id resolves to itself.
    EXPECT_STREQ(quilloCabinetIrFind("emerald_04_pesto_paladin").id, "quillo_gb_606");
    EXPECT_STREQ(quilloCabinetIrFind("quillo_rev_rv30_celestion_v30_mesa_rect").id, "quillo_mesa_tight");
    EXPECT_STREQ(quilloCabinetIrFind("quillo_v30_dyn").id, "quillo_v30_dyn");
    // Empty, unknown and library ids all fall back to the default entry.
    for (const QString& other : {QString(), QString("no_such_cabinet"), kLibraryId})
        EXPECT_STREQ(quilloCabinetIrFind(other).id, "default_cabinet");
}

TEST_F(CabinetTest, SelectingStoresTheResolvedIdOnlyAfterALoad)
{
    auto m = manager();
    EXPECT_EQ(m.selectedId(), "default_cabinet");
    // The older id is resolved first, so the load, the stored value and currentId all carry
    // quillo_gb_606.
    EXPECT_TRUE(m.selectIr(*bridge, "emerald_04_pesto_paladin"));
    EXPECT_EQ(fake.callsSinceClear(), Calls{load(fileOf("quillo_gb_606"))});
    EXPECT_EQ(stored(), "quillo_gb_606");
    EXPECT_EQ(QuilloCabinetIrManager::currentId, "quillo_gb_606");

    // An unknown id still succeeds: it resolves to default_cabinet, and that is what gets stored.
    EXPECT_TRUE(m.selectIr(*bridge, "something_else"));
    EXPECT_EQ(stored(), "default_cabinet");

    // With false as the third argument the cabinet loads and currentId follows, but the
    // preferences keep the previous value.
    EXPECT_TRUE(m.selectIr(*bridge, "quillo_v30_mix", false));
    EXPECT_EQ(stored(), "default_cabinet") << "not persisted";
    EXPECT_EQ(QuilloCabinetIrManager::currentId, "quillo_v30_mix");

    // The engine refusing the file changes nothing.
    fake.script("load_cabinet", "0");
    // The store and currentId are updated only after the engine accepts the load.
    EXPECT_FALSE(m.selectIr(*bridge, "quillo_mesa_bal"));
    EXPECT_EQ(stored(), "default_cabinet");
    EXPECT_EQ(QuilloCabinetIrManager::currentId, "quillo_v30_mix");
}

TEST_F(CabinetTest, LibraryItemsPresentAndGone)
{
    auto m = manager();
    // Nothing creates this file; the path returned by the callback is what the load and the
    // readiness check use.
    libraryFiles[kLibraryId] = folder.filePath("library/convertidos/aaaa.wav");
    EXPECT_TRUE(m.selectIr(*bridge, kLibraryId));
    EXPECT_EQ(fake.callsSinceClear(), Calls{load(libraryFiles[kLibraryId])});
    EXPECT_EQ(stored(), kLibraryId);
    EXPECT_TRUE(m.isSelectedIrFileReady());

    // The converted file is gone: the default cabinet plays, the choice stays for next time.
    libraryFiles.clear();
    fake.clearCalls();
    // The engine is given the default cabinet in its place, yet selectIr reports false.
    EXPECT_FALSE(m.selectIr(*bridge, kLibraryId));
    EXPECT_EQ(fake.callsSinceClear(), Calls{load(fileOf("default_cabinet"))});
    EXPECT_EQ(QuilloCabinetIrManager::currentId, "default_cabinet");
    EXPECT_EQ(stored(), kLibraryId);
    EXPECT_FALSE(m.isSelectedIrFileReady());

    // The name cache is still empty at this point, so the generic library label is returned.
    EXPECT_EQ(m.displayNameFor(kLibraryId), "MINHA BIBLIOTECA");
    libraryNames[kLibraryId] = "Meu 4x12";
    EXPECT_EQ(m.displayNameForAsync(kLibraryId), "Meu 4x12");
    EXPECT_EQ(m.displayNameFor(kLibraryId), "Meu 4x12");
    // An older id gets its current entry's display name.
    EXPECT_EQ(m.displayNameFor("emerald_06_kill_dill"), "QUILLO GB 606 L");
}

TEST_F(CabinetTest, ExtractAllRebuildsTheFolderWithExactlyTheFifteenFiles)
{
    auto m = manager();
    QDir().mkpath(target());
    // The stray file checks that extractAll clears the folder rather than only adding to it.
    QFile stray(target() + "/stray.wav");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    m.extractAll();
    QStringList expected;
    for (const auto& entry : kQuilloCabinetIrs) expected << entry.fileName();
    expected.sort();
    EXPECT_EQ(QDir(target()).entryList(QDir::Files, QDir::Name), expected);
    for (const auto& entry : kQuilloCabinetIrs) {
        QFile extracted(target() + "/" + entry.fileName());
        ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
        // Each extracted file must match its bundled asset byte for byte.
        EXPECT_EQ(extracted.readAll(), assets.load(entry.assetPath()).value()) << entry.id;
    }
    EXPECT_TRUE(m.isSelectedIrFileReady());
}

TEST_F(CabinetTest, AnExtractionThatFailsLeavesThePreviousSelectionWorking)
{
    auto m = manager();
    ASSERT_TRUE(m.selectIr(*bridge, "quillo_gb_57_a"));
    // The folder cannot take a file any more (a file stands in its place; read-only
    // permissions would not stop root).
    ASSERT_TRUE(QDir(target()).removeRecursively());
    QFile blocker(target());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    fake.clearCalls();
    // The extraction fails before any load, so the engine is never called.
    EXPECT_FALSE(m.selectIr(*bridge, "quillo_v30_57_b"));
    EXPECT_TRUE(fake.callsSinceClear().empty()) << "the engine keeps the cabinet it has";
    EXPECT_EQ(stored(), "quillo_gb_57_a");
    EXPECT_EQ(QuilloCabinetIrManager::currentId, "quillo_gb_57_a");
    // extractAll reports the same condition by throwing.
    EXPECT_THROW(m.extractAll(), std::runtime_error);
}

TEST_F(CabinetTest, AMissingAssetFailsWithoutTouchingTheChoice)
{
    AssetBundle empty(folder.filePath("no_assets"));
    // The bundle points at a folder that does not exist and the Library has no callbacks, so no
    // path can be produced.
    QuilloCabinetIrManager m(preferences, empty, QuilloCabinetIrManager::Library{}, target());
    EXPECT_FALSE(m.selectIr(*bridge, "quillo_gb_57_a"));
    EXPECT_FALSE(stored().has_value());
    EXPECT_FALSE(QuilloCabinetIrManager::currentId.has_value());
    // pathForId yields nothing when the asset cannot be read.
    EXPECT_EQ(m.pathForId("quillo_gb_57_a"), std::nullopt);
    EXPECT_TRUE(fake.callsSinceClear().empty());
}

TEST(RealEngineCabinets, EachCatalogueResponseLoadsIntoAPreparedEngine)
{
    QTemporaryDir folder;
    PreferencesStore preferences(folder.filePath("preferences.json"));
    AssetBundle assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data");
    auto bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
    bridge->prepare();
    // toneLibrary supplies the callbacks here instead of the fixture maps.
    QuilloCabinetIrManager m(preferences, assets, QuilloCabinetIrManager::toneLibrary(), folder.filePath("cabinet_irs"));
    m.extractAll();
    for (const auto& entry : kQuilloCabinetIrs) {
        EXPECT_TRUE(m.selectIr(*bridge, entry.id)) << entry.id;
        EXPECT_EQ(m.selectedId(), entry.id);
        EXPECT_EQ(QuilloCabinetIrManager::currentId, entry.id);
    }
    // After the loop the store holds the last catalogue id, and that is what this call reloads.
    EXPECT_TRUE(m.loadPersistedSelection(*bridge));
    bridge->dispose();
}

}  // namespace
}  // namespace quillo::app
