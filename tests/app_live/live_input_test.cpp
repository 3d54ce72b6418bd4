// Keys and MIDI on the live screen: the key table with held keys and X11's
// repeated releases, MIDI actions on a reordered grid, the window-level keys
// against a focused button, a text dialog and a sheet, the MIDI chip and its
// help sheet (and their PNG), and a real sequencer client where the machine
// has one.
#include "live_screen_fixture.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "design_system/bottom_sheet.h"
#include "features/controls/midi_backend.h"
#include "features/controls/midi_input.h"
#include "features/controls/phaser_controller.h"
#include "features/controls/wah_expression_controller.h"
#include "features/live_screen/live_input_dispatcher.h"
#include "features/live_screen/live_midi_help_sheet.h"
#include "features/live_screen/live_morph_button.h"
#include "features/live_screen/live_morph_controller.h"
#include "features/live_screen/live_os_screen.h"
#include "features/morph_editor/morph_editor_screen.h"
#include "features/presets/factory_presets.h"
#include "features/presets/preset_stores.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::settle;

namespace {

// Exact call lines as the fake engine records them; the tests compare whole strings, so the
// arguments must match what the controller sends. Each card step sends kCardReset once, so
// counting it tells how many times a card was sent.
const std::string kMorphToB = "quillo_engine_enqueue_parameter(11,9,1)";
const std::string kMorphToA = "quillo_engine_enqueue_parameter(11,9,0)";
const std::string kCardReset = "quillo_engine_enqueue_parameter(11,0,0)";

// none leaves the card's morph untouched; toggle switches on each press, while momentary goes to B
// on press and back to A on release.
enum class Morph { none, toggle, momentary };

// Builds a morph from the card's factory preset with fromA and installs it as that card's override
// on the controller. `card` must be a valid index into quilloFactoryPresets(). With Morph::none it
// returns before touching anything, so rows without a morph keep the card's own state.
void giveMorph(LiveScreenController& screen, int card, Morph kind)
{
    if (kind == Morph::none) return;
    auto m = QuilloMorphSettings::fromA(*quilloFactoryPresets()[static_cast<std::size_t>(card)]);
    m.momentary = kind == Morph::momentary;
    screen.setMorphOverride(card, m);
}

using quillo::test::countOf;
using quillo::test::only;

// One scripted key event; type and autoRepeat go through liveKeyKind exactly as Qt would report
// them.
struct Key {
    QEvent::Type type;
    bool autoRepeat;
    int key;
};
// Short aliases that keep the rows of the key tables on one line.
constexpr auto P = QEvent::KeyPress;
constexpr auto R = QEvent::KeyRelease;

class LiveInputTest : public quillo::test::LiveScreenFixture {};

// A MIDI backend that opens nothing and only reports a port list. That list is either fixed at
// construction or the test's own vector, which is read again on every scan.
class ListedMidiBackend final : public MidiBackend {
public:
    explicit ListedMidiBackend(std::vector<MidiPortInfo> ports) : m_ports(std::move(ports)) {}
    // The vector must outlive the backend; entries pushed after construction show up on the next
    // listInputs, which is how the help sheet test adds a port while the sheet is open.
    explicit ListedMidiBackend(std::vector<MidiPortInfo>* ports) : m_shared(ports) {}
    QString open(Listener) override { return {}; }
    // The shared list wins whenever it is set; otherwise the copy given at construction is
    // returned.
    std::vector<MidiPortInfo> listInputs() override { return m_shared ? *m_shared : m_ports; }
    int connectInput(const MidiPortInfo&) override { return 0; }
    void disconnectInput(const MidiPortInfo&) override {}
    void close() override {}

private:
    std::vector<MidiPortInfo> m_ports;
    std::vector<MidiPortInfo>* m_shared = nullptr;  // the test's list, read at each scan
};

// findChildren searches recursively, so this gathers every label text in the sheet whatever its
// layout, and the wording checks do not depend on nesting.
QStringList labelTexts(QWidget* root)
{
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>()) out << l->text();
    return out;
}


}  // namespace

