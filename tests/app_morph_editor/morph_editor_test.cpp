// The morph editor over the recording stand-in engine: the table sent before
// the first frame, the keep set, the switched settings (amplifier, drive,
// cabinet, guitar) and listening, the cabinet list, saving as a user preset,
// a refused table, and the coalescing of a slider drag.
#include "fake_engine_fixture.h"
#include "live_test_support.h"
#include "qt/debug_lines.h"
#include "qt/screen_grab.h"

#include "design_system/quillo_dialogs.h"
#include "design_system/quillo_switch.h"
#include "design_system/snack_bar.h"
#include "features/morph_editor/morph_editor_screen.h"
#include "features/presets/preset_stores.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/setup_editor/live_setup_screen.h"
#include "shared/preferences_store.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::FakeEngineLibrary;

namespace {

// Built as "lib:" followed by 64 'a' characters, the shape that ToneLibraryIrSource::isLibraryId
// accepts in the library id test, so it is listed with the library cabinets after the catalogue
// ones.
const QString kLibIr = QStringLiteral("lib:") + QString(64, QLatin1Char('a'));

// A card's preset: the LSTM amplifier, a catalogue cabinet, no guitar of its own.
QuilloPresetValues cardPreset()
{
    // A keeps the other defaults of the "card" preset. Only the cabinet (catalogue entry 2) and
    // the gate threshold are set, and -40 is the A value that the gate row's table entries show
    // later ("100 -40 -20").
    QuilloPresetValues a(QStringLiteral("card"));
    a.cabinetIrId = QString::fromUtf8(kQuilloCabinetIrs[2].id);
    a.noiseGateThresholdDb = -40;
    return a;
}

// Records what the editor hands back. log keeps the order of the calls and discrete keeps every
// set of values passed to onApplyDiscrete. saved is doubly optional: it is empty while onSave has
// never run, holds nullopt after a removal and holds settings after a save.
struct Callbacks {
    std::vector<std::string> log;
    std::vector<QuilloPresetValues> discrete;
    std::optional<std::optional<QuilloMorphSettings>> saved;
    std::optional<QString> savedName;
};

// Every callback captures cb by reference, so cb must outlive the screen or controller built from
// these args. loadLibraryIrs answers at once with catalogue entry 0, which is already in the
// catalogue, and with kLibIr, so the cabinet test can check that the repeat is dropped.
MorphEditorArgs argsFor(Callbacks& cb, std::optional<QuilloMorphSettings> morph = std::nullopt)
{
    MorphEditorArgs args;
    args.presetName = QStringLiteral("WORSHIP AMBIENTE");
    args.presetColor = QColor(0xFF8E6CFFu);
    args.morph = std::move(morph);
    args.onSave = [&cb](const std::optional<QuilloMorphSettings>& s) {
        cb.log.push_back(s ? "save" : "remove");
        cb.saved = s;
    };
    args.onApplyDiscrete = [&cb](const QuilloPresetValues& v) {
        cb.log.push_back("discrete");
        cb.discrete.push_back(v);
    };
    args.onSaveAsPreset = [&cb](const QString& name, const QuilloMorphSettings&) {
        cb.log.push_back("preset");
        cb.savedName = name;
    };
    args.loadLibraryIrs = [](QObject*, std::function<void(QStringList)> done) {
        done({QString::fromUtf8(kQuilloCabinetIrs[0].id), kLibIr});  // a repeat of a catalogue id
    };
    return args;
}

// Formats the text the fake engine records for an enqueue on node 11. For example, morph(7, "400")
// gives "quillo_engine_enqueue_parameter(11,7,400)". The value is a string so that expected lines
// match the recorded text exactly.
std::string morph(int param, const std::string& value)
{
    return "quillo_engine_enqueue_parameter(11," + std::to_string(param) + "," + value + ")";
}

// Counts exact matches only, so a commit line with any other value is not counted.
int count(const Calls& calls, const std::string& line) { return static_cast<int>(std::count(calls.begin(), calls.end(), line)); }

// The entries of the last table sent, as "node:param A B".
std::vector<std::string> lastTable(const Calls& calls)
{
    // Searching from the back finds the clear message of the most recent table. If no table was
    // ever sent, the result is empty.
    const auto clear = std::find(calls.rbegin(), calls.rend(), morph(1, "0"));
    std::vector<std::string> out;
    if (clear == calls.rend()) return out;
    // Takes the text between the last comma and the closing parenthesis. For
    // "quillo_engine_enqueue_parameter(11,2,620)" the comma sits just before "620", and the length
    // size - comma - 2 leaves out the ")".
    const auto value = [](const std::string& line) {
        const auto comma = line.rfind(',');
        return line.substr(comma + 1, line.size() - comma - 2);
    };
    // clear.base() is the forward position just after the found clear, so the scan starts at the
    // first message of that table. Each param-2 line is joined with the values of the two lines
    // after it, which the constructor test shows to be params 3 and 4. Both lines must follow, as
    // they do in every complete table.
    for (auto it = clear.base(); it != calls.end(); ++it) {
        if (it->rfind("quillo_engine_enqueue_parameter(11,2,", 0) != 0) continue;
        out.push_back(value(*it) + " " + value(*(it + 1)) + " " + value(*(it + 2)));
    }
    return out;
}

}  // namespace

