// The morph table built from A and B, its sending over node 11 (recorded by
// the fake engine library), the morph settings document, the control tapers
// and library ids.
#include "fake_engine_fixture.h"

#include "features/presets/control_taper.h"
#include "features/presets/morph.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "shared/preferences_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::FakeEngineLibrary;
using C = QuilloMorphCurve;

namespace {

// Same formatting as in the editor test: the recorded text of an enqueue on node 11.
std::string morph(int param, const char* value)
{
    return "quillo_engine_enqueue_parameter(11," + std::to_string(param) + "," + value + ")";
}

// Linear search for the entry with this node and param. Returns nullptr when the table lacks it.
const QuilloMorphEntry* entryFor(const QuilloMorphTable& t, int node, int param)
{
    for (const auto& e : t.entries)
        if (e.node == node && e.param == param) return &e;
    return nullptr;
}

}  // namespace

TEST(MorphTable, EqualSidesGiveAnEmptyTableAndTheBareSend)
{
    const QuilloPresetValues a("a");
    // With B equal to A the table has no entries, switches or keys.
    const auto table = buildQuilloMorphTable(a, a.copy());
    EXPECT_TRUE(table.entries.empty());
    EXPECT_TRUE(table.switches.empty());
    EXPECT_TRUE(table.keys.empty());

    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    // Even an empty table is sent as clear, the two times in argument order (250, 900) and the
    // commit. The call returns true because nothing was refused.
    EXPECT_TRUE(sendQuilloMorphTable(*bridge, table, 250, 900));
    EXPECT_EQ(fake.callsSinceClear(), (Calls{morph(1, "0"), morph(7, "250"), morph(8, "900"), morph(6, "0")}));
    bridge->dispose();
}

TEST(MorphTable, ADelaySwitchedOffFadesThroughMixAndLevelAndKeepsTheRest)
{
    QuilloPresetValues a("a");
    a.delayMixPercent = 30;
    a.delayLevelDb = -2;
    a.delayTimeMs = 400;
    QuilloPresetValues b = a.copy();
    b.delayOn = false;
    const auto t = buildQuilloMorphTable(a, b);
    EXPECT_EQ(t.switches, (std::vector<QuilloMorphSwitch>{{7, 0, 0}}));
    // All six delay params enter the table once the block switches. Mix and level fade from A's
    // values (30, -2) to 0, and the others hold A's value on both sides with their own curve.
    ASSERT_EQ(t.entries.size(), 6u);
    EXPECT_EQ(*entryFor(t, 7, 2), (QuilloMorphEntry{7, 2, C::linear, 30, 0}));
    EXPECT_EQ(*entryFor(t, 7, 3), (QuilloMorphEntry{7, 3, C::linear, -2, 0}));
    EXPECT_EQ(*entryFor(t, 7, 0), (QuilloMorphEntry{7, 0, C::step, 400, 400}));
    EXPECT_EQ(*entryFor(t, 7, 1), (QuilloMorphEntry{7, 1, C::linear, 35, 35}));
    EXPECT_EQ(*entryFor(t, 7, 4), (QuilloMorphEntry{7, 4, C::geometric, 12000, 12000}));
    EXPECT_EQ(*entryFor(t, 7, 5), (QuilloMorphEntry{7, 5, C::geometric, 60, 60}));
    EXPECT_EQ(t.keys, (std::set<std::string>{"s:7", "p:7:0", "p:7:1", "p:7:2", "p:7:3", "p:7:4", "p:7:5"}));

    // Turned on at B: the mix rises from 0.
    const auto back = buildQuilloMorphTable(b, a);
    EXPECT_EQ(*entryFor(back, 7, 2), (QuilloMorphEntry{7, 2, C::linear, 0, 30}));
}

TEST(MorphTable, ACompressorSwitchedOnGetsItsSwitchAndOnlyTheDifferingEntries)
{
    QuilloPresetValues a("a");
    a.compressorOn = false;
    QuilloPresetValues b = a.copy();
    b.compressorOn = true;
    b.compressorRatio = 8;
    a.compressorRatio = 2;
    const auto t = buildQuilloMorphTable(a, b);
    // Unlike the delay, only the ratio, 2 against 8, gets an entry, because the other compressor
    // params agree.
    EXPECT_EQ(t.switches, (std::vector<QuilloMorphSwitch>{{2, 2, 0}}));
    EXPECT_EQ(t.entries, (std::vector<QuilloMorphEntry>{{2, 1, C::geometric, 2, 8}}));

    // The ratio goes as key 211; a node-6 switch from on to off as 602.
    b.eqOn = false;
    // Turning EQ off in B adds a second switch. Both switches are sent on param 5, after the
    // entries and before the times.
    const auto t2 = buildQuilloMorphTable(a, b);
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    // Send order: clear, each entry as key, A and B on params 2 to 4, each switch on param 5, the
    // times on 7 and 8, and the commit on 6.
    EXPECT_TRUE(sendQuilloMorphTable(*bridge, t2, 400, 400));
    EXPECT_EQ(fake.callsSinceClear(),
              (Calls{morph(1, "0"), morph(2, "211"), morph(3, "2"), morph(4, "8"), morph(5, "220"), morph(5, "602"),
                     morph(7, "400"), morph(8, "400"), morph(6, "0")}));
    bridge->dispose();
}

