// The live screen's morph: the A/B switch with its position poll stepped tick
// by tick, the expression pedal's sweep with the settings the engine cannot
// glide switched at the half-way point, the MORPH button's gestures (through
// the controller and with mouse events on the widget), the badge and button
// looks, the screen's PNG, and a switch heard through the real engine.
#include "live_screen_fixture.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"
#include "real_engine_rig.h"

#include "features/live_screen/live_morph_button.h"
#include "features/live_screen/live_morph_controller.h"
#include "features/live_screen/live_os_screen.h"
#include "features/presets/factory_presets.h"
#include "features/presets/tamiro_preamp.h"

#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::settle;

namespace {

const std::string kMorphToB = "quillo_engine_enqueue_parameter(11,9,1)";
const std::string kMorphToA = "quillo_engine_enqueue_parameter(11,9,0)";
const std::string kPositionRead = "quillo_engine_morph_position()";

enum class Kind { none, toggle, momentary, otherModel };

std::optional<QuilloMorphSettings> morphOf(Kind kind, int card)
{
    if (kind == Kind::none) return std::nullopt;
    auto m = QuilloMorphSettings::fromA(*quilloFactoryPresets()[static_cast<std::size_t>(card)]);
    m.momentary = kind == Kind::momentary;
    if (kind == Kind::otherModel)
        m.b.namModel = m.b.namModel == QuilloNamModelId::deluxe57Drive ? QuilloNamModelId::deluxe57Clean
                                                                       : QuilloNamModelId::deluxe57Drive;
    m.b.inputGainDb += 6.0;
    return m;
}

using quillo::test::countOf;

Calls morphEvents(const Calls& calls) { return quillo::test::only(calls, "quillo_engine_enqueue_parameter(11,"); }

class LiveMorphTest : public quillo::test::LiveScreenFixture {
protected:
    std::unique_ptr<LiveScreenController> openWith(Kind kind, int card = 0)
    {
        auto screen = open();
        if (auto m = morphOf(kind, card)) screen->setMorphOverride(card, *m);
        fake.clearCalls();
        return screen;
    }
};

}  // namespace

TEST_F(LiveMorphTest, ThePollFollowsTheEngineUntilArrivalOrFourHundredFiftyOneTicks)
{
    auto screen = openWith(Kind::toggle);
    LiveMorphController& morph = screen->morph();

    // The audio stopped: the position never moves, the poll gives up on its 451st tick.
    fake.script("morph_position", "0");
    screen->setMorphB(true);
    ASSERT_TRUE(morph.isPolling());
    EXPECT_EQ(pollTimer->interval, LiveMorphController::kPollMs);
    int ticks = 0;
    while (pollTimer->fire()) ++ticks;
    EXPECT_EQ(ticks, LiveMorphController::kPollTicks);
    EXPECT_EQ(countOf(fake.callsSinceClear(), kPositionRead), LiveMorphController::kPollTicks);
    EXPECT_TRUE(screen->morphB());

    // A glide that arrives: the poll stops on the tick that reads within 0.001.
    struct Step {
        const char* position;
        bool stillPolling;
    } steps[] = {{"0.3", true}, {"0.9", true}, {"0.998", true}, {"0.9995", false}};
    screen->setMorphB(false);
    fake.script("morph_position", "1");
    pollTimer->fire();  // back on A from the top: far from the target
    screen->setMorphB(true);
    for (const Step& s : steps) {
        fake.script("morph_position", s.position);
        ASSERT_TRUE(pollTimer->fire());
        EXPECT_EQ(morph.isPolling(), s.stillPolling) << s.position;
        EXPECT_NEAR(morph.position(), std::stod(s.position), 1e-6);
    }

    // The pedal turns the target around mid-glide; a card applied ends the poll.
    screen->setMorphB(true);
    morph.expressionMorph(0.2);
    fake.script("morph_position", "0.0005");
    pollTimer->fire();
    EXPECT_FALSE(morph.isPolling());
    screen->setMorphB(true);
    screen->tapCard(2);
    EXPECT_FALSE(morph.isPolling());
    EXPECT_FALSE(screen->morphB());
    EXPECT_EQ(morph.position(), 0.0);
}

