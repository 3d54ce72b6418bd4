// The block editor's amplifier and cabinet choices and its preset actions
// (RESET, SAVE, MY PRESETS, SALVAR MÚSICA, input calibration), through the
// real bridge over the recording stand-in engine and fake services.
#include "fake_engine_fixture.h"
#include "qt/screen_grab.h"

#include "design_system/bottom_sheet.h"
#include "design_system/quillo_dialogs.h"
#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"
#include "features/presets/preset_stores.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/rig/guitar_settings.h"
#include "features/setup_editor/live_setup_screen.h"
#include "features/setup_editor/setup_sheets.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::FakeEngineLibrary;

namespace {

// Tells whether any recorded engine call begins with the given prefix. rfind(prefix, 0) can only
// match at position 0, so a prefix such as "quillo_engine_select_nam_model(18)" matches a longer
// line that starts with it. An empty call list always gives false.
bool contains(const Calls& calls, const std::string& prefix)
{
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// Builds 15 catalogue entries: index 0 is "default_cabinet" and the rest are "cab_1" to "cab_14".
// Each family is families[min(i/4, 3)], so entries 0–3 are QUILLO, 4–7 GREENBACK, 8–11 V30 and
// 12–14 MESA 2X12. For example, cab_5 gives 5/4 = 1, which is GREENBACK, as the step test checks
// through selectedIrPack.
std::vector<SetupCabinetEntry> fakeCatalogue()
{
    std::vector<SetupCabinetEntry> c;
    const char* families[] = {"QUILLO", "GREENBACK", "V30", "MESA 2X12"};
    for (int i = 0; i < 15; ++i)
        c.push_back({i == 0 ? QStringLiteral("default_cabinet") : QStringLiteral("cab_%1").arg(i),
                     QStringLiteral("Gabinete %1").arg(i), QString::fromLatin1(families[std::min(i / 4, 3)])});
    return c;
}

// A library id made of the "lib:" prefix and 64 'a' characters; other tests build sibling ids the
// same way with 'b' and 'c'.
const QString kLibId = QStringLiteral("lib:") + QString(64, QLatin1Char('a'));

// An in-memory user preset store and cabinet manager that record what they are asked.
struct FakeServices {
    // Presets saved through services().presets.save, kept in save order; loadAll hands back this
    // list as it stands.
    QList<SetupUserPreset> stored;
    // Id given to the next saved preset as a decimal string, so the first save gets "1" and the
    // second "2". Removing a preset never lowers it, so ids are not reused.
    int nextId = 1;
    // When set, save throws std::runtime_error("disco cheio") before anything is appended, and the
    // save test expects that text in the snack bar.
    bool failSave = false;
    // Each selectIr call appends the id followed by " persist" or " only", so a song-slot load is
    // recorded as "cab_4 only".
    QStringList cabinetLoads;  // "id persist"
    // The value selectIr returns; false lets a test watch the screen keep its previous cabinet.
    bool cabinetOk = true;
    // What selectedId reports as the stored global cabinet, which a screen opened outside a song
    // slot shows.
    QString globalCabinet = QStringLiteral("default_cabinet");
    // Runs inside selectIr after the load is recorded, so a test can act while a cabinet load is
    // still in progress.
    std::function<void()> duringLoad;
    // The completion callback of the latest calibrate call, kept so the test decides when, and
    // whether, calibration finishes.
    std::function<void(SetupCalibrationResult)> pendingCalibration;

    // Every lambda captures this, so this FakeServices must outlive any screen that holds the
    // returned services.
    SetupServices services()
    {
        SetupServices s;
        s.presets.save = [this](const QString& name, const QuilloPresetValues& values, const QString& cab) {
            if (failSave) throw std::runtime_error("disco cheio");
            stored.append({QString::number(nextId++), name, values, cab});
        };
        s.presets.loadAll = [this] { return stored; };
        s.presets.remove = [this](const QString& id) {
            stored.erase(std::remove_if(stored.begin(), stored.end(), [&](const auto& p) { return p.id == id; }), stored.end());
        };
        s.cabinets.catalogue = fakeCatalogue();
        s.cabinets.selectedId = [this] { return globalCabinet; };
        s.cabinets.displayNameFor = [](const QString& id) { return QStringLiteral("Nome de ") + id; };
        // The load is recorded before duringLoad runs, so cabinetLoads already holds the first id
        // when a nested choice is attempted.
        s.cabinets.selectIr = [this](QuilloEngineBridge&, const QString& id, bool persist) {
            cabinetLoads << id + (persist ? QStringLiteral(" persist") : QStringLiteral(" only"));
            if (duringLoad) duringLoad();
            return cabinetOk;
        };
        // done is only stored, never called here, which leaves the calibration pending until the
        // test invokes pendingCalibration.
        s.calibrate = [this](QuilloEngineBridge&, std::function<void(SetupCalibrationResult)> done) {
            pendingCalibration = std::move(done);
        };
        return s;
    }
};

class ChoicesTest : public ::testing::Test {
protected:
    // The NAM cache is a shared static; emptying it keeps a library model cached by an earlier
    // test from being found.
    void SetUp() override
    {
        bridge = fake.bridge();
        ToneLibraryIrSource::replaceNamCache({});
    }
    // The snack bar is a shared singleton, so its message and host are cleared to keep one test's
    // state out of the next. The bridge is disposed last.
    void TearDown() override
    {
        SnackBar::shared().dismiss();
        SnackBar::shared().setHost(nullptr);
        bridge->dispose();
    }
    // Fills in a preset name when none is given, attaches the fake services, and clears the
    // recorded calls after construction. Each test then sees only what its own actions send, not
    // the state the constructor applied.
    std::unique_ptr<LiveSetupScreen> screen(LiveSetupArgs args = {})
    {
        if (args.presetName.isEmpty()) args.presetName = QStringLiteral("QUILLOV460B PALCO");
        args.services = services.services();
        auto s = std::make_unique<LiveSetupScreen>(*bridge, values, std::move(args));
        fake.clearCalls();
        return s;
    }
    FakeEngineLibrary fake;
    std::unique_ptr<QuilloEngineBridge> bridge;
    // The preset the screen edits by reference; tests read it after each action to see what was
    // written.
    QuilloPresetValues values{QStringLiteral("p")};
    FakeServices services;
};

}  // namespace

TEST_F(ChoicesTest, AmplifierDisplayNames)
{
    auto s = screen();
    ModelChoiceController& m = s->models();
    // The controller reads values live, so changing values.namModel changes the display name
    // without any new selection.
    for (auto [model, name] : {std::pair{QuilloNamModelId::lstm, "QUILLO LSTM"},
                               std::pair{QuilloNamModelId::deluxe57Clean, "QUILLO 57 CLEAN"},
                               std::pair{QuilloNamModelId::deluxe57Drive, "QUILLO 57 DRIVE"}}) {
        values.namModel = model;
        EXPECT_EQ(m.ampDisplayName(), QString::fromUtf8(name));
    }
    // A library id that the (emptied) cache cannot find falls back to the built-in model's name
    // with an "unavailable" note.
    values.namModel = QuilloNamModelId::deluxe57Clean;
    values.namUserId = kLibId;
    EXPECT_EQ(m.ampDisplayName(), QStringLiteral("QUILLO 57 CLEAN (NAM da biblioteca indisponível)"));
    // Once the cache holds kLibId, the cached entry's own name replaces the built-in one.
    ToneLibraryIrSource::replaceNamCache({{kLibId, QStringLiteral("Meu Amp"), QStringLiteral("/x.nam"), true}});
    EXPECT_EQ(m.ampDisplayName(), QStringLiteral("Meu Amp"));
}

TEST_F(ChoicesTest, AmplifierChoicesApplyThePresetAndSaySo)
{
    auto s = screen();
    ModelChoiceController& m = s->models();
    // The model already playing: nothing.
    m.selectNamModel(QuilloNamModelId::lstm);
    // Reselecting the model already playing (lstm for a fresh preset here) sends nothing and shows
    // no message.
    EXPECT_TRUE(fake.callsSinceClear().empty());
    EXPECT_TRUE(SnackBar::shared().current().isEmpty());
    // Another model: the whole preset is sent again.
    m.selectNamModel(QuilloNamModelId::deluxe57Drive);
    EXPECT_EQ(values.namModel, QuilloNamModelId::deluxe57Drive);
    EXPECT_TRUE(contains(fake.callsSinceClear(), "quillo_engine_select_nam_model(18)"));
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Amplificador carregado."));
    EXPECT_EQ(s->ampNameLabel()->text(), QStringLiteral("QUILLO 57 DRIVE"));
    // A library model that loads, then one that does not (the built-in one keeps playing).
    ToneLibraryIrSource::replaceNamCache({{kLibId, QStringLiteral("Meu Amp"), QStringLiteral("/x.nam"), true}});
    fake.clearCalls();
    // The cache entry points at /x.nam, so that file path is what the bridge asks the engine to
    // load.
    m.selectLibraryNam(kLibId);
    EXPECT_EQ(values.namUserId, kLibId);
    EXPECT_TRUE(contains(fake.callsSinceClear(), "quillo_engine_select_nam_file(\"/x.nam\",1)"));
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Amplificador da biblioteca carregado."));
    SnackBar::shared().dismiss();
    fake.clearCalls();
    m.selectLibraryNam(kLibId);  // already active
    EXPECT_TRUE(fake.callsSinceClear().empty());
    EXPECT_TRUE(SnackBar::shared().current().isEmpty());
    const QString other = QStringLiteral("lib:") + QString(64, QLatin1Char('b'));
    // The scripted failure makes the next library load fail. The message then says the factory amp
    // keeps playing.
    fake.script("user_model_failed", "1");
    m.selectLibraryNam(other);
    EXPECT_EQ(SnackBar::shared().current(),
              QStringLiteral("Este NAM não carregou no motor. O amp de fábrica do preset continua tocando."));
    // The built-in model already held while a library model is active: back to the built-in one.
    m.selectNamModel(QuilloNamModelId::deluxe57Drive);
    // Choosing the built-in model that is already values.namModel is not a no-op while a library
    // model is active: it clears namUserId and reports the load.
    EXPECT_FALSE(values.namUserId.has_value());
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Amplificador carregado."));
    // Checks that the amplifier was not switched off by the choice.
    EXPECT_FALSE(values.amplifierOn == false);
}

TEST_F(ChoicesTest, CabinetStepsWrapThroughTheCatalogueOnly)
{
    auto s = screen();
    ModelChoiceController& m = s->models();
    // Each case sets the current id and then asks for one step.
    struct Case {
        QString from;
        int delta;
        QString to;
    } cases[] = {
        {QStringLiteral("cab_14"), +1, QStringLiteral("default_cabinet")},
        {QStringLiteral("cab_14"), -1, QStringLiteral("cab_13")},
        {kLibId, +1, QStringLiteral("default_cabinet")},
        {kLibId, -1, QStringLiteral("cab_13")},
        {QStringLiteral("old_id"), -1, QStringLiteral("cab_13")},
        {QStringLiteral("default_cabinet"), -1, QStringLiteral("cab_14")},
        {QStringLiteral("cab_3"), +1, QStringLiteral("cab_4")},
    };
    // Steps wrap within the 15 factory entries only. From cab_14, +1 gives index 15 mod 15 = 0
    // (default_cabinet), and from default_cabinet, -1 gives cab_14. In these cases a library id or
    // an unknown "old_id" steps like cab_14: -1 gives cab_13 and +1 gives default_cabinet.
    for (const Case& c : cases) {
        m.setCabinetIrId(c.from);
        EXPECT_EQ(m.steppedId(c.delta), c.to) << c.from.toStdString() << " " << c.delta;
    }
    // The hint counts 15 factory cabinets and 0 library ones, because the fake services supply no
    // library cabinets.
    EXPECT_EQ(m.cabinetHint(),
              QStringLiteral("15 gabinetes de fábrica + 0 da sua Biblioteca de Timbres. Toque no nome para ver a lista completa."));
    // A library id reports the library pack name, while a catalogue id reports its family.
    m.setCabinetIrId(kLibId);
    EXPECT_EQ(m.selectedIrPack(), QStringLiteral("MINHA BIBLIOTECA"));
    m.setCabinetIrId(QStringLiteral("cab_5"));
    EXPECT_EQ(m.selectedIrPack(), QStringLiteral("GREENBACK"));
}

TEST_F(ChoicesTest, CabinetChoiceGuardsPersistsAndKeepsThePreviousOneOnFailure)
{
    // Starting with the cabinet off lets the test see the choice switch it on.
    values.cabinetOn = false;
    auto s = screen();
    ModelChoiceController& m = s->models();
    // While a load runs, another choice is ignored.
    services.duringLoad = [&] {
        EXPECT_TRUE(m.irBusy());
        m.selectCabinetIr(QStringLiteral("cab_9"));
    };
    // Stepping +1 from default_cabinet, the fake's global choice, picks cab_1. It is loaded with
    // persist because this screen is not a song slot.
    m.stepCabinetIr(+1);
    // Cleared so that later loads run no nested choice.
    services.duringLoad = {};
    EXPECT_EQ(services.cabinetLoads, (QStringList{"cab_1 persist"}));
    EXPECT_EQ(m.cabinetIrId(), QStringLiteral("cab_1"));
    EXPECT_TRUE(values.cabinetOn);  // switched on by the choice
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("CABINET ligado"));
    // The current one again: nothing.
    m.selectCabinetIr(QStringLiteral("cab_1"));
    // Selecting the id already shown never reaches selectIr, so the count stays at one.
    EXPECT_EQ(services.cabinetLoads.size(), 1);
    // A failed load keeps the previous id and says so.
    services.cabinetOk = false;
    // selectIr returns false, so the shown id stays cab_1, the busy flag is released and the
    // cabinet stays on.
    m.selectCabinetIr(QStringLiteral("cab_2"));
    EXPECT_EQ(m.cabinetIrId(), QStringLiteral("cab_1"));
    EXPECT_FALSE(m.irBusy());
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Falha ao carregar o cabinet IR selecionado"));
    EXPECT_TRUE(values.cabinetOn);
}