TEST(MorphEditor, ACardWithoutMorphOpensOnBEqualToAWithItsTableAlreadySent)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    const QuilloPresetValues a = cardPreset();
    Callbacks cb;
    {
        // Scoped so that this screen is destroyed before the second screen is built on the same
        // bridge.
        MorphEditorScreen screen(*bridge, a, argsFor(cb));
        // Nothing has been drawn yet: the whole (empty) table and its commit are out.
        EXPECT_EQ(fake.callsSinceClear(), (Calls{morph(1, "0"), morph(7, "400"), morph(8, "400"), morph(6, "0")}));
        const MorphEditorController& c = screen.controller();
        // B is A's copy with morphJson dropped, so the card's own morph never nests inside B.
        EXPECT_EQ(c.b(), [&] {
            QuilloPresetValues b = a.copy();
            b.morphJson.reset();
            return b;
        }());
        EXPECT_FALSE(c.settings().momentary);
        EXPECT_FALSE(screen.removeButton()->isEnabled());
        EXPECT_TRUE(screen.refusedLabel()->isHidden());
        EXPECT_EQ(screen.titleLabel()->text(), QStringLiteral("MORPH  WORSHIP AMBIENTE"));
        // B's cabinet equals A's, so the empty first item, labelled as A's, is the one shown.
        EXPECT_EQ(screen.cabinetChoice()->currentText(), QStringLiteral("IGUAL AO A"));
        EXPECT_EQ(screen.ampChoice()->currentText(), QStringLiteral("QUILLO LSTM  (igual ao A)"));
        // Renders the screen to a PNG at 1280 by 2600, tall enough for the whole editor in one
        // image.
        quillo::test::grabPng(screen, QStringLiteral("morph_editor_new"), QSize(1280, 2600));
    }

    // A card with a morph: its B is copied (never shared) and REMOVER MORPH is offered.
    QuilloMorphSettings given = QuilloMorphSettings::fromA(a);
    // B differs from A only in its high EQ, so the sent table holds one entry (A 0, B 6), and
    // riseMs 120 replaces the default in the first time message.
    given.b.eqHighDb = 6;
    given.riseMs = 120;
    given.momentary = true;
    // Clears the first screen's calls, so the next expectation sees only this screen's
    // construction.
    fake.clearCalls();
    MorphEditorScreen screen(*bridge, a, argsFor(cb, given));
    EXPECT_EQ(fake.callsSinceClear(), (Calls{morph(1, "0"), morph(2, "620"), morph(3, "0"), morph(4, "6"),
                                             morph(7, "120"), morph(8, "400"), morph(6, "0")}));
    EXPECT_TRUE(screen.removeButton()->isEnabled());
    // A zero gap makes each edit send its table at once instead of being coalesced.
    screen.controller().setSendGapMs(0);
    // The edit changes the controller's B only; given still holds 6, which shows that B was copied
    // on construction.
    screen.controller().setRowValue(morphEditorRow("High"), 3);
    EXPECT_EQ(given.b.eqHighDb, 6);
    // momentary comes over from the given settings, unlike the new-card case, where it starts off.
    EXPECT_TRUE(screen.controller().settings().momentary);
    bridge->dispose();
}

