// The preset record: its stored form byte for byte, the reader's rules for
// every kind of stored value, and the copies the live cards rely on.
#include "live_test_support.h"

#include "features/presets/preset_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace quillo::app;
using quillo::test::goldenJson;
using quillo::test::goldenText;
using quillo::test::layoutOf;

namespace {

// Builds the record behind the golden file preset_full.json, filling fields in every group, a
// chosen guitar and all six sub-documents, so the layout tests and the round trips below exercise
// each key the writer can emit.
QuilloPresetValues fullPreset()
{
    // The constructor takes only the id; every field left unset here keeps the value a fresh
    // record starts with.
    QuilloPresetValues p("1734200000123456");
    p.namModel = QuilloNamModelId::deluxe57Clean;
    p.namUserId = "lib:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    p.cabinetIrId = "quillo_v30_mix";
    p.presetLevelMatchingDb = -3.5;
    p.levelRefModel = QuilloNamModelId::deluxe57Drive;
    p.inputGainOn = false;
    p.compressorOn = false;
    p.overdriveOn = false;
    p.cabinetOn = false;
    p.cabinetOnFullRig = true;
    p.chainOrder = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    p.eqOn = false;
    p.chorusOn = false;
    p.inputGainDb = 2.5;
    p.noiseGateThresholdDb = -62;
    p.noiseGateAttackMs = 0.5;
    p.noiseGateReleaseMs = 120;
    p.compressorThresholdDb = -24;
    p.compressorRatio = 2.5;
    p.compressorAttackMs = 10;
    p.compressorReleaseMs = 250;
    p.compressorMakeupGainDb = 3;
    p.driveModel = QuilloDriveModelId::acLead;
    p.overdriveDrive = 6.5;
    p.overdriveOutputLevel = 0.45;
    p.overdriveTone = 0.65;
    p.overdrivePresence = 0.2;
    p.overdriveMidFocus = 0.3;
    p.overdriveTight = 0.4;
    p.overdriveMore = 0.1;
    p.overdriveBassDb = -1.5;
    p.overdriveMidDb = 2;
    p.overdriveTrebleDb = 1.25;
    // A real with many significant digits, so the round trip through text must keep it exactly for
    // the records to compare equal.
    p.ampGain = 5.513513513513512;
    p.ampPreampGainDb = -6;
    p.ampOutputLevel = 0.9;
    p.ampBassDb = 1;
    p.ampMidDb = -2;
    p.ampTrebleDb = 3.5;
    p.ampSagAmount = 0.2;
    p.eqLowDb = -3;
    p.eqMidDb = 1.5;
    p.eqHighDb = 4;
    p.delayTimeMs = 420;
    p.delayFeedbackPercent = 28;
    p.delayMixPercent = 22;
    p.delayLevelDb = -2;
    p.delayFeedbackHighCutHz = 6500;
    p.delayFeedbackLowCutHz = 120;
    p.chorusRateHz = 1.2;
    p.chorusDepthPercent = 55;
    p.chorusMixPercent = 40;
    p.chorusLevelDb = -1;
    p.chorusStereoWidthPercent = 90;
    p.reverbDecayMs = 2600;
    p.reverbPreDelayMs = 25;
    p.reverbMixPercent = 18;
    p.reverbLevelDb = -4.5;
    p.reverbDampingPercent = 55;
    p.reverbHighCutHz = 7000;
    p.reverbLowCutHz = 180;
    // The morph sub-document nests an object and mixes reals with a boolean; the copy tests later
    // change its nested eqLowDb to show the copy is deep.
    p.morphJson = QuilloJson::parse(R"({"b":{"id":"b","eqLowDb":2.5},"riseMs":250.0,"fallMs":400.0,"momentary":true})");
    p.rack80Json = QuilloJson::parse(R"({"on":true,"preset":3,"mix":0.8})");
    p.wahJson = QuilloJson::parse(R"({"on":true,"voice":"funk"})");
    // An object holding only an empty list still counts as a sub-document and is stored as given.
    p.expressionJson = QuilloJson::parse(R"({"pedals":[]})");
    p.phaserJson = QuilloJson::parse(R"({"on":false,"voice":"lento"})");
    p.violaoJson = QuilloJson::parse(R"({"on":true,"compMode":2})");
    p.guitarModel = 4;
    p.guitarPosition = 6;
    p.guitarVolume = 7.5;
    p.guitarTone = 2;
    p.guitarPiezoFx = true;
    return p;
}

// Parses a fragment and adds an id before reading, because a document without a string id is
// refused outright, as the first refusal case below shows.
QuilloPresetValues readWith(const char* extraJson)
{
    QuilloJson doc = QuilloJson::parse(extraJson);
    doc["id"] = "x";
    return QuilloPresetValues::fromJson(doc);
}

}  // namespace