// liveKeyKind maps a Qt event type and repeat flag to a key kind; isLiveScreenKey tells which keys
// the live screen claims; liveSteppedCard wraps around the card count.
TEST(LiveKeys, KindsKeysAndWrapping)
{
    EXPECT_EQ(liveKeyKind(P, false), LiveKeyKind::down);
    EXPECT_EQ(liveKeyKind(P, true), LiveKeyKind::repeat);
    EXPECT_EQ(liveKeyKind(R, false), LiveKeyKind::up);
    EXPECT_EQ(liveKeyKind(R, true), LiveKeyKind::repeat);  // X11: a held key's release-press pairs
    // A ShortcutOverride has no kind, so the dispatcher never acts on it.
    EXPECT_EQ(liveKeyKind(QEvent::ShortcutOverride, false), std::nullopt);
    for (int key : {Qt::Key_M, Qt::Key_Space, Qt::Key_L, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Left, Qt::Key_Right})
        EXPECT_TRUE(isLiveScreenKey(key)) << key;
    for (int key : {Qt::Key_A, Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape}) EXPECT_FALSE(isLiveScreenKey(key)) << key;
    struct Case {
        int from, delta, to;
    } cases[] = {{7, 1, 0}, {0, -1, 7}, {3, 1, 4}, {3, -1, 2}, {6, 1, 7}};
    for (const Case& c : cases) EXPECT_EQ(liveSteppedCard(c.from, c.delta, 8), c.to) << c.from << c.delta;
}

TEST_F(LiveInputTest, KeyTableWithHeldKeys)
{
    // A held key on X11 arrives as down, then (release, press) pairs marked
    // auto-repeat, then the real release.
    auto held = [](int key) {
        return std::vector<Key>{{P, false, key}, {R, true, key}, {P, true, key}, {R, true, key},
                                {P, true, key},  {R, false, key}};
    };
    // morphCalls keeps only the morph switch calls and cleanCalls only the LIMPO calls, so other
    // traffic on the fake cannot break a row.
    struct Case {
        const char* name;
        int selected;
        Morph morph;
        std::vector<Key> keys;
        int selectedAfter;
        Calls morphCalls;
        int editorOpenings;
        Calls cleanCalls;
    } cases[] = {
        {"M held on a momentary morph", 0, Morph::momentary, held(Qt::Key_M), 0, {kMorphToB, kMorphToA}, 0, {}},
        {"Space held on a momentary morph", 0, Morph::momentary, held(Qt::Key_Space), 0, {kMorphToB, kMorphToA}, 0, {}},
        {"Space held on a switch morph", 0, Morph::toggle, held(Qt::Key_Space), 0, {kMorphToB}, 0, {}},
        {"M twice on a switch morph", 0, Morph::toggle, {{P, false, Qt::Key_M}, {R, false, Qt::Key_M}, {P, false, Qt::Key_M}},
         0, {kMorphToB, kMorphToA}, 0, {}},
        {"M without a morph", 0, Morph::none, {{P, false, Qt::Key_M}, {R, false, Qt::Key_M}}, 0, {}, 1, {}},
        {"Page Down held", 0, Morph::none, held(Qt::Key_PageDown), 1, {}, 0, {}},
        {"Page Down on card 8", 7, Morph::none, {{P, false, Qt::Key_PageDown}}, 0, {}, 0, {}},
        {"Right arrow", 3, Morph::none, {{P, false, Qt::Key_Right}}, 4, {}, 0, {}},
        {"Left arrow on card 1", 0, Morph::none, {{P, false, Qt::Key_Left}}, 7, {}, 0, {}},
        {"Page Up", 5, Morph::none, {{P, false, Qt::Key_PageUp}}, 4, {}, 0, {}},
        {"L twice", 2, Morph::none, {{P, false, Qt::Key_L}, {P, true, Qt::Key_L}, {R, false, Qt::Key_L}, {P, false, Qt::Key_L}},
         2, {}, 0, {"quillo_engine_enqueue_parameter(10,1,1)", "quillo_engine_enqueue_parameter(10,1,0)"}},
    };
    // Traced rows: a held M on a momentary morph sends B on the first down and A on the real
    // release, and every repeat in between does nothing. A held Space on a switch morph sends B
    // only once. For L twice, the repeat press is ignored, so two real presses toggle LIMPO on and
    // then off.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new engine and controller, and the fixture's editor counter and call log
        // are reset, so rows cannot see each other's state.
        freshEngine();
        auto screen = open();
        screen->showCard(c.selected);
        giveMorph(*screen, c.selected, c.morph);
        editorOpenings = 0;
        fake.clearCalls();
        for (const Key& k : c.keys) {
            const auto kind = liveKeyKind(k.type, k.autoRepeat);
            ASSERT_TRUE(kind);
            const bool handled = screen->input().onKey(*kind, k.key);
            // Only a key down acts; the momentary morph key is handled whatever comes.
            EXPECT_EQ(handled, *kind == LiveKeyKind::down || c.morph == Morph::momentary);
        }
        const Calls calls = fake.callsSinceClear();
        EXPECT_EQ(screen->selectedIndex(), c.selectedAfter);
        EXPECT_EQ(only(calls, "quillo_engine_enqueue_parameter(11,9,"), c.morphCalls);
        EXPECT_EQ(editorOpenings, c.editorOpenings);
        EXPECT_EQ(only(calls, "quillo_engine_enqueue_parameter(10,1,"), c.cleanCalls);
        // A step must send the card once even when the key is held: Page Down held from card 0
        // ends on card 1 with one reset call, so auto-repeats never step again.
        EXPECT_EQ(countOf(calls, kCardReset), c.selectedAfter == c.selected ? 0 : 1) << "one card step";
    }

    // Another key goes on to the application; LIMPO with a full ring keeps its state.
    freshEngine();
    auto screen = open();
    EXPECT_FALSE(screen->input().onKey(LiveKeyKind::down, Qt::Key_A));
    ASSERT_FALSE(screen->cleanBypass());
    // After a reset, the fake refuses enqueues. The refused call is still logged, but LIMPO stays
    // off because the screen only changes state once the engine takes the parameter.
    fake.reset();
    fake.script("enqueue_refuse", "1");
    EXPECT_TRUE(screen->input().onKey(LiveKeyKind::down, Qt::Key_L));
    EXPECT_EQ(fake.calls(), (Calls{"quillo_engine_enqueue_parameter(10,1,1)"}));
    EXPECT_FALSE(screen->cleanBypass());
    EXPECT_TRUE(screen->input().onKey(LiveKeyKind::down, Qt::Key_L));  // a new press tries again
    EXPECT_TRUE(screen->cleanBypass());
}