TEST(MorphTable, KeptKeysAreInTheTableEvenWhenTheSidesAgree)
{
    QuilloPresetValues a("a");
    a.chorusOn = false;
    // The kept keys bring in the chorus switch and two params even though A and B agree. Entries
    // come out with node 8 before node 9, even though "p:9:2" is listed first.
    const auto t = buildQuilloMorphTable(a, a.copy(), {"p:9:2", "s:8", "p:8:0"});
    EXPECT_EQ(t.switches, (std::vector<QuilloMorphSwitch>{{8, 2, 2}}));
    EXPECT_EQ(t.entries, (std::vector<QuilloMorphEntry>{{8, 0, C::geometric, 0.8, 0.8}, {9, 2, C::linear, 30, 30}}));
    // A block off on both sides morphs nothing unless kept.
    QuilloPresetValues b = a.copy();
    b.chorusMixPercent = 80;
    // Without kept keys, a chorus that is off on both sides leaves its differing mix (80 in B)
    // out.
    EXPECT_EQ(entryFor(buildQuilloMorphTable(a, b), 8, 2), nullptr);
}

TEST(MorphTable, TheLevelRowUsesTheEffectiveOffsetUnlimited)
{
    QuilloPresetValues a("a");
    QuilloPresetValues b = a.copy();
    b.namModel = QuilloNamModelId::deluxe57Clean;  // reference 6 dB against lstm's 18.9: +12.9 dB... reversed
    b.levelRefModel = QuilloNamModelId::lstm;
    b.presetLevelMatchingDb = 20;
    const auto t = buildQuilloMorphTable(a, b);
    ASSERT_NE(entryFor(t, 10, 0), nullptr);
    // With the numbers in the expression, B's level is 20 + 6 - 18.9 = 7.1 dB.
    EXPECT_NEAR(entryFor(t, 10, 0)->valueB, 20 + 6 - 18.9, 1e-9);  // positive values are not cut to 0 here
}

TEST(MorphTable, ARefusedMessageMeansNoCommitYetEverythingIsSent)
{
    QuilloPresetValues a("a");
    QuilloPresetValues b = a.copy();
    b.reverbMixPercent = 60;
    const auto table = buildQuilloMorphTable(a, b);
    // Each run refuses one of the first six enqueue calls. The send still records all six
    // messages, leaves out the commit and returns false.
    for (int refused = 1; refused <= 6; ++refused) {
        SCOPED_TRACE(refused);
        FakeEngineLibrary fake;
        fake.script("enqueue_refuse", std::to_string(refused));
        auto bridge = fake.bridge();
        EXPECT_FALSE(sendQuilloMorphTable(*bridge, table, 400, 400));
        EXPECT_EQ(fake.callsSinceClear(), (Calls{morph(1, "0"), morph(2, "920"), morph(3, "30"), morph(4, "60"),
                                                 morph(7, "400"), morph(8, "400")}));
        bridge->dispose();
    }
    FakeEngineLibrary fake;
    fake.script("enqueue_refuse", "7");  // the commit itself
    auto bridge = fake.bridge();
    EXPECT_FALSE(sendQuilloMorphTable(*bridge, table, 400, 400));
    bridge->dispose();
}