TEST_F(ChoicesTest, ASongSlotLoadsItsOwnCabinetWithoutChangingTheGlobalChoice)
{
    // The slot's own cabinet, stored in the preset values.
    values.cabinetIrId = QStringLiteral("cab_4");
    LiveSetupArgs args;
    args.songLabel = QStringLiteral("Hino — slot 1");
    // Giving both songLabel and onSaveSong makes this screen a song slot.
    args.onSaveSong = [](const QuilloPresetValues&) {};
    auto s = screen(std::move(args));
    EXPECT_EQ(s->models().cabinetIrId(), QStringLiteral("cab_4"));
    // Opening a slot loads its cabinet at once without persisting, so the global choice is not
    // rewritten.
    EXPECT_EQ(services.cabinetLoads, (QStringList{"cab_4 only"}));
    s->models().selectCabinetIr(QStringLiteral("cab_5"));
    // Later choices inside the slot also load without persisting.
    EXPECT_EQ(services.cabinetLoads.last(), QStringLiteral("cab_5 only"));
    // Outside a song slot the stored global choice is shown and nothing is loaded.
    services.cabinetLoads.clear();
    // Outside a slot, the screen shows what selectedId returns rather than values.cabinetIrId, and
    // it loads nothing.
    services.globalCabinet = QStringLiteral("cab_7");
    auto plain = screen();
    EXPECT_EQ(plain->models().cabinetIrId(), QStringLiteral("cab_7"));
    EXPECT_TRUE(services.cabinetLoads.isEmpty());
}

