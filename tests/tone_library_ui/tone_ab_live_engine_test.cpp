// The comparison's engine adapter on the recording stand-in engine: nothing
// is sent to an engine that is not prepared, the cabinet follows the model and
// the preset, the level is the preset's as it plays (never above 0 dB) plus
// the trim, and the end sends the preset and its cabinet again without
// touching the player's stored cabinet choice.
#include "fake_engine_fixture.h"
#include "tone_ui_fakes.h"

#include "engine_bridge/engine_bridge.h"
#include "features/presets/preset_values.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_library_live/tone_ab_live_engine.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::FakeEngineLibrary;

namespace {

const QString kIrId = QStringLiteral("lib:") + QString(64, QLatin1Char('c'));

bool has(const Calls& calls, const std::string& line) { return std::find(calls.begin(), calls.end(), line) != calls.end(); }

class LiveEngineTest : public ::testing::Test {
protected:
    LiveEngineTest()
        : preferences(folder.filePath(QStringLiteral("preferences.json"))),
          assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + QStringLiteral("/data")),
          bridge(fake.bridge())
    {
        QuilloCabinetIrManager::Library library{
            [this](const QString& id) -> std::optional<QString> {
                if (id == kIrId) return folder.filePath(QStringLiteral("copia.wav"));
                return std::nullopt;
            },
            [](const QString&) -> std::optional<QString> { return std::nullopt; },
            [](const QString&) -> std::optional<QString> { return std::nullopt; }};
        cabinets = std::make_shared<QuilloCabinetIrManager>(preferences, assets, library,
                                                           folder.filePath(QStringLiteral("cabinet_irs")));
        engine = std::make_unique<ToneAbLiveEngine>([this] { return bridge; }, cabinets);
        QuilloPresetValues::lastApplied = nullptr;
    }
    ~LiveEngineTest() override
    {
        QuilloPresetValues::lastApplied = nullptr;
        bridge->dispose();
    }

    bool result(QFuture<bool> f) { return quillo::app::test::settle(f) && f.result(); }

    QTemporaryDir folder;
    PreferencesStore preferences;
    AssetBundle assets;
    FakeEngineLibrary fake;
    std::shared_ptr<QuilloEngineBridge> bridge;
    std::shared_ptr<QuilloCabinetIrManager> cabinets;
    std::unique_ptr<ToneAbLiveEngine> engine;
};

TEST_F(LiveEngineTest, AnEngineThatIsNotPreparedIsLeftAlone)
{
    EXPECT_FALSE(result(engine->playNam(QStringLiteral("/lib/a.nam"), false, 0.0)));
    EXPECT_FALSE(result(engine->playIr(kIrId, 0.0)));
    quillo::app::test::settle(engine->restorePreset());
    EXPECT_TRUE(fake.callsSinceClear().empty());
}

TEST_F(LiveEngineTest, AModelPlaysWithTheCabinetTheModelAndThePresetAskFor)
{
    bridge->prepare();
    fake.clearCalls();
    // No preset applied yet: cabinet on, base 0 dB.
    ASSERT_TRUE(result(engine->playNam(QStringLiteral("/lib/a.nam"), false, -3.0)));
    EXPECT_EQ(fake.callsSinceClear(),
              (Calls{"quillo_engine_select_nam_file(\"/lib/a.nam\",0)", "quillo_engine_reload_nam_model_if_pending()",
                     "quillo_engine_nam_user_model_failed()", "quillo_engine_set_node_state(4,0)",
                     "quillo_engine_set_node_state(5,0)",
                     "quillo_engine_set_preset_level_matching_db(-3)"}));

    // A preset whose level offset works out at +18.9 dB plays at 0 dB, so the
    // comparison starts from 0 dB too; its cabinet is off.
    QuilloPresetValues preset(QStringLiteral("p"));
    preset.namModel = QuilloNamModelId::lstm;
    preset.levelRefModel = QuilloNamModelId::deluxe57Drive;
    preset.presetLevelMatchingDb = 14.5;
    preset.cabinetOn = false;
    ASSERT_GT(preset.effectivePresetLevelMatchingDb(), 18.0);
    preset.applyTo(*bridge);
    EXPECT_TRUE(has(fake.callsSinceClear(), "quillo_engine_set_preset_level_matching_db(0)"));
    fake.clearCalls();
    ASSERT_TRUE(result(engine->playNam(QStringLiteral("/lib/b.nam"), false, 3.0)));
    EXPECT_TRUE(has(fake.callsSinceClear(), "quillo_engine_set_node_state(5,2)"));
    EXPECT_TRUE(has(fake.callsSinceClear(), "quillo_engine_set_preset_level_matching_db(3)"));

    // A model holding its own cabinet bypasses the cabinet whatever the preset says.
    preset.cabinetOn = true;
    fake.clearCalls();
    ASSERT_TRUE(result(engine->playNam(QStringLiteral("/lib/c.nam"), true, 0.0)));
    EXPECT_TRUE(has(fake.callsSinceClear(), "quillo_engine_select_nam_file(\"/lib/c.nam\",1)"));
    EXPECT_TRUE(has(fake.callsSinceClear(), "quillo_engine_set_node_state(5,2)"));

    // The engine could not load the model: no cabinet or level change.
    fake.script("user_model_failed", "1");
    fake.clearCalls();
    EXPECT_FALSE(result(engine->playNam(QStringLiteral("/lib/d.nam"), false, 0.0)));
    for (const auto& line : fake.callsSinceClear()) EXPECT_EQ(line.find("set_node_state"), std::string::npos) << line;
}