TEST(MorphDiscrete, SwitchesGuitarModelsAndCabinetAndTellsWhenNeeded)
{
    FakeEngineLibrary fake;
    // The fake reports that the selected model bypasses the cabinet, which leads to the final
    // set_node_state call.
    fake.script("bypasses_cabinet", "1");
    auto bridge = fake.bridge();
    QuilloPresetValues b("b");
    b.guitarModel = 2;
    b.namModel = QuilloNamModelId::deluxe57Drive;
    b.driveModel = QuilloDriveModelId::ice;
    // Applying B's switched settings gives the guitar params on node 10, then amp selection and
    // reload, drive selection and the cabinet query.
    applyQuilloMorphDiscrete(*bridge, b);
    EXPECT_EQ(fake.callsSinceClear(),
              (Calls{"quillo_engine_enqueue_parameter(10,8,0)", "quillo_engine_enqueue_parameter(10,4,3)",
                     "quillo_engine_enqueue_parameter(10,5,10)", "quillo_engine_enqueue_parameter(10,6,10)",
                     "quillo_engine_enqueue_parameter(10,3,2)", "quillo_engine_select_nam_model(18)",
                     "quillo_engine_reload_nam_model_if_pending()", "quillo_engine_select_drive_model(4)",
                     "quillo_engine_current_model_bypasses_cabinet()", "quillo_engine_set_node_state(5,2)"}));
    bridge->dispose();

    const QuilloPresetValues a("a");
    QuilloPresetValues continuous = a.copy();
    continuous.reverbMixPercent = 70;
    continuous.ampGain = 9;
    // Continuous changes are carried by the table, so they are not a switched difference.
    EXPECT_FALSE(quilloMorphHasM2(a, continuous));
    QuilloPresetValues drive = a.copy();
    drive.driveModel = QuilloDriveModelId::tsPro;
    EXPECT_TRUE(quilloMorphHasM2(a, drive));
    QuilloPresetValues cabinetUnnamed = a.copy();
    QuilloPresetValues cabinetNamed = a.copy();
    cabinetNamed.cabinetIrId = "quillo_v30_dyn";
    // A B without a cabinet id counts as equal to any A, but a named B against an unnamed A is a
    // difference.
    EXPECT_FALSE(quilloMorphHasM2(cabinetNamed, cabinetUnnamed));
    EXPECT_TRUE(quilloMorphHasM2(a, cabinetNamed));
    QuilloPresetValues guitar = a.copy();
    guitar.guitarModel = 0;
    EXPECT_TRUE(quilloMorphHasM2(a, guitar));  // A's guitar is unset
}

TEST(MorphSettings, StoredWithoutTheNestedMorphAndReadStrictly)
{
    QuilloPresetValues a("a");
    a.morphJson = QuilloJson::parse(R"({"riseMs":100.0})");
    QuilloMorphSettings s = QuilloMorphSettings::fromA(a);
    // fromA drops A's own morph from B.
    EXPECT_FALSE(s.b.morphJson.has_value());
    s.b.morphJson = QuilloJson::object();  // never written
    s.riseMs = 120;
    s.momentary = true;
    // A morphJson set on B is still not written: "b" has no "morph" key, and "b" is the first key
    // of the document.
    const QuilloJson j = s.toJson();
    EXPECT_EQ(j.dump().substr(0, 5), R"({"b":)");
    EXPECT_FALSE(j["b"].contains("morph"));
    EXPECT_EQ(j["riseMs"], 120.0);
    // Reading back gives the same B as fromA, because the extra morphJson was dropped in writing.
    const auto back = QuilloMorphSettings::fromJson(j);
    EXPECT_EQ(back.b, QuilloMorphSettings::fromA(a).b);
    EXPECT_TRUE(back.momentary);

    // Only "b" with an id is required. Both times default to 400 and momentary defaults to false.
    const auto defaults = QuilloMorphSettings::fromJson(QuilloJson::parse(R"({"b":{"id":"b"}})"));
    EXPECT_EQ(defaults.riseMs, 400.0);
    EXPECT_EQ(defaults.fallMs, 400.0);
    EXPECT_FALSE(defaults.momentary);
    // Each bad document throws QuilloFormatError: it lacks "b", "b" is not an object, riseMs is a
    // string, momentary is a number, or "b" has no id.
    for (const char* bad : {R"({})", R"({"b":[]})", R"({"b":{"id":"b"},"riseMs":"1"})",
                            R"({"b":{"id":"b"},"momentary":1})", R"({"b":{}})"}) {
        EXPECT_THROW(QuilloMorphSettings::fromJson(QuilloJson::parse(bad)), QuilloFormatError) << bad;
    }
}

TEST(MorphStore, ClearAllRemovesOnlyTheOldKey)
{
    QTemporaryDir dir;
    PreferencesStore store(dir.filePath("prefs.json"));
    store.setString("quillo_morph_v1", "{}");
    store.setString("quillo_user_presets_v1", "[]");
    // clearAll deletes "quillo_morph_v1" and leaves the user presets key in place.
    QuilloMorphStore::clearAll(store);
    EXPECT_FALSE(store.contains("quillo_morph_v1"));
    EXPECT_TRUE(store.contains("quillo_user_presets_v1"));
}

// ---------------------------------------------------------------------------