namespace {

// Two presets that differ in every field the JSON form holds.
QuilloPresetValues everyFieldChanged()
{
    // Starts from a fresh preset. Every boolean in its JSON is flipped and every float is shifted
    // by 0.5 plus the key's 1-based position, so each float differs from its default. The loop
    // leaves integers, strings and nested values alone; the fields set after fromJson cover the
    // models, ids, order and guitar values by hand.
    QuilloPresetValues v(QStringLiteral("other"));
    QuilloJson j = v.toJson();
    int n = 0;
    for (auto& [key, value] : j.items()) {
        ++n;
        if (value.is_boolean()) value = !value.get<bool>();
        else if (value.is_number_float()) value = value.get<double>() + 0.5 + n;
    }
    QuilloPresetValues out = QuilloPresetValues::fromJson(j);
    out.namModel = QuilloNamModelId::deluxe57Drive;
    out.levelRefModel = QuilloNamModelId::deluxe57Clean;
    out.namUserId = kLibId;
    out.cabinetIrId = QStringLiteral("cab_3");
    // Nine entries with no 0. After a load, the engine receives them as ten,
    // [0|2|1|3|4|5|6|8|7|9], as the load test checks.
    out.chainOrder = {2, 1, 3, 4, 5, 6, 8, 7, 9};
    out.guitarModel = 4;
    out.guitarPosition = 2;
    // Every nested document is first reset to an empty object, then violao and morph get their own
    // content so that they differ from a fresh preset.
    for (auto* doc : {&out.morphJson, &out.rack80Json, &out.wahJson, &out.expressionJson, &out.phaserJson, &out.violaoJson})
        *doc = QuilloJson::object();
    out.violaoJson = QuilloJson{{"on", false}};
    out.morphJson = QuilloJson{{"b", 1}};
    return out;
}

}  // namespace