TEST_F(LiveMorphTest, ThePedalSweepsThePositionAndSwitchesModelsOnceAtTheHalfWayPoint)
{
    struct Step {
        double value;
        bool sideB;
        bool discrete;  // models, guitar and cabinet sent
    } steps[] = {{0.0, false, false}, {0.49, false, false}, {0.5, true, true},
                 {0.7, true, false},  {1.0, true, false},   {0.3, false, true}};
    auto screen = openWith(Kind::otherModel);
    const auto& b = screen->morphFor(0)->b;
    const std::string bModel = "quillo_engine_select_nam_model(" + std::to_string(static_cast<int>(b.namModel)) + ")";
    const std::string aModel =
        "quillo_engine_select_nam_model(" + std::to_string(static_cast<int>(quilloFactoryPresets()[0]->namModel)) + ")";
    for (const Step& s : steps) {
        SCOPED_TRACE(s.value);
        fake.clearCalls();
        screen->morph().expressionMorph(s.value);
        const Calls calls = fake.callsSinceClear();
        ASSERT_FALSE(calls.empty());
        char position[64];
        std::snprintf(position, sizeof position, "quillo_engine_enqueue_parameter(11,10,%g)", s.value);
        EXPECT_EQ(calls.front(), position);
        EXPECT_EQ(screen->morphB(), s.sideB);
        EXPECT_NEAR(screen->morph().position(), s.value, 1e-9);
        EXPECT_FALSE(screen->morph().isPolling());
        if (!s.discrete) {
            EXPECT_EQ(calls.size(), 1u);
            continue;
        }
        EXPECT_EQ(countOf(calls, s.sideB ? bModel : aModel), 1);
        // Neither side names a guitar: the player's guitar model is sent again.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& l) { return l.rfind("quillo_engine_enqueue_parameter(10,3,", 0) == 0; }),
                  1);
    }

    // A card without a morph: the pedal sends nothing.
    screen->tapCard(1);
    fake.clearCalls();
    screen->morph().expressionMorph(0.8);
    EXPECT_TRUE(fake.callsSinceClear().empty());
}

TEST_F(LiveMorphTest, MorphButtonGesturesDependOnTheKindOfMorph)
{
    enum Gesture { tap, press, release, cancel, longPress };
    struct Case {
        Kind kind;
        Gesture gesture;
        Calls morphCalls;
        int editorOpenings;
    } cases[] = {
        {Kind::none, tap, {}, 1},           {Kind::none, press, {}, 0},
        {Kind::none, release, {}, 0},       {Kind::none, cancel, {}, 0},
        {Kind::none, longPress, {}, 1},     {Kind::toggle, tap, {kMorphToB}, 0},
        {Kind::toggle, press, {}, 0},       {Kind::toggle, release, {}, 0},
        {Kind::toggle, cancel, {}, 0},      {Kind::toggle, longPress, {}, 0},
        {Kind::momentary, tap, {}, 0},      {Kind::momentary, press, {kMorphToB}, 0},
        {Kind::momentary, release, {kMorphToA}, 0}, {Kind::momentary, cancel, {kMorphToA}, 0},
        {Kind::momentary, longPress, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << "/" << c.gesture);
        auto screen = openWith(c.kind);
        editorOpenings = 0;
        LiveMorphController& morph = screen->morph();
        switch (c.gesture) {
        case tap: morph.buttonTap(); break;
        case press: morph.buttonPress(); break;
        case release: morph.buttonRelease(); break;
        case cancel: morph.buttonCancel(); break;
        case longPress: EXPECT_EQ(morph.buttonLongPress(), c.editorOpenings == 1); break;
        }
        EXPECT_EQ(morphEvents(fake.callsSinceClear()), c.morphCalls);
        EXPECT_EQ(editorOpenings, c.editorOpenings);
    }
}

