// The RACK 80 sheet through the real bridge over the recording stand-in engine.
#include "design_system/bottom_sheet.h"
#include "design_system/quillo_switch.h"
#include "design_system/snack_bar.h"
#include "fake_engine_fixture.h"
#include "features/live_screen/rack80/rack80_sheet.h"
#include "features/presets/rack80_state.h"
#include "qt/screen_grab.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::FakeEngineLibrary;

namespace {

// Builds the exact text the engine recording shows for a parameter sent to node 12. The cases
// below use index 0 for preset, 1 for mix, 2 for tempo, 3 for glide and 4 for clearing repeats.
// For example, param(2, "120") gives "quillo_engine_enqueue_parameter(12,2,120)".
std::string param(int p, const char* value)
{
    return "quillo_engine_enqueue_parameter(12," + std::to_string(p) + "," + value + ")";
}
const std::string kMuteOn = "quillo_engine_rack80_mute_quillo_fx(1)";
const std::string kMuteOff = "quillo_engine_rack80_mute_quillo_fx(0)";
// The rack is switched through node 10: state 0 when on and state 2 when off, as the switch and
// apply-all cases record.
const std::string kRackOn = "quillo_engine_set_node_state(10,0)";
const std::string kRackOff = "quillo_engine_set_node_state(10,2)";

class Rack80SheetTest : public ::testing::Test {
protected:
    // Rack80State is process-wide static state, so it is reset before each test to keep values
    // from leaking between tests.
    void SetUp() override
    {
        Rack80State::resetForTests();
        bridge = engine.bridge();
    }
    // Resets again and detaches the shared snack bar, so no later test sees this test's rack or
    // host window.
    void TearDown() override
    {
        Rack80State::resetForTests();
        SnackBar::shared().setHost(nullptr);
    }

    // The lambda reads the member `bridge` at every call instead of holding one bridge. Replacing
    // `bridge` is therefore seen by controllers that already exist.
    Rack80SheetController::BridgeGetter getter()
    {
        return [this]() -> QuilloEngineBridge& { return *bridge; };
    }
    // Wires the change callback to the `changes` counter and the tap clock to `now`, so a test
    // moves tap time by adding to `now`.
    std::unique_ptr<Rack80SheetController> controller()
    {
        return std::make_unique<Rack80SheetController>(getter(), [this] { ++changes; }, [this] { return now; });
    }