TEST(PresetValuesJson, WritesTheStoredLayoutByteForByte)
{
    // layoutOf is applied to each written document and compared with the stored golden text, for
    // both the default record and the full one, so a change in key order or number form fails
    // here.
    EXPECT_EQ(layoutOf(QuilloPresetValues("default").toJson()), goldenText("preset_default.json"));
    EXPECT_EQ(layoutOf(fullPreset().toJson()), goldenText("preset_full.json"));
}

TEST(PresetValuesJson, ReadsTheStoredLayoutBackToEqualRecords)
{
    // Reading each golden file must give back a record equal to the one that wrote it, which
    // closes the round trip in both directions.
    EXPECT_EQ(QuilloPresetValues::fromJson(goldenJson("preset_default.json")), QuilloPresetValues("default"));
    EXPECT_EQ(QuilloPresetValues::fromJson(goldenJson("preset_full.json")), fullPreset());
}

TEST(PresetValuesJson, IntegersStayIntegersAndRealsKeepTheirPoint)
{
    // The compact dump is searched for exact substrings: namModel 17 and the chain order stay
    // integers, while delayTimeMs 420 and guitar tone 2 are written as 420.0 and 2.0 because those
    // fields are reals.
    const std::string compact = fullPreset().toJson().dump();
    EXPECT_NE(compact.find(R"("namModel":17,)"), std::string::npos);
    EXPECT_NE(compact.find(R"("chainOrder":[1,2,3,4,5,6,7,8,9])"), std::string::npos);
    EXPECT_NE(compact.find(R"("delayTimeMs":420.0,)"), std::string::npos);
    EXPECT_NE(compact.find(R"("guitar":{"model":4,"position":6,"volume":7.5,"tone":2.0,"piezoFx":true})"),
              std::string::npos);
}

TEST(PresetValuesJson, AnIdAloneReadsAsTheDefaults)
{
    // With only an id, every field takes the record's defaults, and three of them are checked by
    // value.
    const auto r = QuilloPresetValues::fromJson(QuilloJson::parse(R"({"id":"x"})"));
    EXPECT_EQ(r, QuilloPresetValues("x"));
    // The default chain order puts 8 before 7; the plain order 1 to 9 is a different valid order.
    EXPECT_EQ(r.chainOrder, (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 7, 9}));
    // No guitar is chosen by default, so the record has no guitar model at all rather than model
    // 0.
    EXPECT_FALSE(r.guitarModel.has_value());
    // When no level reference is stored, it follows the amp model, which here is the default lstm.
    EXPECT_EQ(r.levelRefModel, QuilloNamModelId::lstm);
}

// ---------------------------------------------------------------------------
// The reader's rules, one stored fragment each.

struct ReadCase {
    // Used both as the printed parameter and as the generated test name.
    const char* name;
    const char* json;  // merged with "id"
    // Receives the record that readWith produced and asserts on the fields that case is about.
    std::function<void(const QuilloPresetValues&)> check;
};
// GoogleTest finds this overload by argument-dependent lookup, so a failing case prints its name
// instead of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class PresetValuesReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PresetValuesReader, ReadsAsExpected)
{
    GetParam().check(readWith(GetParam().json));
}

// The order the reader falls back to whenever a stored order is not a permutation of 1 to 9.
const std::vector<int> kDefaultOrder{1, 2, 3, 4, 5, 6, 8, 7, 9};