TEST(LiveMorphLooks, ButtonAndBadge)
{
    auto toggle = QuilloMorphSettings::fromA(QuilloPresetValues(QStringLiteral("a")));
    auto momentary = toggle;
    momentary.momentary = true;
    struct Case {
        std::optional<QuilloMorphSettings> morph;
        bool b;
        double position;
        LiveMorphButtonLook look;
    } cases[] = {
        {std::nullopt, true, 0.7, {false, false, 0.0, "+", false, "Configurar o MORPH deste preset"}},
        {toggle, false, 0.25, {true, false, 0.25, "A", false, "Toque: A/B"}},
        {toggle, true, 1.0, {true, false, 1.0, "B", true, "Toque: A/B"}},
        {momentary, true, 0.5, {true, true, 0.5, "B", true, "Segure: B   Solte: A"}},
    };
    for (const Case& c : cases) EXPECT_EQ(liveMorphButtonLook(c.morph, c.b, c.position), c.look) << c.look.letter.toStdString();

    EXPECT_EQ(liveMorphBadgeLook(true, true), (LiveMorphBadgeLook{'B', true, "MORPH: toque no card para alternar A/B"}));
    EXPECT_EQ(liveMorphBadgeLook(false, true), (LiveMorphBadgeLook{'A', true, "MORPH: toque no card para alternar A/B"}));
    EXPECT_EQ(liveMorphBadgeLook(true, false), (LiveMorphBadgeLook{std::nullopt, false, "Este preset tem MORPH (A/B)"}));
}