TEST(SetupCopies, ResetAndLoadCopyEveryFieldOrLeaveItAsThePartSays)
{
    const QuilloPresetValues source = everyFieldChanged();
    const QuilloJson from = source.toJson();
    // Keys that neither copy may write: the preset id, its cabinet and its level reference model.
    const QStringList neverCopied{"id", "cabinetIrId", "levelRefModel"};
    // The same check runs once for RESET and once for loading a stored preset, each time into a
    // fresh target.
    for (bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "RESET" : "load");
        QuilloPresetValues target(QStringLiteral("mine"));
        const QuilloJson before = target.toJson();
        if (reset) copyForSetupReset(target, source);
        else copyForSetupLoad(target, source);
        const QuilloJson after = target.toJson();
        for (auto& [key, value] : from.items()) {
            const QString k = QString::fromStdString(key);
            // Keys with these prefixes belong to the time effects, which RESET leaves as the
            // target had them.
            const bool timeEffect = k.startsWith("delay") || k.startsWith("chorus") || k.startsWith("reverb");
            // RESET puts the preamp card back too; loading a preset keeps the player's preamp.
            const bool kept = neverCopied.contains(k) || (reset && timeEffect) || (!reset && k == "violao");
            // A kept key must equal what the target held before, and every other key must equal
            // the source's value. value(key, QuilloJson()) yields null for a missing key, so a key
            // absent on both sides still compares equal.
            if (kept) EXPECT_EQ(after.value(key, QuilloJson()), before.value(key, QuilloJson())) << key;
            else EXPECT_EQ(after.value(key, QuilloJson()), value) << key;
        }
        // Neither copy changes the target's id, whatever the source's id is.
        EXPECT_EQ(target.id(), QStringLiteral("mine"));
    }
}