// The last argument names each instance after its case, for example
// Cases/PresetValuesReader.ReadsAsExpected/RepeatGivesDefault.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresetValuesReader,
    ::testing::Values(
        ReadCase{"PlainOrderKept", R"({"chainOrder":[1,2,3,4,5,6,7,8,9]})",
                 [](auto& r) { EXPECT_EQ(r.chainOrder, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9})); }},
        ReadCase{"EightEntriesGiveDefault", R"({"chainOrder":[1,2,3,4,5,6,7,8]})",
                 [](auto& r) { EXPECT_EQ(r.chainOrder, kDefaultOrder); }},
        ReadCase{"RepeatGivesDefault", R"({"chainOrder":[9,2,3,4,5,6,7,8,9]})",
                 [](auto& r) { EXPECT_EQ(r.chainOrder, kDefaultOrder); }},
        ReadCase{"ZeroGivesDefault", R"({"chainOrder":[0,2,3,4,5,6,7,8,9]})",
                 [](auto& r) { EXPECT_EQ(r.chainOrder, kDefaultOrder); }},
        ReadCase{"HugeEntryGivesDefault", R"({"chainOrder":[1e300,2,3,4,5,6,7,8,9]})",
                 [](auto& r) { EXPECT_EQ(r.chainOrder, kDefaultOrder); }},
        ReadCase{"FractionTruncated", R"({"chainOrder":[1,2,3,4,5,6,7,8.7,9]})",
                 [](auto& r) { EXPECT_EQ(r.chainOrder, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9})); }},
        ReadCase{"GuitarModelOutOfRange", R"({"guitar":{"model":9}})",
                 [](auto& r) {
                     // An out-of-range model falls back to 0, and the rest of the guitar takes its
                     // defaults: position 3, volume 10, tone 10, no piezo effect.
                     EXPECT_EQ(r.guitarModel, 0);
                     EXPECT_EQ(r.guitarPosition, 3);
                     EXPECT_EQ(r.guitarVolume, 10.0);
                     EXPECT_EQ(r.guitarTone, 10.0);
                     EXPECT_FALSE(r.guitarPiezoFx);
                 }},
        ReadCase{"GuitarModelFractionTruncated", R"({"guitar":{"model":2.7}})",
                 [](auto& r) { EXPECT_EQ(r.guitarModel, 2); }},
        ReadCase{"GuitarModelNegative", R"({"guitar":{"model":-1e300}})", [](auto& r) { EXPECT_EQ(r.guitarModel, 0); }},
        ReadCase{"GuitarPositionLow", R"({"guitar":{"position":0}})",
                 [](auto& r) {
                     // Position is clamped into 1 to 7, and since a guitar object is present a
                     // model is chosen even though none was given.
                     EXPECT_EQ(r.guitarPosition, 1);
                     EXPECT_EQ(r.guitarModel, 0);
                 }},
        ReadCase{"GuitarPositionHigh", R"({"guitar":{"position":12}})", [](auto& r) { EXPECT_EQ(r.guitarPosition, 7); }},
        ReadCase{"GuitarVolumeHigh", R"({"guitar":{"volume":11.5}})", [](auto& r) { EXPECT_EQ(r.guitarVolume, 10.0); }},
        ReadCase{"GuitarToneLow", R"({"guitar":{"tone":-2}})", [](auto& r) { EXPECT_EQ(r.guitarTone, 0.0); }},
        ReadCase{"GuitarEmptyObjectChoosesModel0", R"({"guitar":{}})", [](auto& r) { EXPECT_EQ(r.guitarModel, 0); }},
        ReadCase{"GuitarTextIgnored", R"({"guitar":"Taylor"})",
                 [](auto& r) { EXPECT_FALSE(r.guitarModel.has_value()); }},
        ReadCase{"LevelRefFractionFallsBackToModel", R"({"namModel":18,"levelRefModel":17.0})",
                 [](auto& r) { EXPECT_EQ(r.levelRefModel, QuilloNamModelId::deluxe57Drive); }},
        ReadCase{"LevelRefTextFallsBackToModel", R"({"namModel":17,"levelRefModel":"x"})",
                 [](auto& r) { EXPECT_EQ(r.levelRefModel, QuilloNamModelId::deluxe57Clean); }},
        ReadCase{"LevelRefInteger", R"({"levelRefModel":17})",
                 [](auto& r) { EXPECT_EQ(r.levelRefModel, QuilloNamModelId::deluxe57Clean); }},
        ReadCase{"NamModelClean", R"({"namModel":17})",
                 [](auto& r) {
                     // With no levelRefModel stored, the reference copies the amp model, so both
                     // end up deluxe57Clean.
                     EXPECT_EQ(r.namModel, QuilloNamModelId::deluxe57Clean);
                     EXPECT_EQ(r.levelRefModel, QuilloNamModelId::deluxe57Clean);
                 }},
        ReadCase{"NamModelUnknown", R"({"namModel":99})", [](auto& r) { EXPECT_EQ(r.namModel, QuilloNamModelId::lstm); }},
        ReadCase{"NamModelHuge", R"({"namModel":98765432109876})",
                 [](auto& r) { EXPECT_EQ(r.namModel, QuilloNamModelId::lstm); }},
        ReadCase{"NamModelLegacyDrive", R"({"namModel":21})",
                 [](auto& r) { EXPECT_EQ(r.namModel, QuilloNamModelId::deluxe57Drive); }},
        ReadCase{"NamModelLegacyClean", R"({"namModel":6})",
                 [](auto& r) { EXPECT_EQ(r.namModel, QuilloNamModelId::deluxe57Clean); }},
        ReadCase{"NamModelNull", R"({"namModel":null})", [](auto& r) { EXPECT_EQ(r.namModel, QuilloNamModelId::lstm); }},
        ReadCase{"DriveModelAbove", R"({"driveModel":7})",
                 [](auto& r) { EXPECT_EQ(r.driveModel, QuilloDriveModelId::legacy); }},
        ReadCase{"DriveModelBelow", R"({"driveModel":-1})",
                 [](auto& r) { EXPECT_EQ(r.driveModel, QuilloDriveModelId::legacy); }},
        ReadCase{"DriveModelKnown", R"({"driveModel":6})",
                 [](auto& r) { EXPECT_EQ(r.driveModel, QuilloDriveModelId::modernLead); }},
        ReadCase{"IntegerForReal", R"({"inputGainDb":3})", [](auto& r) { EXPECT_EQ(r.inputGainDb, 3.0); }},
        ReadCase{"NullTakesDefault", R"({"delayTimeMs":null,"reverbOn":null,"cabinetIrId":null})",
                 [](auto& r) {
                     // A null counts as absent: the delay time returns to 350, reverb stays on,
                     // and the cabinet IR stays unset.
                     EXPECT_EQ(r.delayTimeMs, 350.0);
                     EXPECT_TRUE(r.reverbOn);
                     EXPECT_FALSE(r.cabinetIrId.has_value());
                 }},
        ReadCase{"SubDocumentListIgnored", R"({"morph":[],"wah":"on","violao":{"on":false}})",
                 [](auto& r) {
                     // Sub-documents are kept only when stored as objects; a list or a string
                     // leaves them unset instead of raising an error.
                     EXPECT_FALSE(r.morphJson.has_value());
                     EXPECT_FALSE(r.wahJson.has_value());
                     EXPECT_EQ(r.violaoJson, QuilloJson::parse(R"({"on":false})"));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PresetValuesReader, RefusesValuesOfTheWrongKindNamingTheKey)
{
    // Each pair is a document and the key its error must name in quotes; type mismatches are
    // refused, unlike out-of-range numbers, which fall back. namModel 17.0 is refused even though
    // levelRefModel 17.0 only falls back.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"namModel":0})", "id"},
        {R"({"id":7})", "id"},
        {R"({"id":"x","inputGainOn":"yes"})", "inputGainOn"},
        {R"({"id":"x","delayTimeMs":"350"})", "delayTimeMs"},
        {R"({"id":"x","namModel":17.0})", "namModel"},
        {R"({"id":"x","driveModel":true})", "driveModel"},
        {R"({"id":"x","namUserId":5})", "namUserId"},
        {R"({"id":"x","cabinetIrId":[]})", "cabinetIrId"},
        {R"({"id":"x","chainOrder":"1,2,3"})", "chainOrder"},
        {R"({"id":"x","chainOrder":[1,2,"3",4,5,6,7,8,9]})", "chainOrder"},
        {R"({"id":"x","guitar":{"volume":"loud"}})", "volume"},
        {R"({"id":"x","guitar":{"piezoFx":1}})", "piezoFx"},
    };
    // Each case must throw QuilloFormatError; reading without an error is itself reported as a
    // failure.
    for (const auto& [json, key] : cases) {
        SCOPED_TRACE(json);
        try {
            QuilloPresetValues::fromJson(QuilloJson::parse(json));
            ADD_FAILURE() << "read without an error";
        } catch (const QuilloFormatError& e) {
            // The key is searched with its surrounding quotes, so a message that names "volume" as
            // part of a longer word does not pass.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + key + "\""), std::string::npos) << e.what();
        }
    }
    // A root that is not an object is refused as well.
    EXPECT_THROW(QuilloPresetValues::fromJson(QuilloJson::array()), QuilloFormatError);
}