TEST(MorphEditor, AParameterOnceSentStaysInTheTableAfterBReturnsToA)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    const QuilloPresetValues a = cardPreset();
    Callbacks cb;
    MorphEditorController c(*bridge, a, argsFor(cb));
    c.setSendGapMs(0);
    // The gate row sends under table key 100 and joins the keep set as "p:1:0", as the
    // expectations below show.
    const MorphEditorRow& gate = morphEditorRow("Gate threshold (dB)");
    c.setRowValue(gate, -20);
    EXPECT_EQ(lastTable(fake.callsSinceClear()), (std::vector<std::string>{"100 -40 -20"}));
    // Returning B to A's -40 still sends the entry with equal sides, because a parameter once sent
    // stays in the keep set.
    c.setRowValue(gate, -40);
    EXPECT_EQ(lastTable(fake.callsSinceClear()), (std::vector<std::string>{"100 -40 -40"}));
    EXPECT_TRUE(c.keepSet().count("p:1:0"));

    // Momentary sends nothing; B = A keeps both times and the keep set, and turns momentary off.
    c.setRiseMs(900);
    // clearCalls after the first toggle isolates the next two toggles, and neither reaches the
    // engine.
    c.setMomentary(true);
    fake.clearCalls();
    c.setMomentary(false);
    c.setMomentary(true);
    EXPECT_TRUE(fake.callsSinceClear().empty());
    // Low is edited only so that it joins the keep set. After resetBToA its entry stays in the
    // table with both sides at 0.
    c.setRowValue(morphEditorRow("Low"), 4);
    c.resetBToA();
    EXPECT_FALSE(c.settings().momentary);
    EXPECT_EQ(c.settings().riseMs, 900);
    EXPECT_EQ(c.b().eqLowDb, a.eqLowDb);
    // The last table holds both kept rows: the gate at -40/-40 and Low at 0/0.
    EXPECT_EQ(lastTable(fake.callsSinceClear()), (std::vector<std::string>{"100 -40 -40", "600 0 0"}));
    bridge->dispose();
}

TEST(MorphEditor, RowsShowTheirRangeAndKeepAStoredValueOutsideIt)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    QuilloPresetValues a = cardPreset();
    a.namModel = QuilloNamModelId::lstm;  // gain range -48 .. 36 dB
    a.ampPreampGainDb = 6;
    QuilloMorphSettings given = QuilloMorphSettings::fromA(a);
    given.b.delayFeedbackPercent = 99;
    // B uses another amp model so the test can show that the gain row still maps over A's range.
    given.b.namModel = QuilloNamModelId::deluxe57Drive;
    Callbacks cb;
    MorphEditorController c(*bridge, a, argsFor(cb, given));
    c.setSendGapMs(0);
    const MorphEditorRow& feedback = morphEditorRow("Feedback (%)");
    // The stored 99 lies above the row's top. The text shows the top (98) and the slider sits at
    // its end, while the value in B stays 99 until the row is moved.
    EXPECT_EQ(c.rowText(feedback), QStringLiteral("98"));
    EXPECT_DOUBLE_EQ(c.rowPosition(feedback), 1.0);
    EXPECT_EQ(c.b().delayFeedbackPercent, 99);

    // The gain knob maps over A's amplifier even though B's is another.
    const MorphEditorRow& gain = morphEditorRow("Gain do amp");
    // The formula in the comment gives 54 / 84 * 10 ≈ 6.43, shown to one decimal.
    EXPECT_EQ(c.rowText(gain), QStringLiteral("6.4"));  // (6 + 48) / 84 * 10
    // Positions 1.0 and 0.0 give lstm's ends, 36 and -48 dB, whatever model B has.
    c.setRowPosition(gain, 1.0);
    EXPECT_EQ(c.b().ampPreampGainDb, 36.0);
    c.setRowPosition(gain, 0.0);
    EXPECT_EQ(c.b().ampPreampGainDb, -48.0);
    // A log row: the ends are the range's ends, the middle the geometric mean.
    const MorphEditorRow& lowCut = morphEditorRow("Low cut (Hz)", "REVERB");
    c.setRowPosition(lowCut, 0.5);
    // With ends of 20 and 1000 Hz, the middle of the log taper is sqrt(20 × 1000) ≈ 141.4 Hz.
    EXPECT_NEAR(c.b().reverbLowCutHz, std::sqrt(20.0 * 1000.0), 1e-9);
    bridge->dispose();
}

