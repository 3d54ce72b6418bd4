// Applying a preset to the engine and the factory bank: the exact engine calls
// (recorded by the fake engine library) and the eight cards against tables
// transcribed by hand.
#include "fake_engine_fixture.h"
#include "live_test_support.h"

#include "features/presets/card_apply.h"
#include "features/presets/factory_presets.h"
#include "features/presets/tamiro_preamp.h"
#include "features/tone_library/application/tone_library_ir_source.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::FakeEngineLibrary;
using quillo::test::goldenJson;
using quillo::test::goldenText;

namespace {

// Splits a golden call list into one entry per line and drops empty lines, so a trailing newline
// or blank line in the file does not add an empty call that the fake never records.
Calls lines(const std::string& text)
{
    Calls out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

bool contains(const Calls& calls, const std::string& line)
{
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}

// Counts recorded calls that start with the prefix; rfind with position 0 only looks at index 0,
// so it is a starts-with test. The prefixes end in a comma or parenthesis so that node 1 is not
// counted along with node 10.
std::size_t countPrefix(const Calls& calls, const std::string& prefix)
{
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// A test that sets a hook or the current guitar declares one of these first. Its address is the
// owner token passed to set, and its destructor runs at scope end even when an ASSERT leaves the
// test early.
struct HookReset {
    ~HookReset()
    {
        // clearIfOwnedBy leaves a hook alone when another owner has replaced it, so only
        // registrations made with this object are undone.
        QuilloPresetValues::onGuitarApplied.clearIfOwnedBy(this);
        QuilloPresetValues::onRack80Applied.clearIfOwnedBy(this);
        QuilloPresetValues::onViolaoApplied.clearIfOwnedBy(this);
        QuilloPresetValues::onPhaserApplied.clearIfOwnedBy(this);
        QuilloPresetValues::onWahApplied.clearIfOwnedBy(this);
        // The current guitar and the piezo flag are static and outlive a test, so they go back to
        // defaults here; otherwise the next test would start with this one's guitar.
        QuilloPresetValues::currentGuitar = {};
        QuilloPresetValues::currentGuitarPiezoFx = false;
    }
};

}  // namespace

TEST(PresetApply, TheCleanCardSendsExactlyTheCallsWrittenDownForIt)
{
    HookReset reset;
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    // Card 0 comes from a pristine copy rather than the live bank, so edits that other tests make
    // to the bank do not change the expected calls.
    QuilloPresetValues clean = originalFactoryPresetsCopy().at(0);
    clean.applyTo(*bridge);
    EXPECT_EQ(fake.callsSinceClear(), lines(goldenText("apply_clean_calls.txt")));
    // lastApplied holds the address of the applied record, not a copy, which is why it must equal
    // &clean.
    EXPECT_EQ(QuilloPresetValues::lastApplied, &clean);
    EXPECT_EQ(QuilloPresetValues::currentGuitar, (QuilloGuitarChoice{1, 2, 10.0, 10.0}));
    bridge->dispose();
}

TEST(PresetApply, CabinetFollowsItsSwitchTheModelAndTheFullRigFlag)
{
    // Each case gives the preset's cabinet switch, whether the fake reports that the model
    // bypasses the cabinet, the full-rig flag, and the state expected for node 5. Traced through
    // the cases: switch on with a cabinet-less model gives 0; switch on with a cabinet model gives
    // 2, or 0 when full rig is set; switch off gives 2 either way.
    struct Case { bool cabinetOn, modelHasCabinet, fullRig; const char* state; };
    for (const Case c : {Case{true, false, false, "0"}, Case{true, true, false, "2"}, Case{true, true, true, "0"},
                         Case{false, false, true, "2"}, Case{false, true, true, "2"}}) {
        SCOPED_TRACE(testing::Message() << c.cabinetOn << c.modelHasCabinet << c.fullRig);
        FakeEngineLibrary fake;
        // The scripted value is what the fake answers to the bypasses_cabinet query during apply.
        fake.script("bypasses_cabinet", c.modelHasCabinet ? "1" : "0");
        auto bridge = fake.bridge();
        QuilloPresetValues p("x");
        p.cabinetOn = c.cabinetOn;
        p.cabinetOnFullRig = c.fullRig;
        p.applyTo(*bridge);
        EXPECT_TRUE(contains(fake.callsSinceClear(), std::string("quillo_engine_set_node_state(5,") + c.state + ")"));
        bridge->dispose();
    }
}

TEST(PresetApply, LevelMatchingIsMovedByTheModelsAndNeverPositive)
{
    struct Case { QuilloNamModelId model, ref; double stored; double effective; const char* sent; };
    using M = QuilloNamModelId;
    // The effective value depends on the model pair. With a stored value of 0, lstm against
    // deluxe57Clean gives 12.9 and deluxe57Drive against lstm gives -23.3, while equal models keep
    // the stored value. The value sent is capped at 0, so 12.9 and 2.0 go out as "0" and negative
    // values go out unchanged.
    for (const Case c : {Case{M::lstm, M::deluxe57Clean, 0.0, 12.9, "0"},
                         Case{M::deluxe57Drive, M::lstm, 0.0, -23.3, "-23.3"},
                         Case{M::deluxe57Clean, M::deluxe57Clean, -4.5, -4.5, "-4.5"},
                         Case{M::lstm, M::lstm, 2.0, 2.0, "0"}}) {
        FakeEngineLibrary fake;
        auto bridge = fake.bridge();
        QuilloPresetValues p("x");
        p.namModel = c.model;
        p.levelRefModel = c.ref;
        p.presetLevelMatchingDb = c.stored;
        EXPECT_NEAR(p.effectivePresetLevelMatchingDb(), c.effective, 1e-9);
        p.applyTo(*bridge);
        EXPECT_TRUE(contains(fake.callsSinceClear(),
                             std::string("quillo_engine_set_preset_level_matching_db(") + c.sent + ")"));
        bridge->dispose();
    }
}

TEST(PresetApply, BlocksThatAreOffKeepTheirParametersAndAGuitarlessPresetSendsNoGuitar)
{
    HookReset reset;
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    // A guitar is set before applying, so the test can tell that a preset without one leaves it as
    // it is rather than clearing it.
    QuilloPresetValues::currentGuitar = {3, 5, 8.0, 7.0};
    int guitarHooks = 0;
    // The hook only counts calls; a preset with no guitar must not fire it.
    QuilloPresetValues::onGuitarApplied.set(&reset, [&](int, int, double, double) { ++guitarHooks; });
    QuilloPresetValues p("x");
    p.delayOn = false;
    p.applyTo(*bridge);
    const Calls calls = fake.callsSinceClear();
    // With the delay off, node 7 gets state 2 and no parameter messages. Nodes 8 and 9 stay on and
    // send 5 and 7 parameters, and node 10 is expected to send none.
    EXPECT_EQ(countPrefix(calls, "quillo_engine_enqueue_parameter(7,"), 0u);
    EXPECT_TRUE(contains(calls, "quillo_engine_set_node_state(7,2)"));
    EXPECT_EQ(countPrefix(calls, "quillo_engine_enqueue_parameter(8,"), 5u);
    EXPECT_EQ(countPrefix(calls, "quillo_engine_enqueue_parameter(9,"), 7u);
    EXPECT_EQ(countPrefix(calls, "quillo_engine_enqueue_parameter(10,"), 0u);
    EXPECT_EQ(guitarHooks, 0);
    EXPECT_EQ(QuilloPresetValues::currentGuitar, (QuilloGuitarChoice{3, 5, 8.0, 7.0}));
    bridge->dispose();
}

TEST(PresetApply, RackDocumentCases)
{
    HookReset reset;
    std::vector<std::optional<QuilloJson>> seen;
    QuilloPresetValues::onRack80Applied.set(&reset, [&](const std::optional<QuilloJson>& d) { seen.push_back(d); });
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();

    // A missing rack document sends mute 0 and state 2 for node 10. The hook still fires with an
    // empty optional, as the check on seen[0] shows.
    QuilloPresetValues::applyRack80(*bridge, std::nullopt);
    EXPECT_EQ(fake.callsSinceClear(), (Calls{"quillo_engine_rack80_mute_quillo_fx(0)", "quillo_engine_set_node_state(10,2)"}));

    fake.clearCalls();
    // With only "on" given, the four rack parameters go out as 13, 1, 120 and 0 before the mute
    // and the node state. These are the values used when the other fields are absent.
    QuilloPresetValues::applyRack80(*bridge, QuilloJson::parse(R"({"on":true})"));
    EXPECT_EQ(fake.callsSinceClear(),
              (Calls{"quillo_engine_enqueue_parameter(12,0,13)", "quillo_engine_enqueue_parameter(12,1,1)",
                     "quillo_engine_enqueue_parameter(12,2,120)", "quillo_engine_enqueue_parameter(12,3,0)",
                     "quillo_engine_rack80_mute_quillo_fx(1)", "quillo_engine_set_node_state(10,0)"}));

    fake.clearCalls();
    // An "on" value that is not boolean true counts as off, and the other fields are then not
    // read, so "preset":"x" causes no error.
    QuilloPresetValues::applyRack80(*bridge, QuilloJson::parse(R"({"on":"yes","preset":"x"})"));  // off: not read
    EXPECT_TRUE(contains(fake.callsSinceClear(), "quillo_engine_set_node_state(10,2)"));
    // With the rack on, a field of the wrong type is read and throws. The count of three in seen
    // shows that the hook does not fire for the throwing call.
    EXPECT_THROW(QuilloPresetValues::applyRack80(*bridge, QuilloJson::parse(R"({"on":true,"mix":"full"})")),
                 QuilloFormatError);

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].has_value());
    EXPECT_EQ(seen[1], QuilloJson::parse(R"({"on":true})"));
    bridge->dispose();
}