TEST(PresetValuesJson, WriterLeavesOutUnsetKeysButAlwaysWritesTheCabinet)
{
    // A fresh record has no user model id and no guitar, so neither key is written, while
    // cabinetIrId appears as null.
    const QuilloJson j = QuilloPresetValues("x").toJson();
    EXPECT_FALSE(j.contains("namUserId"));
    EXPECT_FALSE(j.contains("guitar"));
    ASSERT_TRUE(j.contains("cabinetIrId"));
    EXPECT_TRUE(j["cabinetIrId"].is_null());
}

TEST(PresetValuesJson, AnUnsetGuitarReadsBackWithTheGuitarDefaults)
{
    // A guitar position set without a model is not written, so it reads back as the default 3.
    QuilloPresetValues p("x");
    p.guitarPosition = 6;  // not stored while no guitar is chosen
    const auto back = QuilloPresetValues::fromJson(p.toJson());
    EXPECT_FALSE(back.guitarModel.has_value());
    EXPECT_EQ(back.guitarPosition, 3);
}

// ---------------------------------------------------------------------------
// Copies.

TEST(PresetValuesCopy, CopyIsDeepAndKeepsTheId)
{
    // The copy must equal its source, and then changes to the copy's nested morph value and chain
    // order must leave the source untouched.
    const QuilloPresetValues source = fullPreset();
    QuilloPresetValues c = source.copy();
    EXPECT_EQ(c, source);
    (*c.morphJson)["b"]["eqLowDb"] = 9.0;
    c.chainOrder[0] = 2;
    EXPECT_EQ((*source.morphJson)["b"]["eqLowDb"], 2.5);
    EXPECT_EQ(source.chainOrder[0], 1);
}