TEST(MorphEditor, SwitchedSettingsFollowTheSideBeingHeard)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    const QuilloPresetValues a = cardPreset();
    Callbacks cb;
    MorphEditorController c(*bridge, a, argsFor(cb));
    c.setSendGapMs(0);

    // Listening with nothing switched moves the engine only.
    fake.clearCalls();
    // listen(true) becomes message 9 with value 1. With no switched setting differing, no values
    // are applied discretely.
    c.listen(true);
    EXPECT_EQ(fake.callsSinceClear(), (Calls{morph(9, "1")}));
    EXPECT_TRUE(cb.discrete.empty());

    // An amplifier chosen while B is heard is applied at once, and clears B's library model.
    QuilloMorphSettings withLibrary = QuilloMorphSettings::fromA(a);
    // B's namUserId is a library id that A does not have, so the sides differ in a switched
    // setting before any edit.
    withLibrary.b.namUserId = QStringLiteral("lib:") + QString(64, QLatin1Char('b'));
    MorphEditorController d(*bridge, a, argsFor(cb, withLibrary));
    d.setSendGapMs(0);
    d.listen(true);  // B's library model already differs: applied
    ASSERT_EQ(cb.discrete.size(), 1u);
    // Choosing a built-in amp while B is heard applies B at once and drops B's library model.
    d.chooseAmp(QuilloNamModelId::deluxe57Clean);
    EXPECT_FALSE(d.b().namUserId.has_value());
    ASSERT_EQ(cb.discrete.size(), 2u);
    EXPECT_EQ(cb.discrete.back().namModel, QuilloNamModelId::deluxe57Clean);

    // Set back to A's amplifier: B equals A in models, yet listening still switches them.
    d.chooseAmp(a.namModel);
    // Each listen below applies the values of the side being heard: A on false, then B on true,
    // each time with message 9.
    EXPECT_FALSE(quilloMorphHasM2(a, d.b()));
    cb.discrete.clear();
    fake.clearCalls();
    d.listen(false);
    d.listen(true);
    EXPECT_EQ(fake.callsSinceClear(), (Calls{morph(9, "0"), morph(9, "1")}));
    ASSERT_EQ(cb.discrete.size(), 2u);
    EXPECT_EQ(cb.discrete[0], a);
    EXPECT_EQ(cb.discrete[1], d.b());

    // Choices while A is heard wait for the listen.
    cb.discrete.clear();
    // Listening to A applies A's values, so discrete is cleared again before the drive choice.
    d.listen(false);
    cb.discrete.clear();
    // The drive choice changes B at once but applies nothing until B is heard.
    d.chooseDrive(QuilloDriveModelId::ice);
    EXPECT_TRUE(cb.discrete.empty());
    EXPECT_EQ(d.b().driveModel, QuilloDriveModelId::ice);
    // The first drive item carries the "(igual ao A)" suffix, like the amp item in the constructor
    // test.
    EXPECT_EQ(d.driveItems()[0].label, QStringLiteral("LEGACY  (igual ao A)"));
    bridge->dispose();
}