TEST(PresetApply, HooksGetTheirOwnCopiesAndAScreenClearsOnlyItsOwnHook)
{
    HookReset reset;
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    QuilloPresetValues p("x");
    p.phaserJson = QuilloJson::parse(R"({"on":true,"voice":"groove"})");
    p.wahJson = QuilloJson::parse(R"({"on":true,"parkPosition":0.3})");
    p.expressionJson = QuilloJson::parse(R"({"pedals":[1]})");

    int oldScreen = 0;
    int newScreen = 0;
    const int oldToken = 0;
    // The old screen registers first, then the new screen's set replaces it. The late clear with
    // the old token must not remove the new hook, which is why oldScreen stays 0 and newScreen
    // becomes 1.
    QuilloPresetValues::onPhaserApplied.set(&oldToken, [&](const std::optional<QuilloJson>&) { ++oldScreen; });
    QuilloPresetValues::onPhaserApplied.set(&reset, [&](const std::optional<QuilloJson>& d) {
        ++newScreen;
        // The hook edits its own copy of the document, and the preset's phaser JSON must still
        // read "groove" afterwards.
        auto mine = d;
        (*mine)["voice"] = "lento";
    });
    QuilloPresetValues::onPhaserApplied.clearIfOwnedBy(&oldToken);  // the old screen goes away late
    std::optional<QuilloJson> wahSeen, expressionSeen;
    QuilloPresetValues::onWahApplied.set(&reset, [&](const std::optional<QuilloJson>& w, const std::optional<QuilloJson>& e) {
        wahSeen = w;
        expressionSeen = e;
    });
    // The preset sets no preamp, so the violao hook must receive a default-constructed
    // QuilloTamiroPreamp.
    QuilloTamiroPreamp preampSeen;
    QuilloPresetValues::onViolaoApplied.set(&reset, [&](const QuilloTamiroPreamp& v) { preampSeen = v; });

    p.applyTo(*bridge);
    EXPECT_EQ(oldScreen, 0);
    EXPECT_EQ(newScreen, 1);
    EXPECT_EQ((*p.phaserJson)["voice"], "groove");
    EXPECT_EQ(wahSeen, p.wahJson);
    EXPECT_EQ(expressionSeen, p.expressionJson);
    EXPECT_EQ(preampSeen, QuilloTamiroPreamp());

    const Calls calls = fake.callsSinceClear();
    // Phaser and wah are both on, which gives state 0 for nodes 12 and 11; the wah park position
    // 0.3 goes to node 13, parameter 0.
    EXPECT_TRUE(contains(calls, "quillo_engine_set_node_state(12,0)"));
    EXPECT_TRUE(contains(calls, "quillo_engine_enqueue_parameter(13,0,0.3)"));
    EXPECT_TRUE(contains(calls, "quillo_engine_set_node_state(11,0)"));
    bridge->dispose();
}