TEST(PresetValuesCopy, CopySanitizesAnOrderThatCopyValuesFromTakesAsItIs)
{
    // copy() replaces an invalid order such as {9, 9} with the default one, while copyValuesFrom
    // keeps it as it is.
    QuilloPresetValues odd("odd");
    odd.chainOrder = {9, 9};
    EXPECT_EQ(odd.copy().chainOrder, kDefaultOrder);
    QuilloPresetValues card("card");
    card.copyValuesFrom(odd);
    EXPECT_EQ(card.chainOrder, (std::vector<int>{9, 9}));
}

TEST(PresetValuesCopy, CopyValuesFromTakesEverythingButTheId)
{
    // After copyValuesFrom, the card keeps its own id and otherwise writes the same document as
    // the bank record with only the id swapped.
    const QuilloPresetValues bank = fullPreset();
    QuilloPresetValues card("clean");
    card.copyValuesFrom(bank);
    EXPECT_EQ(card.id(), "clean");
    QuilloJson expected = bank.toJson();
    expected["id"] = "clean";
    EXPECT_EQ(card.toJson(), expected);
    (*card.wahJson)["voice"] = "amplo";
    EXPECT_EQ((*bank.wahJson)["voice"], "funk");

    // An unset guitar is taken over as unset.
    card.copyValuesFrom(QuilloPresetValues("plain"));
    // Copying from a record with no guitar clears the guitar the card took from the full preset
    // earlier.
    EXPECT_FALSE(card.guitarModel.has_value());
}