TEST_F(ChoicesTest, ResetGoesBackToTheOpeningStateButKeepsTheTimeEffects)
{
    auto s = screen();
    SetupController& c = s->controller();
    // Moves the noise gate and the delay away from their defaults and reorders the chain, so RESET
    // has something to restore in each case.
    c.setRowValue(setupCard(QuilloNodeId::noiseGate).rows[0], -20);
    c.setRowValue(setupCard(QuilloNodeId::delay).rows[0], 900);
    c.reorderChain(5, 4);
    fake.clearCalls();
    // RESET puts the gate back to -40 dB and the chain to its default order, but keeps the 900 ms
    // delay time because time effects are not reset.
    s->actionButton(QStringLiteral("RESET"))->click();
    EXPECT_EQ(values.noiseGateThresholdDb, -40.0);
    EXPECT_EQ(values.delayTimeMs, 900.0);
    EXPECT_EQ(values.chainOrder, kQuilloDefaultChainOrder);
    const Calls calls = fake.callsSinceClear();
    // The default order is sent with all ten entries, and 8 comes before 7 in it.
    EXPECT_TRUE(contains(calls, "quillo_engine_set_chain_order([0|1|2|3|4|5|6|8|7|9],10)"));
    EXPECT_TRUE(contains(calls, "quillo_engine_enqueue_parameter(7,0,900)"));
    EXPECT_TRUE(contains(calls, "quillo_engine_enqueue_parameter(1,0,-40)"));
    // The cards follow the engine order, so the EQ card is back at index 7.
    EXPECT_EQ(s->bodyOrder()[7], QStringLiteral("EQ"));  // the cards follow the restored chain
}

TEST_F(ChoicesTest, SaveStoresACopyWithTheCardsMorphAndTheCabinetShown)
{
    // Morph B starts as a copy of side A with only its delay time changed, so the stored morph
    // document can be told apart.
    QuilloMorphSettings morph = QuilloMorphSettings::fromA(values);
    morph.b.delayTimeMs = 777;
    LiveSetupArgs args;
    args.morph = morph;
    auto s = screen(std::move(args));
    // The shown cabinet (cab_6) and the preset's own field (cab_9) differ, and the saved cabinet
    // must be the one shown.
    s->models().setCabinetIrId(QStringLiteral("cab_6"));
    values.cabinetIrId = QStringLiteral("cab_9");
    // A name made only of spaces is refused and nothing is stored.
    EXPECT_FALSE(s->actions().saveAs(QStringLiteral("   ")));
    EXPECT_TRUE(services.stored.isEmpty());
    // Surrounding spaces are trimmed before saving. Saving the same name twice is accepted and
    // stores two entries.
    EXPECT_TRUE(s->actions().saveAs(QStringLiteral("  Meu Clean ")));
    EXPECT_TRUE(s->actions().saveAs(QStringLiteral("Meu Clean")));
    ASSERT_EQ(services.stored.size(), 2);
    EXPECT_EQ(services.stored[0].name, QStringLiteral("Meu Clean"));
    EXPECT_EQ(services.stored[0].cabinetIrId, QStringLiteral("cab_6"));
    EXPECT_EQ(services.stored[0].values.morphJson, morph.toJson());
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Preset \"Meu Clean\" salvo em MY PRESETS"));
    // A store that fails keeps the edited preset and says so.
    services.failSave = true;
    // With failSave set, the store throws. saveAs returns false, the edited values stay unchanged,
    // and the exception text goes into the message.
    const QuilloJson before = values.toJson();
    EXPECT_FALSE(s->actions().saveAs(QStringLiteral("X")));
    EXPECT_EQ(values.toJson(), before);
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Não foi possível salvar o preset \"X\": disco cheio"));
}

TEST_F(ChoicesTest, SaveDialogTakesTheTypedNameWithEnter)
{
    auto s = screen();
    // The save dialog is modal and askSave returns only after it closes, so the typing is queued
    // with a zero-delay timer. The timer runs inside the dialog's event loop.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QuilloTextDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("SALVAR PRESET"));
        QTest::keyClicks(dialog->field(), QStringLiteral("Palco 2"));
        // Return in the field accepts the dialog with the typed text as the name.
        QTest::keyClick(dialog->field(), Qt::Key_Return);
    });
    s->askSave();
    ASSERT_EQ(services.stored.size(), 1);
    EXPECT_EQ(services.stored[0].name, QStringLiteral("Palco 2"));
}