TEST(ControlTaper, PositionsAndValuesBothWays)
{
    using T = QuilloTaper;
    // Log over 20..20000 at 0.5 is sqrt(20 × 20000) ≈ 632.456. The position of 2000 is
    // log(100)/log(1000) = 2/3.
    EXPECT_NEAR(quilloTaperValue(T::log, 0.5, 20, 20000), 632.456, 1e-3);
    EXPECT_NEAR(quilloTaperPos(T::log, 2000, 20, 20000), 2.0 / 3.0, 1e-12);
    EXPECT_EQ(quilloTaperValue(T::ratio, 0, 1, 20), 1.0);
    // The ratio taper moves 1/value linearly from 1/min to 1/max. At 0.5, 1/v = 1 - 0.5 × 0.95 =
    // 0.525, and 4 sits where 1 - 0.95p = 0.25, so p = 0.75/0.95.
    EXPECT_NEAR(quilloTaperValue(T::ratio, 0.5, 1, 20), 1 / 0.525, 1e-12);
    EXPECT_NEAR(quilloTaperValue(T::ratio, 1, 1, 20), 20.0, 1e-12);
    EXPECT_NEAR(quilloTaperPos(T::ratio, 4, 1, 20), 0.75 / 0.95, 1e-12);
    EXPECT_EQ(quilloTaperPos(T::ratio, 0.5, 0, 20), 0.0);
    // A range starting at 0 gives log and ratio the linear value. A position of 1.3 clamps to max,
    // a value beyond max gives 1, a zero-width range gives 0, and min above max throws
    // invalid_argument.
    EXPECT_EQ(quilloTaperValue(T::log, 0.5, 0, 10), 5.0);  // no log from 0
    EXPECT_EQ(quilloTaperValue(T::ratio, 0.5, 0, 1), 0.5);
    EXPECT_EQ(quilloTaperValue(T::linear, 1.3, 2, 4), 4.0);
    EXPECT_EQ(quilloTaperPos(T::log, 30000, 20, 20000), 1.0);
    EXPECT_EQ(quilloTaperPos(T::linear, 3, 3, 3), 0.0);
    EXPECT_THROW(quilloTaperValue(T::linear, 0.5, 5, 1), std::invalid_argument);
    EXPECT_THROW(quilloTaperPos(T::log, 2, 5, 1), std::invalid_argument);

    struct Range { T taper; double min, max; };
    for (const Range r : {Range{T::linear, -24, 12}, Range{T::log, 20, 20000}, Range{T::ratio, 1, 20}}) {
        // For each taper, going from position to value and back at steps of 0.05 must return the
        // position within 1e-9.
        for (double p = 0.0; p <= 1.0; p += 0.05)
            EXPECT_NEAR(quilloTaperPos(r.taper, quilloTaperValue(r.taper, p, r.min, r.max), r.min, r.max), p, 1e-9);
    }
}

TEST(AmpGainRange, KnobAndDecibelsPerBuiltInModel)
{
    const auto lstm = QuilloAmpGainRange::forModel(QuilloNamModelId::lstm);
    // lstm's knob 0..10 maps linearly onto -48..36 dB, so knob 5 is (-48 + 36) / 2 = -6. Knob 12
    // stays at 36, and -60 dB gives knob 0.
    EXPECT_EQ(lstm.dbOf(5), -6.0);
    EXPECT_EQ(lstm.dbOf(0), -48.0);
    EXPECT_EQ(lstm.dbOf(10), 36.0);
    EXPECT_EQ(lstm.dbOf(12), 36.0);
    EXPECT_EQ(lstm.knobOf(-60), 0.0);
    // Knob 5 gives 9 dB on deluxe57Clean and -9 on deluxe57Drive, and knobOf maps it back.
    EXPECT_EQ(QuilloAmpGainRange::forModel(QuilloNamModelId::deluxe57Clean).dbOf(5), 9.0);
    EXPECT_EQ(QuilloAmpGainRange::forModel(QuilloNamModelId::deluxe57Drive).dbOf(5), -9.0);
    EXPECT_NEAR(QuilloAmpGainRange::forModel(QuilloNamModelId::deluxe57Drive).knobOf(-9), 5.0, 1e-12);
}

TEST(LibraryId, ExactlyLibColonAnd64LowerCaseHexDigits)
{
    const QString hex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    // Accepts exactly "lib:" plus 64 lowercase hex digits. Each bad string differs in length,
    // case, prefix, a non-hex character or a leading space.
    EXPECT_TRUE(ToneLibraryIrSource::isLibraryId("lib:" + hex64));
    for (const QString& bad : QStringList{QString(), "lib:", "lib:" + hex64.left(63), "lib:" + hex64 + "0",
                               "lib:" + hex64.toUpper(), "LIB:" + hex64, "lib:" + hex64.left(63) + "g",
                               "default_cabinet", " lib:" + hex64.left(63)}) {
        EXPECT_FALSE(ToneLibraryIrSource::isLibraryId(bad)) << bad.toStdString();
    }
    // Here the lookup finds no cached model, and usableIrs gives an empty result.
    EXPECT_FALSE(ToneLibraryIrSource::cachedNam("lib:" + hex64).has_value());
    EXPECT_TRUE(ToneLibraryIrSource::usableIrs().result().isEmpty());
}