// Program changes choose by position in the on-screen grid; CC 82 and CC 83 step by card index.
// Reordering the grid first makes the two differ.
TEST_F(LiveInputTest, MidiActionsFollowTheGridForProgramsAndCardIndexesForSteps)
{
    // Raw MIDI bytes in the standard layout: the status high nibble is the message type (0xC
    // program change, 0xB control change), the low nibble is the channel.
    struct Msg {
        int status, data1, data2;
    };
    struct Case {
        const char* name;
        int selected;
        Morph morph;  // of the selected card
        std::vector<Msg> messages;
        int selectedAfter;
        Calls morphCalls;
        int cardSends;
        int editorOpenings;
    } cases[] = {
        {"PC 1 on channel 1 picks grid position 0", 0, Morph::none, {{0xC0, 0, 0}}, 3, {}, 1, 0},
        {"PC 3 on channel 6 picks grid position 2", 0, Morph::none, {{0xC5, 2, 0}}, 1, {}, 1, 0},
        {"PC of the current card with a morph toggles", 3, Morph::toggle, {{0xC0, 0, 0}, {0xC0, 0, 0}}, 3,
         {kMorphToB, kMorphToA}, 0, 0},
        {"PC of the current card without a morph sends it again", 3, Morph::none, {{0xC0, 0, 0}}, 3, {}, 1, 0},
        {"CC 80 on a momentary morph", 0, Morph::momentary, {{0xB0, 80, 127}, {0xB0, 80, 0}}, 0,
         {kMorphToB, kMorphToA}, 0, 0},
        {"CC 80 on a switch morph", 0, Morph::toggle, {{0xB3, 80, 127}, {0xB3, 80, 0}}, 0, {kMorphToB}, 0, 0},
        {"CC 80 without a morph", 0, Morph::none, {{0xB0, 80, 127}, {0xB0, 80, 0}}, 0, {}, 0, 1},
        {"CC 82 steps by index", 3, Morph::none, {{0xB9, 82, 127}}, 4, {}, 1, 0},
        {"CC 83 wraps", 0, Morph::none, {{0xB0, 83, 100}, {0xB0, 83, 0}}, 7, {}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshEngine();
        auto screen = open();
        // Card 3 is moved to the front, so program 1 (data1 0) picks card 3 and program 3 (data1
        // 2) picks card 1. CC 82 from card 3 goes to index 4, not to the grid's next card, 0.
        screen->dropCard(3, 0);
        ASSERT_EQ(screen->cardOrder(), (std::vector<int>{3, 0, 1, 2, 4, 5, 6, 7}));
        screen->showCard(c.selected);
        giveMorph(*screen, c.selected, c.morph);
        editorOpenings = 0;
        fake.clearCalls();
        // In the CC rows the value-0 message follows a press. For CC 83 only one card send is
        // expected, so the zero value does not step a second time; for CC 80 without a morph, the
        // editor opens only once.
        for (const Msg& m : c.messages) screen->input().onMidi({m.status, m.data1, m.data2});
        const Calls calls = fake.callsSinceClear();
        EXPECT_EQ(screen->selectedIndex(), c.selectedAfter);
        EXPECT_EQ(only(calls, "quillo_engine_enqueue_parameter(11,9,"), c.morphCalls);
        EXPECT_EQ(countOf(calls, kCardReset), c.cardSends);
        EXPECT_EQ(editorOpenings, c.editorOpenings);
    }

    freshEngine();
    auto screen = open();
    fake.clearCalls();
    screen->input().onMidi({0xB0, 81, 127});  // LIMPO
    EXPECT_TRUE(screen->cleanBypass());
    ASSERT_NE(screen->phaser(), nullptr);
    // PHASER must flip whatever state the phaser had, so the test reads it first rather than
    // assuming it starts off.
    const bool phaserWasOn = screen->phaser()->settings().on;
    screen->input().onMidi({0xB0, 85, 127});  // PHASER
    EXPECT_NE(screen->phaser()->settings().on, phaserWasOn);
    // The phaser change must also be written into card 0's preset, not only into the live
    // controller.
    ASSERT_TRUE(quilloFactoryPresets()[0]->phaserJson.has_value()) << "stored in the card";
    screen->input().onMidi({0xB0, 7, 127});  // pedal 2 is the rig's: volume at the end of the chain
    // Exactly one such call; the CC 7 message must not fan out into repeated volume sends.
    EXPECT_EQ(countOf(fake.callsSinceClear(), "quillo_engine_enqueue_parameter(10,7,1)"), 1);

    // Pedal 1 on control change 11 belongs to the expression rig: on a card
    // with a morph it moves the morph through the pedal's own curve, not the action.
    giveMorph(*screen, 0, Morph::toggle);
    // A rig whose first pedal has no source, so CC 11 is no longer claimed by the expression
    // router and falls through to the action map.
    screen->wahExpression()->router().setRig([] {
        QuilloExpRig rig;
        rig.pedals[0].kind = QuilloExpSourceKind::none;
        return rig;
    }());
    fake.clearCalls();
    screen->input().onMidi({0xB0, 11, 127});  // no pedal on CC 11 now: the action map's morph
    // The action map's morph move sends this single call, and the controller ends on side B.
    EXPECT_EQ(only(fake.callsSinceClear(), "quillo_engine_enqueue_parameter(11,10,"),
              (Calls{"quillo_engine_enqueue_parameter(11,10,1)"}));
    EXPECT_TRUE(screen->morphB());
}

// The screen sits inside a window next to another focusable button: window-level keys must reach
// the live screen over focus, but not over a dialog's text field or an open sheet.
TEST_F(LiveInputTest, SpaceSwitchesTheMorphOverAFocusedButtonButTypesInADialog)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("OUTRO"), &window);
    button->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(button);
    auto* screen = new LiveOsScreen(options(), {}, &window);
    layout->addWidget(screen, 1);
    window.resize(1100, 760);
    window.show();
    settle();
    ASSERT_TRUE(screen->controller().isStarted());
    giveMorph(screen->controller(), 0, Morph::toggle);
    button->setFocus();
    // Counting the button's clicks proves Space went to the morph and did not also press the
    // focused button.
    QSignalSpy clicks(button, &QPushButton::clicked);

    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(screen->controller().morphB());
    EXPECT_EQ(clicks.count(), 0);
    QTest::keyClick(&window, Qt::Key_PageDown);
    EXPECT_EQ(screen->controller().selectedIndex(), 1);

    // A dialog with a text field: Space types and the card stays on its side.
    screen->controller().showCard(0);
    // The morph is put on B first, so a Space that leaked to the screen would switch it back to A
    // and fail the check below.
    screen->controller().setMorphB(true);
    {
        QDialog dialog(&window);
        dialog.setModal(true);
        auto* field = new QLineEdit(&dialog);
        (new QVBoxLayout(&dialog))->addWidget(field);
        dialog.show();
        settle();
        // keyClicks types the space inside "A B" as well, so two spaces go to the field and both
        // must stay as text.
        QTest::keyClicks(field, QStringLiteral("A B"));
        QTest::keyClick(field, Qt::Key_Space);
        EXPECT_EQ(field->text(), QStringLiteral("A B "));
        EXPECT_TRUE(screen->controller().morphB());
    }
    settle();

    // A sheet in front: the keys are the sheet's.
    QuilloMidiInput none(std::make_unique<ListedMidiBackend>(std::vector<MidiPortInfo>{}));
    ASSERT_NE(showLiveMidiHelpSheet(screen, none), nullptr);
    settle();
    EXPECT_FALSE(screen->takesKeys());
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(screen->controller().morphB());
}