TEST_F(ChoicesTest, LoadingAUserPresetCopiesItAndSelectsItsCabinet)
{
    auto s = screen();
    QuilloPresetValues stored = everyFieldChanged();
    // The stored preset has its cabinet off and no library amp, so the first load shows that
    // cabinetOn is copied as stored.
    stored.cabinetOn = false;
    stored.namUserId.reset();
    // Same cabinet as shown: no load, the cabinet stays as the preset has it.
    s->actions().load({QStringLiteral("1"), QStringLiteral("Meu"), stored, QStringLiteral("default_cabinet")});
    // The stored cabinet equals the one shown (the fake's default_cabinet), so selectIr is not
    // called and cabinetOn stays false as copied.
    EXPECT_TRUE(services.cabinetLoads.isEmpty());
    EXPECT_FALSE(values.cabinetOn);
    EXPECT_EQ(values.delayTimeMs, stored.delayTimeMs);
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Preset \"Meu\" carregado"));
    // The stored nine-entry order reaches the engine as ten entries, led by 0.
    EXPECT_TRUE(contains(fake.callsSinceClear(), "quillo_engine_set_chain_order([0|2|1|3|4|5|6|8|7|9],10)"));
    // Another cabinet: it is loaded and the cabinet ends up on.
    s->actions().load({QStringLiteral("1"), QStringLiteral("Meu"), stored, QStringLiteral("cab_3")});
    // A different cabinet is loaded with persist; a successful load turns the cabinet on,
    // overriding the stored false.
    EXPECT_EQ(services.cabinetLoads, (QStringList{"cab_3 persist"}));
    EXPECT_TRUE(values.cabinetOn);
    EXPECT_EQ(s->models().cabinetIrId(), QStringLiteral("cab_3"));
}

TEST_F(ChoicesTest, MyPresetsDeletesOnlyAfterConfirmationAndLeavesTheEditedPreset)
{
    auto s = screen();
    s->resize(1280, 720);
    // The snack bar is hosted on this screen while the sheet is open; TearDown detaches it again.
    SnackBar::shared().setHost(s.get());
    s->actions().saveAs(QStringLiteral("Um"));
    s->actions().saveAs(QStringLiteral("Dois"));
    const QuilloJson before = values.toJson();
    s->openMyPresets();
    // openOn returns the sheet currently shown over the screen, or null when none is.
    BottomSheet* sheet = BottomSheet::openOn(s.get());
    ASSERT_NE(sheet, nullptr);
    // One delete button per stored preset, in list order, so index 1 belongs to "Dois".
    auto removes = sheet->findChildren<QToolButton*>();
    ASSERT_EQ(removes.size(), 2);
    EXPECT_EQ(removes[0]->toolTip(), QStringLiteral("Excluir"));
    // CANCELAR keeps the sheet and the preset.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QuilloConfirmDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Excluir preset?"));
        dialog->cancelButton()->click();
    });
    removes[1]->click();
    EXPECT_EQ(services.stored.size(), 2);
    // After cancelling, the same sheet stays open and both presets remain.
    EXPECT_EQ(BottomSheet::openOn(s.get()), sheet);
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QuilloConfirmDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        bool found = false;
        for (QLabel* l : dialog->findChildren<QLabel*>())
            found = found || l->text() == QStringLiteral("Isso vai apagar \"Dois\" permanentemente.");
        EXPECT_TRUE(found);
        dialog->confirmButton()->click();
    });
    removes[1]->click();
    // Deleting closes the sheet, but not necessarily at once; QTRY_VERIFY keeps processing events
    // until the sheet is gone or the wait times out.
    QTRY_VERIFY(BottomSheet::openOn(s.get()) == nullptr);
    ASSERT_EQ(services.stored.size(), 1);
    EXPECT_EQ(services.stored[0].name, QStringLiteral("Um"));
    // Deleting a stored preset leaves the values being edited untouched.
    EXPECT_EQ(values.toJson(), before);
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Preset \"Dois\" excluído"));
}

