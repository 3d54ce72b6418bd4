// The wah and expression controller through the real bridge over the recording
// stand-in engine: the messages each output sends, the wah state, the stored
// rig, and a whole pedal sweep thinned on its way to the engine.
#include "fake_engine_fixture.h"
#include "fake_pads.h"
#include "features/controls/game_pedal_input.h"
#include "features/controls/wah_expression_controller.h"
#include "features/presets/preset_values.h"
#include "qt/debug_lines.h"
#include "shared/preferences_store.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <charconv>

namespace quillo::app {
namespace {

using test::Calls;
using test::FakeEngineLibrary;

// Builds the call text the fake engine records for an enqueued parameter; for example param(14, 0,
// "1") gives "quillo_engine_enqueue_parameter(14,0,1)". The value text must match the recorded
// formatting exactly.
std::string param(int node, int p, const std::string& value)
{
    return "quillo_engine_enqueue_parameter(" + std::to_string(node) + "," + std::to_string(p) + "," + value + ")";
}
// Node state 0 stands for on and 2 for off; for example slot(11, true) gives
// "quillo_engine_set_node_state(11,0)".
std::string slot(int s, bool on) { return "quillo_engine_set_node_state(" + std::to_string(s) + (on ? ",0)" : ",2)"); }

// The value of a recorded enqueue line.
double valueOf(const std::string& line)
{
    // Takes the text between the last comma and the closing parenthesis. For
    // "quillo_engine_enqueue_parameter(7,2,25)" the substring starts after the comma and has
    // length size - comma - 2, which is "25".
    const auto comma = line.rfind(',');
    return std::stod(line.substr(comma + 1, line.size() - comma - 2));
}

void runEventLoop(int ms)
{
    // Runs a nested event loop for `ms` milliseconds so that timers, such as the controller's
    // tick, get to fire. A single-shot timer ends the loop.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class ControllerTest : public testing::Test {
protected:
    // The initializers use `fake`, `folder` and `padState`, which are declared before the members
    // built from them, so they already exist.
    ControllerTest()
        : bridge(fake.bridge()),
          preferences(folder.filePath("preferences.json")),
          pads(std::make_unique<FakePadBackend>(padState))
    {
    }
    // Runs before any member is destroyed, so the bridge is disposed while the controller that
    // uses it still exists.
    ~ControllerTest() override { bridge->dispose(); }

    // Built on first use, so a test can first store a rig in the preferences or change the card.
    // The hooks tie the controller to this fixture: the engine bridge, the card's values, whether
    // the card has a morph, and the recorders for morph values and card writes. The last argument
    // is the clock, which returns `now`, so tests move time by changing `now`.
    QuilloWahExpressionController& controller()
    {
        if (!m_controller) {
            QuilloWahExpressionController::Hooks hooks;
            hooks.bridge = [this]() -> QuilloEngineBridge& { return *bridge; };
            hooks.values = [this]() -> const QuilloPresetValues& { return card; };
            hooks.hasMorph = [this] { return cardHasMorph; };
            hooks.onMorph = [this](double x) { morphs.push_back(x); };
            hooks.onCardChanged = [this](const QuilloJson& wah, const QuilloJson& expression) {
                cardWrites.push_back({wah, expression});
            };
            m_controller = std::make_unique<QuilloWahExpressionController>(std::move(hooks), &preferences, &pads,
                                                                            [this] { return now; });
        }
        return *m_controller;
    }
    // Returns the calls recorded since the last clear and then clears them, so each check sees
    // only what the preceding step sent.
    Calls calls()
    {
        auto c = fake.callsSinceClear();
        fake.clearCalls();
        return c;
    }

    FakeEngineLibrary fake;
    std::unique_ptr<QuilloEngineBridge> bridge;
    QTemporaryDir folder;
    PreferencesStore preferences;
    FakePads padState;
    QuilloGamePedalInput pads;
    QuilloPresetValues card{"card"};
    bool cardHasMorph = false;
    std::vector<double> morphs;
    std::vector<std::pair<QuilloJson, QuilloJson>> cardWrites;
    std::int64_t now = 5'000'000;

private:
    std::unique_ptr<QuilloWahExpressionController> m_controller;
};

TEST_F(ControllerTest, EachParameterTargetSendsItsMessage)
{
    struct Case {
        QuilloExpTarget target;
        QuilloNamModelId model;
        double x;
        std::string expected;
    };
    // Each case sends one pedal value to one target. The expected value can depend on the card's
    // amp model: ampGain at 0.5 gives 9 with deluxe57Clean but -6 with lstm. The phaser rate goes
    // from 0.1 at 0 through 1 at 0.5 to 10 at 1.
    const Case cases[] = {
        {QuilloExpTarget::phaserRate, QuilloNamModelId::lstm, 0.0, param(14, 0, "0.1")},
        {QuilloExpTarget::phaserRate, QuilloNamModelId::lstm, 0.5, param(14, 0, "1")},
        {QuilloExpTarget::phaserRate, QuilloNamModelId::lstm, 1.0, param(14, 0, "10")},
        {QuilloExpTarget::ampGain, QuilloNamModelId::deluxe57Clean, 0.5, param(4, 6, "9")},
        {QuilloExpTarget::ampGain, QuilloNamModelId::lstm, 0.5, param(4, 6, "-6")},
        {QuilloExpTarget::ampGain, QuilloNamModelId::deluxe57Drive, 1.0, param(4, 6, "18")},
        {QuilloExpTarget::drive, QuilloNamModelId::lstm, 1.0, param(3, 0, "15")},
        {QuilloExpTarget::drive, QuilloNamModelId::lstm, 0.0, param(3, 0, "1")},
        {QuilloExpTarget::delayMix, QuilloNamModelId::lstm, 0.25, param(7, 2, "25")},
        {QuilloExpTarget::reverbMix, QuilloNamModelId::lstm, 1.0, param(9, 2, "100")},
        {QuilloExpTarget::phaserMix, QuilloNamModelId::lstm, 0.75, param(14, 5, "0.75")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The amp model is set before each call because the ampGain range depends on it.
        card.namModel = c.model;
        controller().param(c.target, c.x);
        const Calls got = calls();
        // Every parameter target sends exactly one call per value.
        ASSERT_EQ(got.size(), 1u);
        if (c.target == QuilloExpTarget::phaserRate) {
            // 0.1 × 100^x is not exact in floating point: compare the value.
            EXPECT_NEAR(valueOf(got[0]), valueOf(c.expected), 1e-6);
        } else {
            EXPECT_EQ(got[0], c.expected);
        }
    }
    // The preset is not changed by a pedal.
    EXPECT_EQ(card.toJson(), [] {
        QuilloPresetValues fresh("card");
        fresh.namModel = QuilloNamModelId::lstm;
        return fresh.toJson();
    }());
    // The volume target sends nothing through `param`.
    controller().param(QuilloExpTarget::volume, 0.5);
    EXPECT_TRUE(calls().empty());
}

TEST_F(ControllerTest, WahOnIsIdempotentAndStartsFromTheParkPosition)
{
    QuilloJson wah = QuilloWahSettings().toJson();
    wah["parkPosition"] = 0.3;
    controller().onPresetApplied(wah, std::nullopt);
    EXPECT_TRUE(calls().empty()) << "the apply operation already sent the wah";
    int notified = 0;
    QObject::connect(&controller(), &QuilloWahExpressionController::changed, [&] { ++notified; });

    // The second call finds the wah already on and sends, writes and signals nothing more: one
    // batch of calls, one card write and one `changed`.
    controller().setWahOn(true);
    controller().setWahOn(true);
    // Switching on first sends the wah position at the park position 0.3 to node 13, then turns
    // node 11 on.
    EXPECT_EQ(calls(), (Calls{param(13, 0, "0.3"), slot(11, true)}));
    ASSERT_EQ(cardWrites.size(), 1u);
    EXPECT_EQ(cardWrites[0].first["on"], true);
    EXPECT_EQ(cardWrites[0].first["parkPosition"], 0.3);
    // The card write carries the wah settings with `on` set and, as the expression part, the
    // default expression preset.
    EXPECT_EQ(cardWrites[0].second, QuilloExpPreset().toJson());
    EXPECT_EQ(notified, 1);

    controller().setWahOn(false);
    // Switching off also sends the park position again before turning node 11 off.
    EXPECT_EQ(calls(), (Calls{param(13, 0, "0.3"), slot(11, false)}));
    EXPECT_EQ(cardWrites.size(), 2u);
}

TEST_F(ControllerTest, ReapplySendsTheWahAfterAnAudioStart)
{
    QuilloJson wah = QuilloWahSettings().toJson();
    wah["on"] = true;
    wah["parkPosition"] = 0.7;
    controller().onPresetApplied(wah, std::nullopt);
    controller().wahPosition(0.4);
    // Discards the calls made while setting up, so only the reapply is counted.
    calls();

    controller().reapply(*bridge);
    const Calls got = calls();
    ASSERT_EQ(got.size(), 16u);  // the 14 voice and envelope values, the position, the state
    // The position sent is 0.4, the last pedal position, not the park position 0.7.
    EXPECT_EQ(got[14], param(13, 0, "0.4"));
    EXPECT_EQ(got[15], slot(11, true));
}

TEST_F(ControllerTest, AnUnreadableStoredRigKeepsTheDefaultPedals)
{
    // Three unreadable rigs: broken JSON, an array instead of an object, and a pedal whose `cc` is
    // text.
    for (const char* stored : {"{not json", "[1,2]", R"({"pedals":[{"kind":"midiCc","cc":"eleven"}]})"}) {
        SCOPED_TRACE(stored);
        test::DebugLines lines;
        preferences.setString(QuilloWahExpressionController::kRigKey, QString::fromUtf8(stored));
        QuilloWahExpressionController::Hooks hooks;
        hooks.bridge = [this]() -> QuilloEngineBridge& { return *bridge; };
        hooks.values = [this]() -> const QuilloPresetValues& { return card; };
        hooks.hasMorph = [] { return false; };
        hooks.onMorph = [](double) {};
        hooks.onCardChanged = [](const QuilloJson&, const QuilloJson&) {};
        // Built without the clock argument, unlike the fixture's controller.
        QuilloWahExpressionController c(std::move(hooks), &preferences, &pads);
        c.start();
        // Each bad rig logs exactly one line and falls back to the default rig.
        ASSERT_EQ(lines.lines().size(), 1);
        EXPECT_TRUE(lines.lines()[0].startsWith("QUILLO PEDAL: equipamento salvo ilegível, usando o padrão: "));
        EXPECT_EQ(c.router().rig(), QuilloExpRig());
        // The default rig answers control changes 11, 7 and 84, so `feedMidi` reports them as
        // handled, while 80 is not taken.
        EXPECT_TRUE(c.feedMidi(0xB0, 11, 127));
        EXPECT_TRUE(c.feedMidi(0xB0, 7, 0));
        EXPECT_TRUE(c.feedMidi(0xB0, 84, 0));
        EXPECT_FALSE(c.feedMidi(0xB0, 80, 127));
        c.dispose();
    }
}

// A rig with pedal 1 on game controller 2's Y axis and the wah switch on its first button.
void storePadRig(PreferencesStore& preferences)
{
    // rawMin 0 and rawMax 65535 make the whole axis span the pedal's travel.
    QuilloExpRig rig;
    rig.pedals[0].kind = QuilloExpSourceKind::gamePad;
    rig.pedals[0].padId = 2;
    rig.pedals[0].axis = 1;
    rig.pedals[0].rawMin = 0;
    rig.pedals[0].rawMax = 65535;
    // The rig is stored as its JSON text under `kRigKey`, where `start()` reads it.
    rig.wahSwitch = {QuilloExpSourceKind::gamePad, 84, 2, 0};
    preferences.setString(QuilloWahExpressionController::kRigKey, QString::fromStdString(rig.toJson().dump()));
}

GamePadState padAt(double y, std::uint32_t buttons = 0)
{
    GamePadState s;
    // The reading goes in the second axis, axis 1, which the stored rig uses for pedal 1.
    s.axes = {0, y, 0, 0, 0, 0};
    s.buttons = buttons;
    return s;
}

TEST_F(ControllerTest, GameControllerReadingsDriveThePedalsUntilDisposed)
{
    storePadRig(preferences);
    padState.present = {{2, padAt(65535)}};
    // On a card without a morph pedal 1 drives the volume, so the full-travel reading sends 1 to
    // node 10, parameter 7.
    controller().start();  // scans: the first reading moves pedal 1 (volume on a card without morph)
    EXPECT_EQ(calls(), Calls{param(10, 7, "1")});

    // Button bit 1 is the first button, which the rig uses as the wah switch.
    padState.present[2] = padAt(65535, 1);  // the wah switch
    pads.poll();
    EXPECT_TRUE(controller().wah().on);
    // The switch turns the wah on at the default park position 0.5 and node 11 on, then a position
    // of 1 follows.
    EXPECT_EQ(calls(), (Calls{param(13, 0, "0.5"), slot(11, true), param(13, 0, "1")}));

    controller().dispose();
    // After dispose, a new reading that moves both the pedal and the button sends nothing.
    padState.present[2] = padAt(0, 0);
    pads.poll();
    EXPECT_TRUE(calls().empty());
}

TEST_F(ControllerTest, TheTickTurnsAnAutoEngagedWahOffUntilDisposed)
{
    QuilloExpPreset preset;
    // Pedal 1 drives the wah, and `autoEngage` lets moving it switch the wah on.
    preset.pedals[0].target = QuilloExpTarget::wah;
    QuilloJson wah = QuilloWahSettings().toJson();
    wah["autoEngage"] = true;
    controller().start();
    controller().onPresetApplied(wah, preset.toJson());
    // Control change 11 is pedal 1; moving it to 127 engages the wah, then 0 returns it to rest.
    controller().feedMidi(0xB0, 11, 127);
    ASSERT_TRUE(controller().wah().on);
    controller().feedMidi(0xB0, 11, 0);
    // Time moves ahead one million clock units, and three tick periods of the event loop make sure
    // at least one tick sees the wah at rest.
    now += 1'000'000;
    runEventLoop(3 * QuilloWahExpressionController::kTickMs);
    EXPECT_FALSE(controller().wah().on) << "a tick ran";

    controller().feedMidi(0xB0, 11, 127);
    controller().feedMidi(0xB0, 11, 0);
    // Disposed before the time moves on: the wah that was engaged again stays on because no tick
    // runs.
    controller().dispose();
    now += 1'000'000;
    runEventLoop(3 * QuilloWahExpressionController::kTickMs);
    EXPECT_TRUE(controller().wah().on) << "no tick after dispose";
}

TEST_F(ControllerTest, APedalSweepIsThinnedAndEndsExactlyWhereThePedalStops)
{
    // Pedal 1 on the delay mix, pedal 2 the volume; both swept 0 → 127 → 0 over
    // one second, a message every 2 ms as a fast pedal sends them (repeats included).
    QuilloExpPreset preset;
    // The delay mix spans 10 to 90, as the checks on the last and largest values show.
    preset.pedals[0] = {QuilloExpTarget::delayMix, 10, 90};
    controller().onPresetApplied(std::nullopt, preset.toJson());
    calls();
    int incoming = 0;
    int changes = 0;
    int last = -1;
    // 501 readings 2 ms apart form a triangle from 0 up to 127 at 500 ms and back to 0. For
    // example at 250 ms the value is lround(127 × 0.5) = 64.
    for (int ms = 0; ms <= 1000; ms += 2) {
        const double t = ms / 1000.0;
        const int value = static_cast<int>(std::lround(127.0 * (t <= 0.5 ? 2 * t : 2 * (1 - t))));
        controller().feedMidi(0xB0, 11, value);
        controller().feedMidi(0xB0, 7, value);
        ++incoming;
        // `changes` counts readings that differ from the one before, so repeated values are left
        // out.
        if (value != last) ++changes;
        last = value;
    }
    const Calls got = calls();
    std::vector<double> delay;
    std::vector<double> volume;
    for (const auto& line : got) {
        // Calls are sorted by target: node 7 parameter 2 is the delay mix and node 10 parameter 7
        // the volume; any other call fails the test.
        if (line.find("(7,2,") != std::string::npos) delay.push_back(valueOf(line));
        else if (line.find("(10,7,") != std::string::npos) volume.push_back(valueOf(line));
        else ADD_FAILURE() << "unexpected " << line;
    }
    // A parameter goes out only on a change of 0.2 % of its range; the
    // volume once per incoming message, never more.
    EXPECT_LE(static_cast<int>(delay.size()), changes);
    EXPECT_LE(static_cast<int>(volume.size()), incoming);
    ASSERT_FALSE(delay.empty());
    // The sweep ends at pedal value 0, so the last delay mix sent must be exactly the bottom of
    // its range, 10.
    EXPECT_DOUBLE_EQ(delay.back(), 10.0);
    EXPECT_DOUBLE_EQ(volume.back(), 0.0);
    EXPECT_DOUBLE_EQ(*std::max_element(delay.begin(), delay.end()), 90.0);
    // The sweep must produce fewer than 1024 calls.
    EXPECT_LT(got.size(), 1024u) << "a sweep fits in the engine's ring";

    // The same sweep from a game controller with ±40 of noise on the axis,
    // then the pedal at rest: resting noise sends nothing.
    storePadRig(preferences);
    QuilloWahExpressionController::Hooks hooks;
    hooks.bridge = [this]() -> QuilloEngineBridge& { return *bridge; };
    hooks.values = [this]() -> const QuilloPresetValues& { return card; };
    hooks.hasMorph = [] { return false; };
    hooks.onMorph = [](double) {};
    hooks.onCardChanged = [](const QuilloJson&, const QuilloJson&) {};
    // A second controller on the same bridge and preferences reads the stored game-controller rig,
    // so its calls show up in `calls()`.
    QuilloWahExpressionController padController(std::move(hooks), &preferences, &pads);
    padController.start();
    padController.onPresetApplied(std::nullopt, preset.toJson());
    calls();
    unsigned seed = 7;
    // A linear congruential generator with a fixed seed, so the noise is the same on every run.
    // `(seed >> 16) % 81` lies in 0..80, which gives -40..40.
    auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 16) % 81) - 40.0;
    };
    for (int ms = 0; ms <= 1000; ms += 10) {  // the 10 ms poll
        const double t = ms / 1000.0;
        // Clamped to the axis range 0..65535 so that noise cannot push a reading outside it.
        const double y = std::clamp(65535.0 * (t <= 0.5 ? 2 * t : 2 * (1 - t)) + noise(), 0.0, 65535.0);
        padController.feedPad(2, {0, y, 0, 0, 0, 0}, 0);
    }
    const Calls sweep = calls();
    // 101 readings, so at most one call per reading.
    EXPECT_LE(sweep.size(), 101u);
    ASSERT_FALSE(sweep.empty());
    EXPECT_DOUBLE_EQ(valueOf(sweep.back()), 10.0);
    // 200 readings near rest: 20 plus half the noise stays within 0..40, and none of them sends a
    // call.
    for (int i = 0; i < 200; ++i) padController.feedPad(2, {0, 20 + noise() / 2, 0, 0, 0, 0}, 0);
    EXPECT_TRUE(calls().empty()) << "a resting pedal sends nothing";
    padController.dispose();
}

}  // namespace
}  // namespace quillo::app