TEST(MorphEditor, CabinetListHasNoRepeatsAndSameAsAStoresAsId)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    const QuilloPresetValues a = cardPreset();
    const QString foreign = QStringLiteral("lib:") + QString(64, QLatin1Char('c'));
    QuilloMorphSettings given = QuilloMorphSettings::fromA(a);
    // B holds a library cabinet that loadLibraryIrs does not report, so the list must still offer
    // it.
    given.b.cabinetIrId = foreign;
    Callbacks cb;
    MorphEditorController c(*bridge, a, argsFor(cb, given));
    c.setSendGapMs(0);

    // Expected order: the empty same-as-A item, every catalogue id, the library ids not already in
    // the catalogue (kLibIr only, because the repeat of catalogue entry 0 is dropped), and last
    // B's own id.
    QStringList expected{QString()};
    for (const QuilloCabinetIr& ir : kQuilloCabinetIrs) expected << QString::fromUtf8(ir.id);
    expected << kLibIr << foreign;
    EXPECT_EQ(c.cabinetItems(), expected);
    EXPECT_EQ(c.currentCabinet(), foreign);
    // The empty id is labelled as A's, and a catalogue id gets its display name.
    EXPECT_EQ(c.cabinetLabel({}), QStringLiteral("IGUAL AO A"));
    EXPECT_EQ(c.cabinetLabel(expected[1]), QString::fromUtf8(kQuilloCabinetIrs[0].displayName));

    c.chooseCabinet({});
    // Choosing same-as-A writes A's actual id into B, so the stored morph is not tied to an empty
    // id.
    EXPECT_EQ(c.b().cabinetIrId, a.cabinetIrId);  // A's id, not an unset one
    EXPECT_EQ(c.currentCabinet(), QString());
    // B's foreign id was listed only because B held it. Once it is replaced it leaves the list,
    // which becomes one item shorter.
    EXPECT_EQ(c.cabinetItems().size(), expected.size() - 1);  // B's own id is gone with it
    EXPECT_TRUE(c.secondModel());
    // expected[5] is the sixth item of the original list. Choosing it stores that id in B and
    // shows it as current.
    c.chooseCabinet(expected[5]);
    EXPECT_EQ(c.b().cabinetIrId, expected[5]);
    EXPECT_EQ(c.currentCabinet(), expected[5]);
    bridge->dispose();
}

TEST(MorphEditor, GuitarSectionFollowsTheResolvedGuitar)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    // Each case gives B's and A's guitar (either may be unset), the live guitar model, the model
    // the section should show and the texts expected after filtering.
    struct Case {
        std::optional<int> bModel;
        std::optional<int> aModel;
        int liveModel;
        int shownModel;
        QStringList texts;
    } cases[] = {
        {std::nullopt, std::nullopt, 0, 0,
         {"GUITARRA EM B",
          "Escolha uma guitarra virtual no botão GUITARRA para mudar a chave (ex.: PIEZO) no estado B."}},
        {std::nullopt, 5, 0, 5,
         {"GUITARRA EM B (QUILLOBZ)", "1 PIEZO", "2 PIEZO + CORPO", "3 CORPO", "PIEZO COM EFEITOS em B",
          "Volume da guitarra", "Tone da guitarra"}},
        {3, 5, 1, 3,
         {"GUITARRA EM B (QUILLOR37)", "1 PIEZO", "2 SENSOR NO CAVALETE", "3 MIC INTERNO", "Volume da guitarra",
          "Tone da guitarra"}},
        {std::nullopt, std::nullopt, 6, 6,
         {"GUITARRA EM B (QUILLO PX)", "1 TRANSDUTOR", "2 TRANSDUTOR + MIC", "3 IMAGEM DE MIC", "Volume da guitarra",
          "Tone da guitarra"}},
    };
    // B's model wins over A's, and A's wins over the live one. Case three has B 3 and A 5 and
    // shows 3, case two has only A 5 and shows 5, and case four has neither and shows the live 6.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.shownModel);
        QuilloPresetValues a = cardPreset();
        a.guitarModel = k.aModel;
        QuilloMorphSettings given = QuilloMorphSettings::fromA(a);
        given.b.guitarModel = k.bModel;
        Callbacks cb;
        MorphEditorArgs args = argsFor(cb, given);
        args.liveGuitar.model = k.liveModel;
        MorphEditorScreen screen(*bridge, a, std::move(args));
        EXPECT_EQ(screen.controller().guitar().model, k.shownModel);
        QStringList texts = screen.guitarTexts();
        // Drops empty texts and texts of at most four characters that start with a digit. "1
        // PIEZO" has seven characters and stays.
        texts.removeIf([](const QString& t) { return t.isEmpty() || (t.front().isDigit() && t.size() <= 4); });
        EXPECT_EQ(texts, k.texts);
    }

    // The first guitar edit writes the whole resolved guitar into B.
    QuilloPresetValues a = cardPreset();
    Callbacks cb;
    MorphEditorArgs args = argsFor(cb);
    // Fields in order: model 2, position 1, volume 7.5, tone 4.0 and piezo effect on. Position 1
    // is the first chip, which is why chip 0 starts checked.
    args.liveGuitar = {2, 1, 7.5, 4.0, true};
    MorphEditorScreen screen(*bridge, a, std::move(args));
    screen.controller().setSendGapMs(0);
    ASSERT_EQ(screen.pickupChips().size(), 3);
    EXPECT_TRUE(screen.pickupChips()[0]->isChecked());
    // Clicking the third chip is the first guitar edit. B receives model, volume, tone and effect
    // from the live guitar, plus position 3, because chips count from 0 and positions from 1.
    QTest::mouseClick(screen.pickupChips()[2], Qt::LeftButton);
    const QuilloPresetValues& b = screen.controller().b();
    EXPECT_EQ(b.guitarModel, 2);
    EXPECT_EQ(b.guitarPosition, 3);
    EXPECT_EQ(b.guitarVolume, 7.5);
    EXPECT_EQ(b.guitarTone, 4.0);
    EXPECT_TRUE(b.guitarPiezoFx);
    EXPECT_TRUE(screen.pickupChips()[2]->isChecked());
    EXPECT_TRUE(screen.controller().secondModel());
    // The grab is taken with B heard.
    QTest::mouseClick(screen.listenButton(true), Qt::LeftButton);
    quillo::test::grabPng(screen, QStringLiteral("morph_editor_guitar_b"), QSize(1280, 720));
    bridge->dispose();
}