TEST_F(LiveInputTest, TheMorphKeyOpensTheEditorOfTheCurrentCardAndItsResultIsPlayedOnReturn)
{
    auto o = options();
    // Without a callback for opening the editor, the screen opens its own MorphEditorScreen as a
    // child, so findChild can locate it.
    o.openMorphEditor = nullptr;  // the screen's own editor page
    LiveOsScreen screen(std::move(o), {});
    screen.resize(1100, 680);
    screen.show();
    settle();
    ASSERT_TRUE(screen.controller().isStarted());
    screen.controller().showCard(2);
    const int card = screen.controller().selectedIndex();
    ASSERT_FALSE(screen.controller().morphFor(card).has_value());

    // Back arrow: nothing kept, the card is sent again.
    QTest::keyClick(&screen, Qt::Key_M);
    auto* page = screen.findChild<MorphEditorScreen*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("MORPH  ") + screen.controller().cards()[card].name);
    // While the editor is open the screen does not take keys, so Page Down leaves the card where
    // it was.
    EXPECT_FALSE(screen.takesKeys());
    QTest::keyClick(&screen, Qt::Key_PageDown);
    EXPECT_EQ(screen.controller().selectedIndex(), card);
    fake.clearCalls();
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    settle();
    // Closing deletes the page later; flushing deferred deletes makes findChild return null right
    // away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(screen.findChild<MorphEditorScreen*>(), nullptr);
    EXPECT_EQ(countOf(fake.callsSinceClear(), kCardReset), 1);
    EXPECT_TRUE(screen.takesKeys());
    EXPECT_FALSE(screen.controller().morphFor(card).has_value());

    // TESTAR SEM SALVAR: the card keeps the morph and plays it from side A.
    QTest::keyClick(&screen, Qt::Key_M);
    page = screen.findChild<MorphEditorScreen*>();
    ASSERT_NE(page, nullptr);
    // With no gap between sends, the editor's row changes reach the fake before the calls are
    // read.
    page->controller().setSendGapMs(0);
    page->controller().setRowValue(morphEditorRow("High"), 7.0);
    fake.clearCalls();
    QTest::mouseClick(page->testButton(), Qt::LeftButton);
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(screen.findChild<MorphEditorScreen*>(), nullptr);
    const auto kept = screen.controller().morphFor(card);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->b.eqHighDb, 7.0);
    const Calls calls = fake.callsSinceClear();
    EXPECT_EQ(countOf(calls, kCardReset), 1);
    EXPECT_EQ(countOf(calls, "quillo_engine_enqueue_parameter(11,4,7)"), 1);  // the table's B value
    EXPECT_FALSE(quilloFactoryPresets()[card]->morphJson.has_value());  // kept beside the factory preset

    // REMOVER MORPH takes it away again.
    QTest::keyClick(&screen, Qt::Key_M);  // a card with a morph: M switches it
    EXPECT_EQ(screen.findChild<MorphEditorScreen*>(), nullptr);
    // Now that the card has a morph, M switches sides, so the editor is opened through the morph
    // controller instead.
    screen.controller().morph().openEditor();
    page = screen.findChild<MorphEditorScreen*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->removeButton()->isEnabled());
    QTest::mouseClick(page->removeButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(screen.controller().morphFor(card).has_value());

    // SALVAR COMO PRESET lands in the user presets with the morph and the cabinet in use.
    const MorphEditorArgs args = screen.controller().morphEditorArgs();
    args.onSaveAsPreset(QStringLiteral("MEU A-B"), *kept);
    const auto saved = QuilloUserPresetStore(preferences).loadAll();
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(saved.back().name, QStringLiteral("MEU A-B"));
    EXPECT_EQ(saved.back().cabinetIrId, screen.controller().cabinetIrs().selectedId());
    ASSERT_TRUE(saved.back().values.morphJson.has_value());
    EXPECT_EQ(QuilloMorphSettings::fromJson(*saved.back().values.morphJson).b.eqHighDb, 7.0);
}