    FakeEngineLibrary engine;
    std::unique_ptr<QuilloEngineBridge> bridge;
    int changes = 0;
    // The tap clock's value is in milliseconds: the tap cases turn a 500 ms interval into 60000 /
    // 500 = 120 BPM.
    std::int64_t now = 50'000;
};

// One row of the gesture table. `calls` is the exact ordered list of engine calls, `changes` is
// how many times the change callback ran, and `rackAfter` is Rack80State as JSON after the
// gesture.
struct OperationCase {
    const char* name;
    std::function<void()> before;  // the rack before the gesture
    std::function<void(Rack80SheetController&)> gesture;
    Calls calls;
    int changes;
    QuilloJson rackAfter;
};

// After a reset the rack is off, on preset 13, with mix 1.0, 120 BPM, mute set and glide off, as
// the JSON rows show. While off, the mute switch sends "mute off" but still stores true. At the 40
// and 400 BPM limits a step sends the same value again. Clearing repeats sends without announcing
// a change.
TEST_F(Rack80SheetTest, EachControlSendsAtOnceAndAnnouncesTheChange)
{
    using Json = QuilloJson;
    // `off` keeps the reset defaults, and `on` changes only the on flag.
    const auto off = [] {};
    const auto on = [] { Rack80State::on = true; };
    const OperationCase cases[] = {
        {"presetWhileOffSwitchesOnMuted", off, [](auto& c) { c.setPreset(3); },
         {param(0, "3"), kMuteOn, kRackOn}, 2,
         Json::parse(R"({"on":true,"preset":3,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
        {"presetWhileOffWithoutMute", [] { Rack80State::muteQuilloFx = false; }, [](auto& c) { c.setPreset(0); },
         {param(0, "0"), kMuteOff, kRackOn}, 2,
         Json::parse(R"({"on":true,"preset":0,"mix":1.0,"bpm":120.0,"muteQuilloFx":false,"glide":false})")},
        {"presetWhileOn", on, [](auto& c) { c.setPreset(14); }, {param(0, "14")}, 1,
         Json::parse(R"({"on":true,"preset":14,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
        {"switchOff", on, [](auto& c) { c.setOn(false); }, {kMuteOff, kRackOff}, 1,
         Json::parse(R"({"on":false,"preset":13,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
        {"muteOffWhileOn", on, [](auto& c) { c.setMute(false); }, {kMuteOff}, 1,
         Json::parse(R"({"on":true,"preset":13,"mix":1.0,"bpm":120.0,"muteQuilloFx":false,"glide":false})")},
        {"muteOnWhileOffStaysUnmuted", [] { Rack80State::muteQuilloFx = false; }, [](auto& c) { c.setMute(true); },
         {kMuteOff}, 1,
         Json::parse(R"({"on":false,"preset":13,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
        {"mix", off, [](auto& c) { c.setMix(0.35); }, {param(1, "0.35")}, 1,
         Json::parse(R"({"on":false,"preset":13,"mix":0.35,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
        {"plusAtTheTopSendsAgain", [] { Rack80State::bpm = 400.0; }, [](auto& c) { c.stepBpm(+1); },
         {param(2, "400")}, 1,
         Json::parse(R"({"on":false,"preset":13,"mix":1.0,"bpm":400.0,"muteQuilloFx":true,"glide":false})")},
        {"minusAtTheBottomSendsAgain", [] { Rack80State::bpm = 40.0; }, [](auto& c) { c.stepBpm(-1); },
         {param(2, "40")}, 1,
         Json::parse(R"({"on":false,"preset":13,"mix":1.0,"bpm":40.0,"muteQuilloFx":true,"glide":false})")},
        {"minusFromAReadTempoRounds", [] { Rack80State::bpm = 123.5; }, [](auto& c) { c.stepBpm(-1); },
         {param(2, "123")}, 1,  // 122.5 rounds away from zero
         Json::parse(R"({"on":false,"preset":13,"mix":1.0,"bpm":123.0,"muteQuilloFx":true,"glide":false})")},
        {"glide", off, [](auto& c) { c.setGlide(true); }, {param(3, "1")}, 1,
         Json::parse(R"({"on":false,"preset":13,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":true})")},
        {"clearRepeatsWhileOffChangesNothing", off, [](auto& c) { c.clearRepeats(); }, {param(4, "1")}, 0,
         Json::parse(R"({"on":false,"preset":13,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh rack and a fresh controller. The counters and recorded
        // calls are cleared after `before`, so only the gesture is measured.
        Rack80State::resetForTests();
        c.before();
        changes = 0;
        engine.clearCalls();
        auto sheet = controller();
        c.gesture(*sheet);
        EXPECT_EQ(engine.callsSinceClear(), c.calls);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(Rack80State::toJson(), c.rackAfter);
    }
}

// The first tap only starts a series and sends nothing. Each later tap sends 60000 divided by the
// mean interval. Every tap emits `rebuild`, which is why there are four rebuilds for three sends.
TEST_F(Rack80SheetTest, TapTempoOnTheSheetsClockSetsTheRoundedLimitedTempo)
{
    auto sheet = controller();
    int rebuilds = 0;
    QObject::connect(sheet.get(), &Rack80SheetController::rebuild, [&] { ++rebuilds; });
    const std::int64_t steps[] = {0, 500, 500, 500};
    for (std::int64_t step : steps) {
        now += step;
        sheet->tap();
    }
    EXPECT_EQ(engine.callsSinceClear(), (Calls{param(2, "120"), param(2, "120"), param(2, "120")}));
    EXPECT_EQ(changes, 3);   // the first tap of a series only redraws
    EXPECT_EQ(rebuilds, 4);

    // The series is process-wide: a sheet opened again goes on with it.
    sheet = controller();
    engine.clearCalls();
    now += 100;  // four intervals of 500 and one of 100 (the oldest tap dropped)
    sheet->tap();
    EXPECT_EQ(engine.callsSinceClear(), (Calls{param(2, "150")}));  // 60000 / 400

    engine.clearCalls();
    // The intervals are now 500, 500, 100 and 100, a mean of 300, so this tap sends 60000 / 300 =
    // 200.
    now += 100;
    sheet->tap();
    now += 2001;  // a pause: a new series, nothing sent
    sheet->tap();
    now += 100;
    sheet->tap();  // 600 BPM, kept at 400
    EXPECT_EQ(engine.callsSinceClear(), (Calls{param(2, "200"), param(2, "400")}));
    EXPECT_EQ(Rack80State::bpm, 400.0);
}

// The whole rack is sent as preset, mix, tempo, glide, mute and then node state. The tempo goes
// out unrounded, as 123.4. While the rack is off, "mute off" is sent even though the stored mute
// flag is still true.
TEST_F(Rack80SheetTest, ApplyAllSendsTheWholeRackInOrder)
{
    Rack80State::preset = 5;
    Rack80State::mix = 0.5;
    Rack80State::bpm = 123.4;
    Rack80State::glide = true;
    rack80ApplyAll(*bridge);
    EXPECT_EQ(engine.callsSinceClear(),
              (Calls{param(0, "5"), param(1, "0.5"), param(2, "123.4"), param(3, "1"), kMuteOff, kRackOff}));
    engine.clearCalls();
    Rack80State::on = true;
    Rack80State::glide = false;
    rack80ApplyAll(*bridge);
    EXPECT_EQ(engine.callsSinceClear(),
              (Calls{param(0, "5"), param(1, "0.5"), param(2, "123.4"), param(3, "0"), kMuteOn, kRackOn}));
}

// Once the bridge is disposed, setMix still stores 0.4 before the call throws, and the change
// callback is not run. The next bridge, read through the getter, receives the following value
// normally.
TEST_F(Rack80SheetTest, TheBridgeIsReadAtEachCallAndADisposedOneKeepsTheNewValueUnannounced)
{
    auto sheet = controller();
    bridge->dispose();
    EXPECT_THROW(sheet->setMix(0.4), QuilloEngineStateError);
    EXPECT_DOUBLE_EQ(Rack80State::mix, 0.4);
    EXPECT_EQ(changes, 0);

    bridge = engine.bridge();  // the provider's next bridge
    sheet->setMix(0.6);
    EXPECT_EQ(engine.callsSinceClear(), (Calls{param(1, "0.6")}));
    EXPECT_EQ(changes, 1);
}

// The whole host window with the sheet open over it.
struct OpenSheet {
    // `window` owns the host widget. `sheet` and `rack` point into that window and are valid only
    // while it exists.
    std::unique_ptr<QWidget> window;
    BottomSheet* sheet = nullptr;
    Rack80Sheet* rack = nullptr;
};

// The window is shown before the sheet opens over it. The rack view is the sheet's content cast to
// Rack80Sheet. Three event-loop passes let posted events run before the tests read labels and
// geometry.
OpenSheet openOver(QSize size, Rack80SheetController::BridgeGetter bridge, std::function<void()> onChanged,
                   TapClock clock)
{
    OpenSheet open;
    open.window = std::make_unique<QWidget>();
    open.window->setObjectName(QStringLiteral("quilloPage"));
    open.window->setAttribute(Qt::WA_StyledBackground);
    open.window->resize(size);
    open.window->show();
    open.sheet = showRack80Sheet(open.window.get(), std::move(bridge), std::move(onChanged), std::move(clock));
    open.rack = qobject_cast<Rack80Sheet*>(open.sheet->content());
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return open;
}

// A tempo of 123.4 is shown rounded, as "123 BPM". Tile i holds preset i, titled i + 1, so the
// default preset 13 selects tiles()[13]. Tiles are 210 px wide in a 1280 px window.
TEST_F(Rack80SheetTest, TheSheetShowsTheRackAndItsGesturesReachTheEngine)
{
    Rack80State::bpm = 123.4;
    auto open = openOver({1280, 720}, getter(), [this] { ++changes; }, [this] { return now; });
    Rack80Sheet& rack = *open.rack;
    EXPECT_EQ(rack.stateLabel()->text(), QStringLiteral("DESLIGADO"));
    EXPECT_EQ(rack.bpmLabel()->text(), QStringLiteral("123 BPM"));
    EXPECT_EQ(rack.mixLabel()->text(), QStringLiteral("100%"));
    ASSERT_EQ(rack.tiles().size(), 15);
    EXPECT_EQ(rack.tiles()[3]->titleLabel()->text(), QStringLiteral("4. Dotted 8ths 80"));
    EXPECT_EQ(rack.tiles()[14]->descriptionLabel()->text(),
              QStringLiteral("medido na gravacao clean (chorus+delay+reverb)"));
    EXPECT_TRUE(rack.tiles()[13]->isSelected());
    EXPECT_EQ(rack.tiles()[0]->width(), 210);

    // Tapping a tile while the rack is off sends the same calls as the
    // presetWhileOffSwitchesOnMuted row: preset, mute on, rack on, with two changes announced.
    QTest::mouseClick(rack.tiles()[3], Qt::LeftButton);
    EXPECT_EQ(engine.callsSinceClear(), (Calls{param(0, "3"), kMuteOn, kRackOn}));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(rack.tiles()[3]->isSelected());
    EXPECT_FALSE(rack.tiles()[13]->isSelected());
    EXPECT_EQ(rack.stateLabel()->text(), QStringLiteral("LIGADO"));
    EXPECT_TRUE(rack.onSwitch()->isChecked());

    engine.clearCalls();
    rack.mixSlider()->setValue(7);  // 7 steps of 0.05
    EXPECT_EQ(engine.callsSinceClear(), (Calls{param(1, "0.35")}));
    EXPECT_EQ(rack.mixLabel()->text(), QStringLiteral("35%"));

    engine.clearCalls();
    // A step of +1 from 123.4 gives 124.4, which is shown and sent as 124.
    QTest::mouseClick(rack.plusButton(), Qt::LeftButton);
    EXPECT_EQ(rack.bpmLabel()->text(), QStringLiteral("124 BPM"));
    QTest::mouseClick(rack.onSwitch(), Qt::LeftButton);
    EXPECT_EQ(rack.stateLabel()->text(), QStringLiteral("DESLIGADO"));
    const int before = changes;
    // The clear button sends parameter 4 while the rack is off but announces no change, so
    // `changes` stays where it was.
    QTest::mouseClick(rack.clearButton(), Qt::LeftButton);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(engine.callsSinceClear(), (Calls{param(2, "124"), kMuteOff, kRackOff, param(4, "1")}));

    // Closing keeps the rack; opening again shows it.
    open.sheet->dismiss();
    // The new sheet is given a no-op change callback. It shows the rack only through the
    // process-wide Rack80State.
    auto again = openOver({1280, 720}, getter(), [] {}, [this] { return now; });
    EXPECT_TRUE(again.rack->tiles()[3]->isSelected());
    EXPECT_EQ(again.rack->mixLabel()->text(), QStringLiteral("35%"));
}

// Screen grabs for review: the sheet on a wide and a narrow window, with the
// message a control shows when the engine has gone away.
TEST_F(Rack80SheetTest, ScreenGrabsWideAndNarrowWithASnackBar)
{
    Rack80State::on = true;
    Rack80State::preset = 5;
    Rack80State::mix = 0.75;
    Rack80State::bpm = 96.0;
    struct Grab {
        QSize size;
        const char* name;
        int tileWidth;
    };
    // The expected tile width is 210 px in a 1280 px window and 218 px in a 480 px one. The
    // laid-out width may differ from Rack80Sheet::tileWidthFor by up to 8 px.
    for (const Grab& g : {Grab{{1280, 720}, "rack_sheet_1280", 210}, Grab{{480, 900}, "rack_sheet_480", 218}}) {
        SCOPED_TRACE(g.name);
        auto open = openOver(g.size, getter(), [] {}, [this] { return now; });
        SnackBar::shared().setHost(open.window.get());
        const auto& tiles = open.rack->tiles();
        EXPECT_EQ(Rack80Sheet::tileWidthFor(g.size.width()), g.tileWidth);
        EXPECT_LE(std::abs(tiles[0]->width() - g.tileWidth), 8);
        if (g.size.width() < Rack80Sheet::kNarrowScreen) {
            EXPECT_EQ(tiles[0]->y(), tiles[1]->y());  // two to a row
            EXPECT_GT(tiles[2]->y(), tiles[1]->y());
        }
        // With the bridge disposed, the plus button still raises the stored tempo from 96 to 97.
        // The bridge error is shown in the shared snack bar instead of escaping the click.
        bridge->dispose();
        QTest::mouseClick(open.rack->plusButton(), Qt::LeftButton);  // caught and shown, not a crash
        EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("QuilloEngineBridge já foi descartado (dispose())."));
        EXPECT_EQ(Rack80State::bpm, 97.0);
        // The tempo is put back to 96 and the view refreshed, so the grab shows the tempo set at
        // the top.
        Rack80State::bpm = 96.0;
        open.rack->refresh();
        EXPECT_FALSE(quillo::test::grabPng(*open.window, QString::fromLatin1(g.name), g.size).isEmpty());
        // The controls below the tiles, where a narrow window has to scroll.
        QScrollBar* scroll = open.sheet->scrollArea()->verticalScrollBar();
        // The end of the sheet is grabbed only when it scrolls, which is the narrow-window case.
        if (scroll->maximum() > 0) {
            scroll->setValue(scroll->maximum());
            EXPECT_FALSE(
                quillo::test::grabPng(*open.window, QString::fromLatin1(g.name) + QStringLiteral("_end"), g.size)
                    .isEmpty());
        }
        // This iteration disposed its bridge, so the host is detached and a new bridge is taken
        // for the next window size.
        SnackBar::shared().setHost(nullptr);
        bridge = engine.bridge();
    }
}

}  // namespace