TEST(PresetValuesGuitar, CaptureTakesTheGuitarInUseOnlyWhenNoneIsChosen)
{
    // currentGuitar and currentGuitarPiezoFx are static and shared by every record in the process,
    // so they are saved here and restored at the end.
    const auto savedGuitar = QuilloPresetValues::currentGuitar;
    const bool savedPiezo = QuilloPresetValues::currentGuitarPiezoFx;

    QuilloPresetValues unset("a");
    unset.captureCurrentGuitarIfUnset();
    // Relies on the shared guitar still holding its start values, model 0 at position 3 with
    // volume and tone at 10; a test earlier in the same process that changed it without restoring
    // would break this.
    EXPECT_EQ(unset.guitarModel, 0);  // nothing sent yet in this run
    EXPECT_EQ(unset.guitarPosition, 3);
    EXPECT_EQ(unset.guitarVolume, 10.0);
    EXPECT_EQ(unset.guitarTone, 10.0);

    // Fields go in the order model, position, volume, tone, as the checks on the third record
    // confirm.
    QuilloPresetValues::currentGuitar = {5, 2, 6.5, 4.0};
    QuilloPresetValues::currentGuitarPiezoFx = true;
    QuilloPresetValues chosen("b");
    // A record that already has a model, even model 0, keeps its own guitar and ignores the shared
    // one.
    chosen.guitarModel = 0;
    chosen.captureCurrentGuitarIfUnset();
    EXPECT_EQ(chosen.guitarModel, 0);
    EXPECT_EQ(chosen.guitarPosition, 3);
    EXPECT_FALSE(chosen.guitarPiezoFx);

    QuilloPresetValues later("c");
    // With no model of its own, this record takes all five shared values.
    later.captureCurrentGuitarIfUnset();
    EXPECT_EQ(later.guitarModel, 5);
    EXPECT_EQ(later.guitarPosition, 2);
    EXPECT_EQ(later.guitarVolume, 6.5);
    EXPECT_EQ(later.guitarTone, 4.0);
    EXPECT_TRUE(later.guitarPiezoFx);

    QuilloPresetValues::currentGuitar = savedGuitar;
    QuilloPresetValues::currentGuitarPiezoFx = savedPiezo;
}

// ---------------------------------------------------------------------------
// Mutated documents: each is read or refused with a format error, never a
// crash, and whatever is read keeps the record's invariants.

namespace {

// Returns one of ten kinds of JSON value, taking in int64 extremes, ±1e308 and the largest uint64,
// which does not fit in a signed 64-bit integer.
QuilloJson randomValue(std::mt19937& rng)
{
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
    case 0: return nullptr;
    case 1: return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    case 2: return std::uniform_int_distribution<int64_t>(-20, 30)(rng);
    case 3: return std::uniform_int_distribution<int64_t>(INT64_MIN, INT64_MAX)(rng);
    case 4: return std::uniform_real_distribution<double>(-20.0, 30.0)(rng);
    case 5: return std::uniform_int_distribution<int>(0, 1)(rng) ? 1e308 : -1e308;
    case 6: return "texto";
    case 7: return QuilloJson::array({1, 2, 3});
    case 8: return QuilloJson::object({{"model", 3.5}});
    default: return std::numeric_limits<uint64_t>::max();
    }
}

// Replaces one value in place: a random top-level entry, or with half chance one entry inside it,
// such as a guitar field or a chain-order item; one time in six it becomes null, otherwise a
// random value.
void mutate(QuilloJson& doc, std::mt19937& rng)
{
    // Pick a place: a top-level key, a guitar entry or a chain-order entry.
    const auto pick = [&rng](QuilloJson& container) -> QuilloJson* {
        // An empty container has nothing to pick, so the caller stops mutating.
        if (container.empty()) return nullptr;
        auto it = container.begin();
        // Iterating an object yields its values, so the returned pointer leads to a value that can
        // be overwritten in place.
        std::advance(it, std::uniform_int_distribution<std::size_t>(0, container.size() - 1)(rng));
        return &*it;
    };
    QuilloJson* target = pick(doc);
    if (target == nullptr) return;
    if ((target->is_object() || target->is_array()) && !target->empty() &&
        std::uniform_int_distribution<int>(0, 1)(rng) == 1) {
        target = pick(*target);
    }
    if (std::uniform_int_distribution<int>(0, 5)(rng) == 0) {
        *target = nullptr;
    } else {
        *target = randomValue(rng);
    }
}

}  // namespace