TEST_F(LiveInputTest, TheMorphButtonsLongPressAndItsEditButtonOpenTheEditor)
{
    auto o = options();
    o.openMorphEditor = nullptr;
    LiveOsScreen screen(std::move(o), {});
    screen.resize(1100, 680);
    screen.show();
    settle();
    ASSERT_TRUE(screen.controller().isStarted());
    // Returns false when no editor page is open, so the assertions below fail if a gesture did not
    // open it. TESTAR SEM SALVAR keeps the editor's morph, where B is still A, as the card's
    // morph.
    const auto closeEditor = [&] {
        auto* page = screen.findChild<MorphEditorScreen*>();
        if (page == nullptr) return false;
        QTest::mouseClick(page->testButton(), Qt::LeftButton);  // keeps B = A as the card's morph
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    };

    // No morph yet: a long press opens the editor.
    LiveMorphButton* button = screen.morphButton();
    ASSERT_NE(button, nullptr);
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    // Held a little longer than the long-press threshold, so timer jitter cannot turn it into a
    // short press.
    QTest::qWait(LiveMorphButton::kLongPressMs + 80);
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(closeEditor());
    ASSERT_TRUE(screen.controller().morphFor(screen.controller().selectedIndex()).has_value());

    // With a morph: the small edit button opens it again.
    button->refresh();
    ASSERT_TRUE(button->editButton()->isVisible());
    QTest::mouseClick(button->editButton(), Qt::LeftButton);
    auto* page = screen.findChild<MorphEditorScreen*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->removeButton()->isEnabled());
    EXPECT_TRUE(closeEditor());
}