TEST(PresetApply, TheChainOrderIsSentOnlyWhenItChanges)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    QuilloPresetValues p("x");
    // The call carries a leading 0 and a length of 10, so the preset's nine entries become ten in
    // the call.
    p.chainOrder = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    p.applyTo(*bridge);
    const Calls first = fake.callsSinceClear();
    fake.clearCalls();
    // Applying the same record again with an unchanged order repeats every call except
    // set_chain_order, so the second list is exactly one shorter.
    p.applyTo(*bridge);
    const Calls second = fake.callsSinceClear();
    EXPECT_EQ(countPrefix(first, "quillo_engine_set_chain_order([0|1|2|3|4|5|6|7|8|9],10)"), 1u);
    EXPECT_EQ(countPrefix(second, "quillo_engine_set_chain_order"), 0u);
    EXPECT_EQ(first.size(), second.size() + 1);
    bridge->dispose();
}

TEST(PresetApply, ALibraryModelIsSelectedOnlyWhenTheLibraryListedIt)
{
    // The id is "lib:" followed by 64 'a' characters. Until the cache lists it, applying must not
    // select any file.
    const QString id = "lib:" + QString(64, QLatin1Char('a'));
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    QuilloPresetValues p("x");
    p.namUserId = id;
    p.applyTo(*bridge);
    EXPECT_EQ(countPrefix(fake.callsSinceClear(), "quillo_engine_select_nam_file"), 0u);

    ToneLibraryIrSource::replaceNamCache({LibraryNamEntry{id, "Meu amp", "/lib/modelos/aaa.nam", true}});
    fake.clearCalls();
    p.applyTo(*bridge);
    const Calls calls = fake.callsSinceClear();
    // The cache is emptied before any assertion, so a failure cannot leave the entry behind for
    // later tests.
    ToneLibraryIrSource::replaceNamCache({});
    ASSERT_GE(calls.size(), 3u);
    // The order is checked: the model index is set to 0 first, then the file is selected with flag
    // 1, and only then is a pending reload triggered.
    EXPECT_EQ(calls[0], "quillo_engine_select_nam_model(0)");
    EXPECT_EQ(calls[1], "quillo_engine_select_nam_file(\"/lib/modelos/aaa.nam\",1)");
    EXPECT_EQ(calls[2], "quillo_engine_reload_nam_model_if_pending()");
    bridge->dispose();
}