TEST(MorphEditor, ARefusedTableShowsTheRedLineUntilASendIsAccepted)
{
    FakeEngineLibrary fake;
    // The script names the enqueue calls to refuse by their order counted from 1, as morph_test's
    // loop shows. Refusing call 2 hits the first table entry, right after the clear.
    fake.script("enqueue_refuse", "2");  // the first table's first entry finds the ring full
    auto bridge = fake.bridge();
    QuilloPresetValues a = cardPreset();
    QuilloMorphSettings given = QuilloMorphSettings::fromA(a);
    given.b.reverbMixPercent = 60;
    Callbacks cb;
    quillo::test::DebugLines debug;
    // Created before the screen so that it also collects the refusal line printed during
    // construction.
    MorphEditorScreen screen(*bridge, a, argsFor(cb, given));
    // Refused: no commit, the red line on the first frame.
    EXPECT_EQ(count(fake.callsSinceClear(), morph(6, "0")), 0);
    EXPECT_TRUE(screen.controller().refused());
    EXPECT_FALSE(screen.refusedLabel()->isHidden());
    quillo::test::grabPng(screen, QStringLiteral("morph_editor_refused"), QSize(1280, 720));
    // isHidden reads only the widget's own flag, while isVisible also needs every ancestor shown,
    // so it is checked after the grab.
    EXPECT_TRUE(screen.refusedLabel()->isVisible());
    // The rows scroll here: every choice box keeps a clear gap before the scroll bar.
    auto* scroll = screen.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(scroll->verticalScrollBar()->isVisible());
    for (QComboBox* box : {screen.ampChoice(), screen.driveChoice(), screen.cabinetChoice()}) {
        // The box's last pixel column is mapped into viewport coordinates and must sit at least 8
        // px left of the viewport's last column.
        const int right = box->mapTo(scroll->viewport(), QPoint(box->width() - 1, 0)).x();
        EXPECT_LE(right, scroll->viewport()->width() - 1 - 8);
    }

    // A second refusal in a row prints nothing more; the next accepted send clears the line.
    fake.script("enqueue_refuse", "9,20");
    // With the new script the first send after construction is refused again. refused stays true,
    // yet the debug line appears only once in total.
    screen.controller().setSendGapMs(0);
    screen.controller().setRowValue(morphEditorRow("Mix (%)", "REVERB"), 50);
    EXPECT_TRUE(screen.controller().refused());
    EXPECT_EQ(debug.lines().count(QStringLiteral("QUILLO MORPH: fila do motor cheia, tabela não enviada")), 1);
    // This send is accepted: refused clears, the label hides and the commit is the last call
    // recorded.
    screen.controller().setRowValue(morphEditorRow("Mix (%)", "REVERB"), 55);
    EXPECT_FALSE(screen.controller().refused());
    EXPECT_TRUE(screen.refusedLabel()->isHidden());
    EXPECT_EQ(fake.callsSinceClear().back(), morph(6, "0"));
    bridge->dispose();
}