TEST_F(LiveMorphTest, TheButtonWidgetHoldsSlidesOffAndLongPresses)
{
    LiveOsScreen screen(options(), {});
    screen.resize(1100, 680);
    screen.show();
    settle();
    ASSERT_TRUE(screen.controller().isStarted());
    LiveMorphButton* button = screen.morphButton();
    const QPoint inside = button->rect().center();

    // No morph: a long press opens the editor once; the release is no tap.
    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    QTest::qWait(LiveMorphButton::kLongPressMs + 80);
    QTest::mouseRelease(button, Qt::LeftButton, {}, inside);
    EXPECT_EQ(editorOpenings, 1);
    EXPECT_FALSE(button->editButton()->isVisible());

    // Momentary: B while held, A on release, and A when the finger slides off.
    screen.controller().setMorphOverride(0, *morphOf(Kind::momentary, 0));
    screen.controller().showCard(0);
    settle();
    EXPECT_TRUE(button->editButton()->isVisible());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Segure: B   Solte: A"));
    fake.clearCalls();
    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(screen.controller().morphB());
    QTest::mouseRelease(button, Qt::LeftButton, {}, inside);
    EXPECT_FALSE(screen.controller().morphB());
    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    const QPoint outside(button->width() + 30, inside.y());
    QMouseEvent move(QEvent::MouseMove, outside, button->mapToGlobal(outside), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(button, &move);
    EXPECT_FALSE(screen.controller().morphB());
    QTest::mouseRelease(button, Qt::LeftButton, {}, outside);
    EXPECT_EQ(morphEvents(fake.callsSinceClear()), (Calls{kMorphToB, kMorphToA, kMorphToB, kMorphToA}));

    // The edit button opens the editor.
    QTest::mouseClick(button->editButton(), Qt::LeftButton);
    EXPECT_EQ(editorOpenings, 2);
}

TEST_F(LiveMorphTest, ScreenOnSideBShowsTheBadgeAndTheRing)
{
    LiveOsScreen screen(options(), {});
    screen.resize(1100, 680);
    screen.show();
    settle();
    ASSERT_TRUE(screen.controller().isStarted());
    screen.controller().setMorphOverride(2, *morphOf(Kind::toggle, 2));
    screen.controller().setMorphOverride(5, *morphOf(Kind::toggle, 5));
    screen.controller().tapCard(2);
    screen.controller().tapCard(2);  // the current card with a morph: only the side
    ASSERT_TRUE(screen.controller().morphB());
    fake.script("morph_position", "0.72");
    pollTimer->fire();
    settle();
    EXPECT_EQ(screen.morphButton()->toolTip(), QStringLiteral("Toque: A/B"));
    quillo::test::grabPng(screen, "live_morph_B", QSize(1100, 680));
}

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 256;

double rmsOf(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace

TEST(LiveMorphRealEngine, ASwitchGlidesToTheLevelTheTwoStatesImplyWithoutAClick)
{
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    qputenv("QUILLO_VIRTUAL_CLOCK", "own");  // a late audio thread loses no input
    quillo::test::ScopedHome home;
    PreferencesStore preferences(home.path() + "/preferences.json");
    AssetBundle assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data");
    quillo::test::RealEngineRig rig(QUILLO_REAL_ENGINE_PATH);
    auto bridge = QuilloEngineBridge::create(rig.api);
    quillo::test::ManualTimer* poll = nullptr;
    {
        auto o = quillo::test::quietLiveOptions([&]() -> QuilloEngineBridge& { return *bridge; }, preferences, assets,
                                                home.path());
        o.stagePro = [](QuilloEngineBridge&) { return true; };
        o.morphPollTimer = [&poll] {
            auto t = std::make_unique<quillo::test::ManualTimer>();
            poll = t.get();
            return t;
        };
        LiveScreenController screen(std::move(o), {});
        screen.start();
        ASSERT_TRUE(quillo::test::waitUntil([&] { return screen.isStarted(); }, 10000));
        // The engine is run here block by block, as its audio thread would.
        bridge->stopAudio();

        // Only blocks whose gain does not move with time or level, so the two
        // sides' levels are steady and their ratio is the settings' alone.
        QuilloPresetValues& card = *quilloFactoryPresets()[0];
        card.noiseGateOn = card.compressorOn = card.chorusOn = card.delayOn = card.reverbOn = false;
        // The preamp's automatic gain and feedback finder would adapt to the steady test tone.
        auto preamp = QuilloTamiroPreamp::fromJson(card.violaoJson);
        preamp.agcOn = false;
        preamp.antiFeedback = 0.0;
        card.violaoJson = preamp.toJson();
        // B is the same card 12 dB quieter at the end of the chain, with a 300 ms rise.
        auto morph = QuilloMorphSettings::fromA(card);
        morph.b.presetLevelMatchingDb = quilloFactoryPresets()[0]->presetLevelMatchingDb - 12.0;
        morph.riseMs = 300.0;
        screen.setMorphOverride(0, morph);
        screen.applyPresetAt(0);

        std::vector<float> left(kBlock), right(kBlock), out;
        float* channels[2] = {left.data(), right.data()};
        auto run = [&](int frames) {
            for (int done = 0; done < frames; done += kBlock) {
                const std::size_t base = out.size();
                for (int i = 0; i < kBlock; ++i) {
                    const double t = static_cast<double>(base + static_cast<std::size_t>(i)) / kRate;
                    left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] =
                        static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * 220.0 * t));
                }
                rig.process(channels, 2, kBlock);
                out.insert(out.end(), left.begin(), left.end());
            }
        };
        run(kRate);  // settle on A
        const std::size_t switchAt = out.size();
        screen.setMorphB(true);
        run(kRate);
        ASSERT_NE(poll, nullptr);
        poll->fire();
        EXPECT_NEAR(screen.morph().position(), 1.0, 1e-3);
        EXPECT_FALSE(screen.morph().isPolling());

        const double levelA = rmsOf(out, switchAt - kRate / 2, switchAt);
        const double levelB = rmsOf(out, out.size() - kRate / 2, out.size());
        ASSERT_GT(levelA, 1e-4);
        EXPECT_NEAR(20.0 * std::log10(levelB / levelA), -12.0, 0.25) << levelA << " " << levelB;

        // No click: across the glide no step between samples is larger than
        // the largest step the steady signal itself makes.
        auto largestStep = [&](std::size_t from, std::size_t to) {
            float step = 0.0f;
            for (std::size_t i = from + 1; i < to; ++i) step = std::max(step, std::abs(out[i] - out[i - 1]));
            return step;
        };
        const float steady = largestStep(switchAt - kRate / 2, switchAt);
        EXPECT_LE(largestStep(switchAt, switchAt + kRate / 2), steady * 1.001f);
    }
    bridge->dispose();
    qunsetenv("QUILLO_AUDIO_HOST");
}