TEST(LiveMidiHelp, ChipAndSheetConnectedAndNot)
{
    // With no device names the chip is grey and its tool tip says no device; with names, the tool
    // tip joins them with commas.
    const auto grey = liveMidiChipLook({});
    EXPECT_EQ(grey.text, QStringLiteral("MIDI"));
    EXPECT_EQ(grey.textColor, QColor::fromRgba(0xFF7D889A));
    EXPECT_EQ(grey.toolTip, QStringLiteral("MIDI: nenhum aparelho"));
    const auto green = liveMidiChipLook({QStringLiteral("FCB1010"), QStringLiteral("nanoKONTROL2")});
    EXPECT_EQ(green.textColor, QColor::fromRgba(0xFF3DDC84));
    EXPECT_EQ(green.frameColor, QColor::fromRgba(0xFF3DDC84));
    EXPECT_EQ(green.toolTip, QStringLiteral("MIDI: FCB1010, nanoKONTROL2"));

    struct Case {
        const char* png;
        std::vector<MidiPortInfo> ports;
        QString status;
    } cases[] = {
        {"midi_help_sheet", {},
         QStringLiteral("Nenhum aparelho MIDI conectado. Ligue a pedaleira (USB-MIDI ou interface MIDI): ela aparece "
                        "aqui sozinha.")},
        {"midi_help_sheet_connected", {{"20:0", "FCB1010"}, {"24:0", "<b>nanoKONTROL2</b>"}},
         QStringLiteral("Conectado: FCB1010, <b>nanoKONTROL2</b>")},
    };
    for (const Case& c : cases) {
        // A per-case copy the backend reads through its pointer, so pushing to it later changes
        // what the next rescan finds without touching the case table.
        std::vector<MidiPortInfo> ports = c.ports;
        QuilloMidiInput midi(std::make_unique<ListedMidiBackend>(&ports));
        midi.start();
        QWidget host;
        host.resize(1100, 760);
        host.setStyleSheet(QStringLiteral("background: #0B0D12;"));
        host.show();
        BottomSheet* sheet = showLiveMidiHelpSheet(&host, midi);
        ASSERT_NE(sheet, nullptr);
        settle();
        const QStringList texts = labelTexts(sheet);
        for (const char* text : {"MIDI / PEDAL DE EXPRESSÃO", "Program Change 1-8", "CC 82 / CC 83",
                                 "MORPH (no momentâneo: pisou = B, soltou = A)", "próximo / anterior preset",
                                 "Qualquer canal MIDI. O pedal de expressão controla o MORPH do preset que estiver tocando."})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        auto* status = sheet->findChild<QLabel*>(QStringLiteral("liveMidiStatus"));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text(), c.status);
        // Plain text is why the status shows "<b>nanoKONTROL2</b>" literally instead of as bold.
        EXPECT_EQ(status->textFormat(), Qt::PlainText);
        quillo::test::grabPng(host, c.png, QSize(1100, 760));

        // The sheet follows the inputs while it is open.
        ports.push_back({"28:0", "Pedal novo"});
        // The sheet must update in place: after the rescan the same label lists the new pedal
        // last.
        midi.rescan();
        EXPECT_TRUE(status->text().startsWith(QStringLiteral("Conectado: "))) << status->text().toStdString();
        EXPECT_TRUE(status->text().endsWith(QStringLiteral("Pedal novo")));
    }
}