TEST(PresetApply, LastAppliedNeverOutlivesItsRecord)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    {
        QuilloPresetValues temporary("t");
        temporary.applyTo(*bridge);
        EXPECT_EQ(QuilloPresetValues::lastApplied, &temporary);
    }
    // Destroying the record resets lastApplied to null, so it never points at a freed record.
    EXPECT_EQ(QuilloPresetValues::lastApplied, nullptr);
    bridge->dispose();
}

TEST(CardApply, AFullRingDropsTheMorphTableButNotTheCard)
{
    HookReset reset;
    FakeEngineLibrary fake;
    fake.script("enqueue_refuse", "3");  // the morph reset is 1; one preset message is lost
    auto bridge = fake.bridge();
    QuilloPresetValues card = originalFactoryPresetsCopy().at(0);
    QuilloMorphSettings morph = QuilloMorphSettings::fromA(card);
    morph.b.reverbMixPercent = 40;
    // applyQuilloCard still reports success when only a preset message is lost. The recorded list
    // starts with node 11's reset message and ends with its entry 6, so the table went out whole.
    EXPECT_TRUE(applyQuilloCard(*bridge, card, &morph));  // the refusal hit the preset, not the table
    Calls calls = fake.callsSinceClear();
    EXPECT_EQ(calls.front(), "quillo_engine_enqueue_parameter(11,0,0)");
    EXPECT_EQ(calls.back(), "quillo_engine_enqueue_parameter(11,6,0)");

    fake.reset();
    fake.script("enqueue_refuse", "97");  // 94 for the card, then the table
    fake.clearCalls();
    // When the refusal lands in the table, the result is false and no (11,6,...) message is
    // recorded; the last recorded call is (11,8,400).
    EXPECT_FALSE(applyQuilloCard(*bridge, card, &morph));
    calls = fake.callsSinceClear();
    EXPECT_EQ(countPrefix(calls, "quillo_engine_enqueue_parameter(11,6,"), 0u);
    EXPECT_EQ(calls.back(), "quillo_engine_enqueue_parameter(11,8,400)");
    bridge->dispose();
}