TEST(MorphEditor, ADragSendsAtMostOneTablePerGapAndItsLastPositionOnRelease)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    const QuilloPresetValues a = cardPreset();
    Callbacks cb;
    MorphEditorController c(*bridge, a, argsFor(cb));
    const MorphEditorRow& gain = morphEditorRow("Gain do amp");
    // Waits out the gap opened by the construction send, so the first movement below is sent at
    // once.
    QTest::qWait(MorphEditorController::kSendGapMs + 5);
    fake.clearCalls();
    // Two hundred movements in one go: the first is sent, the rest wait for the gap.
    for (int i = 1; i <= 200; ++i) c.setRowPosition(gain, i / 200.0);
    // Of the 200 movements only the first is committed, and the rest leave a single pending send.
    EXPECT_EQ(count(fake.callsSinceClear(), morph(6, "0")), 1);
    EXPECT_TRUE(c.sendPending());
    // flushSend sends the latest position at once. Position 1.0 is lstm's top, 36 dB, against A's
    // 0 under key 460.
    c.flushSend();  // the slider let go
    EXPECT_FALSE(c.sendPending());
    EXPECT_EQ(count(fake.callsSinceClear(), morph(6, "0")), 2);
    EXPECT_EQ(lastTable(fake.callsSinceClear()), (std::vector<std::string>{"460 0 36"}));

    // Without a release the scheduled send still carries the last movement.
    fake.clearCalls();
    // The flush has just sent, so both movements fall inside the gap and wait. After two gaps one
    // send carries position 0.5, which on lstm's scale is knob 5, or -6 dB (see AmpGainRange).
    c.setRowPosition(gain, 0.25);
    c.setRowPosition(gain, 0.5);
    EXPECT_TRUE(c.sendPending());
    QTest::qWait(MorphEditorController::kSendGapMs * 2);
    EXPECT_FALSE(c.sendPending());
    EXPECT_EQ(count(fake.callsSinceClear(), morph(6, "0")), 1);
    EXPECT_EQ(lastTable(fake.callsSinceClear()), (std::vector<std::string>{"460 0 -6"}));
    bridge->dispose();
}

TEST(MorphEditor, LeavingHandsTheSettingsOverOrNothing)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    const QuilloPresetValues a = cardPreset();
    struct Case {
        const char* button;
        std::vector<std::string> log;
    } cases[] = {{"TESTAR SEM SALVAR", {"save"}}, {"REMOVER MORPH", {"remove"}}, {"back", {}}};
    // Each case builds fresh callbacks and a fresh screen. back hands nothing over, yet all three
    // buttons close the screen exactly once.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.button);
        Callbacks cb;
        MorphEditorScreen screen(*bridge, a, argsFor(cb, QuilloMorphSettings::fromA(a)));
        screen.controller().setSendGapMs(0);
        screen.controller().setRowValue(morphEditorRow("Low"), 5);
        QSignalSpy closed(&screen, &MorphEditorScreen::closeRequested);
        // Picks the button by the case's name, with testButton for "TESTAR SEM SALVAR".
        QPushButton* button = std::string(k.button) == "back"         ? screen.backButton()
                              : std::string(k.button) == "REMOVER MORPH" ? screen.removeButton()
                                                                         : screen.testButton();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(cb.log, k.log);
        EXPECT_EQ(closed.count(), 1);
        // The saved settings carry the Low edit of 5. A removal passes nullopt, which saved holds
        // inside an engaged outer optional.
        if (k.log == std::vector<std::string>{"save"}) EXPECT_EQ((*cb.saved)->b.eqLowDb, 5);
        if (k.log == std::vector<std::string>{"remove"}) EXPECT_FALSE(cb.saved->has_value());
    }
    bridge->dispose();
}