using quillo::test::waitUntil;

TEST_F(LiveInputTest, ASequencerClientPicksCardThreeAndSwitchesLimpo)
{
    // Skipped, not failed, on machines without a readable and writable sequencer device.
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no ALSA sequencer device (/dev/snd/seq) on this machine";
    snd_seq_t* seq = nullptr;
    ASSERT_GE(snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0), 0);
    // The sequencer handle is closed on every way out of the test, including failed assertions.
    std::unique_ptr<snd_seq_t, int (*)(snd_seq_t*)> closer(seq, snd_seq_close);
    snd_seq_set_client_name(seq, "QUILLO pedaleira de teste");
    // Read and subscription-read capabilities let the app's MIDI input subscribe to this port and
    // receive what it sends.
    const int port = snd_seq_create_simple_port(seq, "QUILLO pedaleira de teste",
                                                SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(port, 0);
    // Each event goes from this port to all subscribers and is sent directly, without a queue, so
    // it arrives without any scheduling.
    auto send = [&](const std::function<void(snd_seq_event_t&)>& fill) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_seq_ev_set_source(&event, port);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        fill(event);
        snd_seq_event_output_direct(seq, &event);
    };

    auto o = options();
    // startMidi makes the controller use the process-wide QuilloMidiInput, which then connects to
    // every sequencer input it finds, this test's client included.
    o.startMidi = true;
    auto screen = std::make_unique<LiveScreenController>(std::move(o), LiveScreenArguments{});
    screen->start();
    settle();
    auto& midi = QuilloMidiInput::instance();
    // Nothing is sent until the client shows among the open inputs; an event sent earlier would be
    // lost.
    ASSERT_TRUE(waitUntil([&] { return midi.openInputs().contains("QUILLO pedaleira de teste"); }, 2500))
        << midi.openInputs().join(", ").toStdString();
    // Channel 1, program value 2. With the grid in its default order, this must select card index
    // 2.
    send([](snd_seq_event_t& e) { snd_seq_ev_set_pgmchange(&e, 0, 2); });
    EXPECT_TRUE(waitUntil([&] { return screen->selectedIndex() == 2; }, 2000));
    const bool before = screen->cleanBypass();
    // CC 81 at full value is the LIMPO action; the check compares with the state before rather
    // than assuming LIMPO was off.
    send([](snd_seq_event_t& e) { snd_seq_ev_set_controller(&e, 0, 81, 127); });
    EXPECT_TRUE(waitUntil([&] { return screen->cleanBypass() != before; }, 2000));
}