TEST_F(LiveEngineTest, AnEngineWithoutTheModelOperationRefusesTheModel)
{
    FakeEngineLibrary minimal(QUILLO_FAKE_ENGINE_MINIMAL_PATH);
    std::shared_ptr<QuilloEngineBridge> old = minimal.bridge();
    old->prepare();
    ToneAbLiveEngine adapter([old] { return old; }, cabinets);
    EXPECT_FALSE(result(adapter.playNam(QStringLiteral("/lib/a.nam"), false, 0.0)));
    old->dispose();
}

TEST_F(LiveEngineTest, AnImpulseResponsePlaysUnstoredAndTheEndPutsThePresetAndItsCabinetBack)
{
    bridge->prepare();
    preferences.setString(QuilloCabinetIrManager::kSelectedKey, QStringLiteral("quillo_v30_dyn"));
    fake.clearCalls();
    ASSERT_TRUE(result(engine->playIr(kIrId, 0.0)));
    const Calls calls = fake.callsSinceClear();
    EXPECT_TRUE(has(calls, "quillo_engine_load_cabinet_ir_utf8(\"" + folder.filePath(QStringLiteral("copia.wav")).toStdString() + "\")"));
    EXPECT_TRUE(has(calls, "quillo_engine_set_node_state(5,0)"));
    EXPECT_TRUE(has(calls, "quillo_engine_set_preset_level_matching_db(0)"));
    EXPECT_EQ(preferences.getString(QuilloCabinetIrManager::kSelectedKey), QStringLiteral("quillo_v30_dyn"));

    // The engine refuses the file: the comparison hears of it.
    fake.script("load_cabinet", "0");
    EXPECT_FALSE(result(engine->playIr(kIrId, 0.0)));
    fake.script("load_cabinet", "1");

    // The end: the whole preset, then the stored cabinet (the preset names none).
    QuilloPresetValues preset(QStringLiteral("p"));
    preset.applyTo(*bridge);
    fake.clearCalls();
    ASSERT_TRUE(quillo::app::test::settle(engine->restorePreset()));
    const Calls restored = fake.callsSinceClear();
    ASSERT_FALSE(restored.empty());
    EXPECT_EQ(restored.front().rfind("quillo_engine_select_nam_model(", 0), 0u) << restored.front();
    EXPECT_NE(restored.back().find("quillo_v30_dyn.wav"), std::string::npos) << restored.back();
    EXPECT_EQ(preferences.getString(QuilloCabinetIrManager::kSelectedKey), QStringLiteral("quillo_v30_dyn"));

    // A preset naming its cabinet gets that one back.
    preset.cabinetIrId = kIrId;
    fake.clearCalls();
    ASSERT_TRUE(quillo::app::test::settle(engine->restorePreset()));
    EXPECT_NE(fake.callsSinceClear().back().find("copia.wav"), std::string::npos);
}

}  // namespace