TEST_F(ChoicesTest, SaveSongWritesTheCabinetIntoTheSlotValues)
{
    std::optional<QuilloJson> saved;
    LiveSetupArgs args;
    args.songLabel = QStringLiteral("Hino — slot 1");
    // Captures the values handed to onSaveSong as JSON.
    args.onSaveSong = [&](const QuilloPresetValues& v) { saved = v.toJson(); };
    auto s = screen(std::move(args));
    // The cabinet is set only on the controller. SALVAR MÚSICA copies it into values before
    // handing them over, as the checks below show.
    s->models().setCabinetIrId(QStringLiteral("cab_2"));
    s->actionButton(QStringLiteral("SALVAR MÚSICA"))->click();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ((*saved)["cabinetIrId"], "cab_2");
    EXPECT_EQ(values.cabinetIrId, QStringLiteral("cab_2"));
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Ajustes da música salvos"));
    // The song-save message stays up for 4000 ms.
    EXPECT_EQ(SnackBar::shared().currentDurationMs(), 4000);
    // Without a song label and onSaveSong, the screen has no SALVAR MÚSICA button at all.
    auto plain = screen();
    EXPECT_EQ(plain->actionButton(QStringLiteral("SALVAR MÚSICA")), nullptr);
}

TEST_F(ChoicesTest, CalibrationButtonAndMessages)
{
    struct Case {
        SetupCalibrationResult result;
        const char* text;
    } cases[] = {
        {std::nullopt, "Nenhum sinal: toque forte durante a calibração e confira o cabo/interface."},
        {std::pair{-12.34, 0.0}, "Entrada calibrada: pico da sua guitarra -12.3 dBFS, ajuste +0.0 dB."},
        {std::pair{-3.0, -2.25}, "Entrada calibrada: pico da sua guitarra -3.0 dBFS, ajuste -2.3 dB."},
        {std::pair{-20.0, 6.0}, "Entrada calibrada: pico da sua guitarra -20.0 dBFS, ajuste +6.0 dB."},
    };
    // Peak and adjustment are shown with one decimal, and the adjustment always carries a sign. An
    // adjustment of 0.0 shows as +0.0 and -2.25 shows as -2.3. A nullopt result means no signal
    // was heard.
    for (const Case& c : cases)
        EXPECT_EQ(SetupPresetActions::calibrationMessage(c.result), QString::fromUtf8(c.text));

    auto s = screen();
    QPushButton* button = s->calibrateButton();
    EXPECT_EQ(button->text(), QStringLiteral("CALIBRAR ENTRADA (nível da sua interface)"));
    // The fake calibration only stores its callback, so the button stays disabled with its waiting
    // text until the test completes it.
    button->click();
    EXPECT_EQ(button->text(), QStringLiteral("TOQUE FORTE AGORA... (4 s)"));
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(services.pendingCalibration);
    // Completing with peak -6.0 and adjustment 1.5 re-enables the button and reports both values.
    services.pendingCalibration(std::pair{-6.0, 1.5});
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Entrada calibrada: pico da sua guitarra -6.0 dBFS, ajuste +1.5 dB."));
    // A calibration that ends after the screen closed shows nothing.
    button->click();
    // A second calibration is started and its callback kept, then the screen is destroyed before
    // it completes.
    auto done = services.pendingCalibration;
    SnackBar::shared().dismiss();
    s.reset();
    // The late callback must not show anything once its screen is gone.
    done(std::nullopt);
    EXPECT_TRUE(SnackBar::shared().current().isEmpty());
}