TEST(MorphEditor, SaveAsPresetGoesThroughTheDialogIntoTheUserPresets)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    // The preferences file lives under this scoped home, so the store starts from it alone.
    quillo::test::ScopedHome home;
    PreferencesStore preferences(home.path() + "/preferences.json");
    QuilloUserPresetStore store(preferences);
    // Two presets exist first, so the later save must replace "CLEAN PRO" rather than add a third.
    store.save(QStringLiteral("CLEAN PRO"), QuilloPresetValues(QStringLiteral("old")));
    store.save(QStringLiteral("OUTRO"), QuilloPresetValues(QStringLiteral("other")));

    QuilloPresetValues a = cardPreset();
    a.reverbMixPercent = 20;
    // currentGuitar is static, so it is reset at the end. Here it supplies model 4 as the guitar
    // in use.
    QuilloPresetValues::currentGuitar = {4, 2, 8.0, 6.0};
    Callbacks cb;
    MorphEditorArgs args = argsFor(cb);
    // Replaces the default callback so that the save reaches the store, with A as the base values
    // and A's cabinet id.
    args.onSaveAsPreset = [&](const QString& name, const QuilloMorphSettings& s) {
        cb.log.push_back("preset");
        saveQuilloMorphPreset(store, a, name, s, a.cabinetIrId);
    };
    MorphEditorScreen screen(*bridge, a, std::move(args));
    screen.controller().setSendGapMs(0);
    screen.controller().setRowValue(morphEditorRow("Mix (%)", "REVERB"), 70);
    QSignalSpy closed(&screen, &MorphEditorScreen::closeRequested);

    // Blanks save nothing and the page stays.
    QuilloTextDialog* dialog = screen.openSaveAsDialog();
    // The offered name is the preset name with " A-B" appended.
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("WORSHIP AMBIENTE A-B"));
    EXPECT_EQ(dialog->field()->placeholderText(), QStringLiteral("Nome do preset"));
    // A name of only spaces counts as blank: confirming runs no callback and requests no close.
    dialog->field()->setText(QStringLiteral("   "));
    dialog->confirmButton()->click();
    EXPECT_TRUE(cb.log.empty());
    EXPECT_EQ(closed.count(), 0);
    // Cancelled: nothing either.
    dialog = screen.openSaveAsDialog();
    dialog->cancelButton()->click();
    EXPECT_TRUE(cb.log.empty());

    // A name typed with Enter: the card keeps the morph first, then the preset replaces its namesake.
    dialog = screen.openSaveAsDialog();
    // The dialog is shown so that the key clicks reach the field.
    dialog->show();
    dialog->field()->clear();
    QTest::keyClicks(dialog->field(), QStringLiteral(" clean pro "));
    // Return confirms like the button. The name is trimmed to "clean pro" and still replaces
    // "CLEAN PRO", so the name match ignores case.
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    EXPECT_EQ(cb.log, (std::vector<std::string>{"save", "preset"}));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Preset \"clean pro\" salvo em MEUS PRESETS com o MORPH"));
    // There are still two presets after the replacement, and the new one is at the back.
    const auto presets = store.loadAll();
    ASSERT_EQ(presets.size(), 2);
    const QuilloUserPreset& saved = presets.back();
    EXPECT_EQ(saved.name, QStringLiteral("clean pro"));
    EXPECT_EQ(saved.cabinetIrId, a.cabinetIrId);
    EXPECT_EQ(saved.values.guitarModel, 4);  // the guitar in use, since the card names none
    ASSERT_TRUE(saved.values.morphJson.has_value());
    // The morph is kept in the preset as JSON. Its B has the edited mix of 70, while the preset's
    // own values keep A's 20.
    const QuilloMorphSettings stored = QuilloMorphSettings::fromJson(*saved.values.morphJson);
    EXPECT_EQ(stored.b.reverbMixPercent, 70);
    EXPECT_EQ(saved.values.reverbMixPercent, 20);
    EXPECT_EQ(a.morphJson, std::nullopt);  // the card's own preset is untouched
    // The snack bar and currentGuitar are shared, so both are reset before the test ends.
    SnackBar::shared().dismiss();
    QuilloPresetValues::currentGuitar = {};
    bridge->dispose();
}