TEST(PresetValuesReader, MutatedDocumentsAreReadOrRefusedNeverCrash)
{
    // A fixed seed makes every run mutate the same documents, so a failure can be reproduced.
    std::mt19937 rng(20261214);
    const std::vector<QuilloJson> seeds = {goldenJson("preset_full.json"), goldenJson("preset_default.json")};
    int read = 0;
    int refused = 0;
    for (int i = 0; i < 4000; ++i) {
        // Even rounds start from the full golden document and odd ones from the default.
        QuilloJson doc = seeds[static_cast<std::size_t>(i % 2)];
        const int edits = std::uniform_int_distribution<int>(1, 4)(rng);
        for (int e = 0; e < edits; ++e) mutate(doc, rng);
        // One round in five also damages the text: those where i is a multiple of 10 are cut short
        // at a random point, and the others get one byte replaced.
        if (i % 5 == 0) {
            // Damage the text as well: a cut or a byte changed.
            std::string text = doc.dump();
            // The dump is at least two bytes for an object, so the upper bound never wraps; a cut
            // at 0 leaves an empty text, which the parser refuses.
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(rng);
            if (i % 10 == 0) text.resize(at);
            else text[at] = "{}[],:\"0x-"[at % 10];
            try {
                doc = parseQuilloJsonText(text);
            } catch (const QuilloJsonTextError&) {
                ++refused;
                continue;
            }
        }
        try {
            const QuilloPresetValues r = QuilloPresetValues::fromJson(doc);
            ++read;
            // Whatever was read, the chain order must be a permutation of 1 to 9.
            std::vector<int> sorted = r.chainOrder;
            std::sort(sorted.begin(), sorted.end());
            ASSERT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
            // A chosen guitar must have its model in 0 to 6, position in 1 to 7 and volume in 0 to
            // 10.
            if (r.guitarModel) {
                ASSERT_GE(*r.guitarModel, 0);
                ASSERT_LE(*r.guitarModel, 6);
                ASSERT_GE(r.guitarPosition, 1);
                ASSERT_LE(r.guitarPosition, 7);
                ASSERT_GE(r.guitarVolume, 0.0);
                ASSERT_LE(r.guitarVolume, 10.0);
            }
            // What was read is stored and read back unchanged.
            ASSERT_EQ(QuilloPresetValues::fromJson(r.toJson()), r);
        } catch (const QuilloFormatError&) {
            ++refused;
        }
    }
    // Both outcomes must happen more than 100 times in the 4000 rounds, so the mutations are
    // neither all harmless nor all refused.
    EXPECT_GT(read, 100);
    EXPECT_GT(refused, 100);
}

// Our reader builds documents its own way (for speed); the library's parser is
// the independent reader it must agree with, key order and repeated keys included.
TEST(PresetJsonText, ReadsEveryTextAsTheLibraryParserDoes)
{
    // The texts cover repeated keys at the top level and nested inside arrays, escapes with a
    // surrogate pair, negative zero, integer and real extremes, empty containers, deep nesting,
    // and both golden files in compact and indented form.
    std::vector<std::string> texts = {
        R"({"b":1,"a":2,"b":3})",
        R"([{"id":"1","x":{"k":1,"j":2,"k":[3,{"z":0,"z":1}]}},{"id":"2"},{"id":"3","x":{},"y":null,"w":[]}])",
        R"({"s":"\u00e9\ud83c\udfb8 \"q\"","n":-0.0,"e":1e308,"i":-9223372036854775808,"u":18446744073709551615,"t":true,"f":false})",
        R"([[],[[]],{},[{}],"",0,1.5])",
        R"({"a":{"b":{"c":1,"d":2,"e":3}},"f":{"b":{"c":1}},"g":{"b":{"c":1,"d":2,"e":3,"f":4,"g":5,"c":6}}})",
        goldenJson("preset_full.json").dump(),
        goldenJson("preset_default.json").dump(1),
    };
    QuilloJson list = QuilloJson::array();
    // A list of 50 presets, 17 default ones at every third index and 33 full ones, checks a larger
    // text.
    for (int i = 0; i < 50; ++i) list.push_back(goldenJson(i % 3 ? "preset_full.json" : "preset_default.json"));
    texts.push_back(list.dump());
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 120));
        // QuilloJson::parse gives the expected document, which parseQuilloJsonText must match both
        // by value and in its dump.
        const QuilloJson expected = QuilloJson::parse(text);
        const QuilloJson read = parseQuilloJsonText(text);
        EXPECT_EQ(read, expected);
        EXPECT_EQ(read.dump(), expected.dump());  // the same key order
    }
    // Each text must be refused: empty input, an unclosed object, a trailing comma, a missing
    // colon, an unclosed array, two root values, and a string holding a byte that is not valid
    // UTF-8.
    for (const char* bad : {"", "{", R"({"a":1,})", R"({"a" 1})", "[1,2", "{} {}", "\"\xff\""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseQuilloJsonText(bad), QuilloJsonTextError);
    }
}