// ---------------------------------------------------------------------------
// The factory bank.

TEST(FactoryPresets, TheEightCardsMatchTheTablesTranscribedByHand)
{
    const QuilloJson golden = goldenJson("factory_presets.json");
    const auto presets = originalFactoryPresetsCopy();
    ASSERT_EQ(presets.size(), 8u);
    ASSERT_EQ(golden.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(presets[i].id().toStdString());
        // Both the pristine copy and the live bank entry must serialize to exactly the golden
        // text, so comparing dump() output also checks key order.
        EXPECT_EQ(presets[i].toJson().dump(), golden[i].dump());
        EXPECT_EQ(quilloFactoryPresets()[i]->toJson().dump(), golden[i].dump());
    }
}

TEST(FactoryPresets, EditedCardsNeverReachThePristineCopiesAndTheBankRestoresThem)
{
    auto& cards = quilloFactoryPresets();
    const QuilloJson before = cards[0]->toJson();
    // The live bank card is edited in place; the pristine copies taken next must still match its
    // state before the edit.
    cards[0]->reverbMixPercent = 99;
    cards[0]->wahJson = QuilloJson::object({{"on", true}});

    auto first = originalFactoryPresetsCopy();
    auto second = originalFactoryPresetsCopy();
    EXPECT_EQ(first[0].toJson(), before);
    // Each call returns new copies, so a write to one call's cards never shows in another's.
    EXPECT_NE(&first[0], &second[0]);
    first[0].reverbMixPercent = 1;
    // 15.0 is card 0's transcribed mix, untouched by the 99 written to the live bank and by the 1
    // written to first.
    EXPECT_EQ(second[0].reverbMixPercent, 15.0);

    const auto banks = factoryBankContentsForPlatform();
    ASSERT_EQ(banks.size(), 1u);
    EXPECT_EQ(banks[0].bank.id, "violao_bank1");
    EXPECT_EQ(banks[0].bank.name, QString::fromUtf8("BANK 1 VIOLÃO"));
    EXPECT_EQ(banks[0].bank.type, QuilloBankType::factory);
    EXPECT_EQ(banks[0].displayNames,
              (QStringList{"QUILLOV460B PALCO", "QUILLOK52 PALCO", "QUILLOR37 PALCO", "QUILLONOV PALCO",
                           "QUILLOBZ PALCO", "QUILLO PX PALCO", "SOLO BOOST", "WORSHIP AMBIENTE"}));
    // Restores the live bank from the platform bank contents, so later tests see unedited cards.
    // The id survives copyValuesFrom, as the final check shows.
    for (std::size_t i = 0; i < 8; ++i) cards[i]->copyValuesFrom(banks[0].presets[i]);
    EXPECT_EQ(cards[0]->toJson(), before);
    EXPECT_EQ(cards[0]->id(), "clean");
}