TEST_F(ChoicesTest, SheetGrabs)
{
    auto s = screen();
    s->resize(1280, 720);
    values.namModel = QuilloNamModelId::deluxe57Clean;
    const QList<LibraryNamEntry> nams{{kLibId, QStringLiteral("Meu Twin Captura"), QStringLiteral("/x.nam"), true},
                                      {QStringLiteral("lib:") + QString(64, QLatin1Char('c')), QStringLiteral("Plexi"),
                                       QStringLiteral("/y.nam"), false}};
    // Two library models are offered, the second flagged false, and no library model is selected.
    showSetupAmpSheet(s.get(), values.namModel, std::nullopt, nams, [](SetupAmpPick) {});
    // grabPng renders the screen at the given size; the only check is that the result is not
    // empty.
    EXPECT_FALSE(quillo::test::grabPng(*s, QStringLiteral("amp_sheet"), QSize(1280, 720)).isEmpty());
    // Each sheet is dismissed and waited for before the next one opens, so openOn never returns a
    // stale sheet.
    BottomSheet::openOn(s.get())->dismiss();
    QTRY_VERIFY(BottomSheet::openOn(s.get()) == nullptr);

    showSetupCabinetSheet(s.get(), QStringLiteral("cab_5"), fakeCatalogue(), {{kLibId, QStringLiteral("Minha IR 4x12")}},
                          [](QString) {});
    EXPECT_FALSE(quillo::test::grabPng(*s, QStringLiteral("cabinet_sheet"), QSize(1280, 900)).isEmpty());
    BottomSheet::openOn(s.get())->dismiss();
    QTRY_VERIFY(BottomSheet::openOn(s.get()) == nullptr);

    s->openMyPresets();
    // With no stored presets, the sheet shows its empty label and takes about 30% of the height.
    EXPECT_NE(s->findChild<QLabel*>(QStringLiteral("myPresetsEmpty")), nullptr);
    EXPECT_NEAR(BottomSheet::openOn(s.get())->heightFraction(), 0.30, 0.02);
    EXPECT_FALSE(quillo::test::grabPng(*s, QStringLiteral("my_presets_empty"), QSize(1280, 720)).isEmpty());
    BottomSheet::openOn(s.get())->dismiss();
    QTRY_VERIFY(BottomSheet::openOn(s.get()) == nullptr);

    // Three saved presets; the list sheet then takes about 60% of the height.
    for (const char* name : {"Meu Clean", "Worship Domingo", "Palco Igreja"}) s->actions().saveAs(QString::fromUtf8(name));
    SnackBar::shared().dismiss();
    s->openMyPresets();
    EXPECT_NEAR(BottomSheet::openOn(s.get())->heightFraction(), 0.60, 0.02);
    EXPECT_FALSE(quillo::test::grabPng(*s, QStringLiteral("my_presets_list"), QSize(1280, 720)).isEmpty());

    // The screen with its selectors open.
    BottomSheet::openOn(s.get())->dismiss();
    QTRY_VERIFY(BottomSheet::openOn(s.get()) == nullptr);
    // Three cards are expanded so the grab shows their selectors.
    s->controller().toggleExpanded(QuilloNodeId::inputGain);
    s->controller().toggleExpanded(QuilloNodeId::amplifier);
    s->controller().toggleExpanded(QuilloNodeId::cabinet);
    EXPECT_FALSE(quillo::test::grabPng(*s, QStringLiteral("setup_selectors"), QSize(1280, 1100)).isEmpty());
}

TEST(SetupRealStores, SaveLoadAndDeleteThroughTheUserPresetStore)
{
    // Every real store writes under this temporary folder, which is removed when the test ends.
    QTemporaryDir folder;
    PreferencesStore preferences(folder.filePath(QStringLiteral("preferences.json")));
    QuilloUserPresetStore store(preferences);
    AssetBundle assets(folder.filePath(QStringLiteral("data")));
    QuilloCabinetIrManager cabinets(preferences, assets, QuilloCabinetIrManager::toneLibrary(),
                                    folder.filePath(QStringLiteral("cabinet_irs")));
    QuilloInputCalibration calibration(preferences);
    FakeEngineLibrary fake;
    std::shared_ptr<QuilloEngineBridge> bridge = fake.bridge();
    QObject context;
    QuilloPresetValues values(QStringLiteral("card"));
    values.delayTimeMs = 480;
    {
        LiveSetupArgs args;
        args.presetName = QStringLiteral("P");
        args.services = setupServicesFrom(store, cabinets, calibration, bridge, &context);
        LiveSetupScreen screen(*bridge, values, std::move(args));
        // The real cabinet manager offers 15 factory entries here.
        EXPECT_EQ(screen.models().catalogue().size(), 15u);
        EXPECT_TRUE(screen.actions().saveAs(QStringLiteral("Meu Clean")));
        // The store's mirror write is waited on, so the file is complete before a second store
        // reads it.
        store.lastMirror().waitForFinished();

        // Read back by a store of its own.
        QuilloUserPresetStore reader(preferences);
        const QList<QuilloUserPreset> all = reader.loadAll();
        ASSERT_EQ(all.size(), 1);
        EXPECT_EQ(all[0].name, QStringLiteral("Meu Clean"));
        EXPECT_EQ(all[0].values.delayTimeMs, 480.0);
        // No cabinet was chosen, so the saved preset carries default_cabinet.
        EXPECT_EQ(all[0].cabinetIrId, QStringLiteral("default_cabinet"));

        // Loading it back undoes later edits.
        values.delayTimeMs = 900;
        values.noiseGateThresholdDb = -10;
        // Loading brings back the 480 ms delay and the gate's default -40 dB from the stored copy,
        // while the edited preset keeps its own id "card".
        screen.actions().load(screen.actions().userPresets().front());
        EXPECT_EQ(values.delayTimeMs, 480.0);
        EXPECT_EQ(values.noiseGateThresholdDb, -40.0);
        EXPECT_EQ(values.id(), QStringLiteral("card"));

        // The preset removed is the one read by the second store; after the mirror finishes, a
        // fresh store finds none.
        screen.actions().remove(all[0]);
        store.lastMirror().waitForFinished();
        EXPECT_TRUE(QuilloUserPresetStore(preferences).loadAll().isEmpty());
    }
    // The screen's scope has ended by here, so the bridge is disposed only after the screen is
    // gone.
    SnackBar::shared().dismiss();
    bridge->dispose();
}
