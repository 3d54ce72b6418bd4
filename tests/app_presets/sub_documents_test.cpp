// The preamp, wah and phaser sub-documents: stored form, tolerant or limiting
// readers, and the exact engine messages each sends (recorded by the fake
// engine library).
#include "fake_engine_fixture.h"
#include "live_test_support.h"

#include "features/controls/phaser_controller.h"
#include "features/presets/tamiro_preamp.h"
#include "features/presets/wah_settings.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::FakeEngineLibrary;
using quillo::test::goldenJson;
using quillo::test::goldenText;
using quillo::test::layoutOf;

namespace {

std::string param(int node, int p, const char* value)
{
    return "quillo_engine_enqueue_parameter(" + std::to_string(node) + "," + std::to_string(p) + "," + value + ")";
}
// On maps to node state 0 and off to node state 2, so slot(14, true) gives
// "quillo_engine_set_node_state(14,0)" and slot(13, false) gives
// "quillo_engine_set_node_state(13,2)".
std::string slot(int s, bool on) { return "quillo_engine_set_node_state(" + std::to_string(s) + (on ? ",0)" : ",2)"); }

// Moves fields off their defaults (on true, notchHz 120/220/300, lowCutHz 70, blend unset), so a
// reader or writer that dropped a key would fail the equality checks below.
QuilloTamiroPreamp fullPreamp()
{
    QuilloTamiroPreamp p;
    p.on = false;
    p.phaseInvert = true;
    p.notchHz = {150, 250, 400};
    p.notchDb = {-6, -9, -3.5};
    p.notchQ = 12;
    p.antiFeedback = 0.5;
    p.lowCutHz = 90;
    p.bassDb = -2;
    p.lowMidHz = 300;
    p.lowMidDb = -1.5;
    p.highMidHz = 2000;
    p.highMidDb = 1;
    p.presenceDb = 2.5;
    p.trebleDb = 1.5;
    p.boostOn = true;
    p.boostDb = 4;
    p.agcOn = true;
    p.agcAmount = 0.75;
    p.micOn = true;
    p.micType = 2;
    p.blend = 0.35;
    p.compMode = 2;
    p.irOn = true;
    p.irMix = 0.55;
    // The accented letter and the spaces must pass unchanged through toJson and into the load
    // message expected in PreampSend.
    p.irPath = QString::fromUtf8("/home/músico/QUILLO Tamiro/Clone/corpo.wav");
    return p;
}

QuilloWahSettings fullWah()
{
    // The voice is given first; each field set afterwards overrides what that voice would have
    // filled in.
    QuilloWahSettings w(QStringLiteral("vintage"));
    w.on = true;
    w.autoMode = true;
    w.minHz = 420;
    w.maxHz = 2300;
    w.q = 7;
    w.qTracking = 0.25;
    w.body = 0.3;
    w.drive = 0.15;
    w.fat = 0.05;
    w.levelDb = -3;
    w.autoSensitivity = 20;
    w.autoAttackMs = 8;
    w.autoReleaseMs = 300;
    w.autoEngage = true;
    w.parkPosition = 0.35;
    return w;
}

QuilloPhaserSettings fullPhaser()
{
    QuilloPhaserSettings p(QStringLiteral("espacial"));
    p.on = true;
    p.rateHz = 0.75;
    p.depth = 0.8;
    p.minHz = 160;
    p.maxHz = 3000;
    p.feedback = -0.4;
    p.mix = 0.6;
    p.stages = 6;
    p.triangle = false;
    p.color = true;
    p.levelDb = 0.5;
    return p;
}

}  // namespace

// Checks both directions: each writer must match the stored golden layout byte for byte, and each
// reader must rebuild the full record from that same file, so writer and reader cannot drift
// apart.
TEST(SubDocumentJson, WritersReproduceTheStoredLayoutAndReadersGiveItBack)
{
    EXPECT_EQ(layoutOf(fullPreamp().toJson()), goldenText("preamp_full.json"));
    EXPECT_EQ(layoutOf(fullWah().toJson()), goldenText("wah_full.json"));
    EXPECT_EQ(layoutOf(fullPhaser().toJson()), goldenText("phaser_full.json"));
    EXPECT_EQ(QuilloTamiroPreamp::fromJson(goldenJson("preamp_full.json")), fullPreamp());
    EXPECT_EQ(QuilloWahSettings::fromJson(goldenJson("wah_full.json")), fullWah());
    EXPECT_EQ(QuilloPhaserSettings::fromJson(goldenJson("phaser_full.json")), fullPhaser());
}

// ---------------------------------------------------------------------------
// Preamp: a tolerant reader.

TEST(PreampReader, FallsBackPerKeyAndNeverFails)
{
    const QuilloTamiroPreamp defaults;
    EXPECT_EQ(QuilloTamiroPreamp::fromJson(QuilloJson::object()), defaults);
    // Absent input and a non-object both give the defaults without throwing, unlike the wah and
    // phaser readers, which throw QuilloFormatError on wrong kinds.
    EXPECT_EQ(QuilloTamiroPreamp::fromJson(std::nullopt), defaults);
    EXPECT_EQ(QuilloTamiroPreamp::fromJson(QuilloJson::array()), defaults);
    EXPECT_EQ(defaults.notchHz, (std::array<double, 3>{120, 220, 300}));
    EXPECT_FALSE(defaults.blend.has_value());

    const auto read = [](const char* json) { return QuilloTamiroPreamp::fromJson(QuilloJson::parse(json)); };
    // Falls back per element: the bad middle entry takes its default of 220, while 100 and 400 are
    // kept.
    EXPECT_EQ(read(R"({"notchHz":[100,"x",400]})").notchHz, (std::array<double, 3>{100, 220, 400}));
    // An array of the wrong length is dropped whole, so all three defaults return rather than 100
    // and 200.
    EXPECT_EQ(read(R"({"notchHz":[100,200]})").notchHz, (std::array<double, 3>{120, 220, 300}));
    EXPECT_EQ(read(R"({"notchDb":"deep"})").notchDb, (std::array<double, 3>{0, 0, 0}));
    // Only real JSON booleans count. A string or the number 1 leaves the field at its default,
    // which is false for phase and boostOn and true for on.
    EXPECT_FALSE(read(R"({"phase":"x"})").phaseInvert);
    EXPECT_FALSE(read(R"({"boostOn":1})").boostOn);
    EXPECT_TRUE(read(R"({"on":"x"})").on);
    EXPECT_FALSE(read(R"({"on":false})").on);
    // compMode is truncated and then limited to 0..2: 2.9 becomes 2, -1 becomes 0, 7 becomes 2.
    // The string "2" is not a number and falls back to 0.
    EXPECT_EQ(read(R"({"compMode":2.9})").compMode, 2);
    EXPECT_EQ(read(R"({"compMode":-1})").compMode, 0);
    EXPECT_EQ(read(R"({"compMode":7})").compMode, 2);
    EXPECT_EQ(read(R"({"compMode":"2"})").compMode, 0);
    EXPECT_EQ(read(R"({"lowCutHz":"90"})").lowCutHz, 70.0);
    // A blend of 0 is kept as a present value, distinct from an absent blend. A non-number leaves
    // it unset instead of turning it into 0.
    EXPECT_EQ(read(R"({"blend":0})").blend, 0.0);
    EXPECT_FALSE(read(R"({"blend":"half"})").blend.has_value());

    // An empty path reads as no path. The writer then omits both absent optionals, irPath and
    // blend, instead of storing empty or null values.
    const auto emptyPath = read(R"({"irPath":""})");
    EXPECT_FALSE(emptyPath.irPath.has_value());
    EXPECT_FALSE(emptyPath.toJson().contains("irPath"));
    EXPECT_FALSE(emptyPath.toJson().contains("blend"));
}

// Each amount goes out before its switch: 24 (0.75) before 23, and 26 (micType 2) before 25. Blend
// goes to parameter 10 after them, and compMode goes to node 2. The body file is loaded before its
// mix on node 16 and its slot 14 are set, and slot 13 follows on, which is false here.
TEST(PreampSend, SendsEveryValueEachAmountBeforeItsSwitch)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    fullPreamp().sendTo(*bridge);
    const Calls expected = {
        param(15, 0, "1"),     param(15, 1, "150"),  param(15, 2, "-6"),   param(15, 3, "250"),
        param(15, 4, "-9"),    param(15, 5, "400"),  param(15, 6, "-3.5"), param(15, 7, "12"),
        param(15, 8, "0.5"),   param(15, 11, "90"),  param(15, 12, "-2"),  param(15, 13, "300"),
        param(15, 14, "-1.5"), param(15, 15, "2000"), param(15, 16, "1"),  param(15, 17, "2.5"),
        param(15, 18, "1.5"),  param(15, 19, "1"),   param(15, 20, "4"),   param(15, 24, "0.75"),
        param(15, 23, "1"),    param(15, 26, "2"),   param(15, 25, "1"),   param(15, 10, "0.35"),
        param(2, 5, "2"),
        "quillo_engine_load_acoustic_ir_utf8(\"/home/músico/QUILLO Tamiro/Clone/corpo.wav\")",
        param(16, 0, "0.55"),  slot(14, true),       slot(13, false),
    };
    EXPECT_EQ(fake.callsSinceClear(), expected);

    // The same record again: the body response is not loaded a second time.
    fake.clearCalls();
    fullPreamp().sendTo(*bridge);
    const Calls again = fake.callsSinceClear();
    EXPECT_EQ(std::count_if(again.begin(), again.end(),
                            [](const std::string& c) { return c.find("load_acoustic") != std::string::npos; }),
              0);
    // The second-to-last call is still slot 14 on, so a path already loaded counts as loaded even
    // though no load message is sent.
    EXPECT_EQ(again.at(again.size() - 2), slot(14, true));
    bridge->dispose();
}

// Without a load and a blend, the full sequence of 29 messages drops to 27. Index 23 is the first
// message after the 23 node-15 parameters, and the defaults send compMode 0 and mix 0.4.
TEST(PreampSend, WithoutBlendOrPathNoBlendNoLoadAndTheBodySlotOff)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    QuilloTamiroPreamp p;
    p.irOn = true;  // but no file chosen
    p.sendTo(*bridge);
    const Calls calls = fake.callsSinceClear();
    ASSERT_EQ(calls.size(), 27u);
    EXPECT_EQ(calls[23], param(2, 5, "0"));
    EXPECT_EQ(calls[24], param(16, 0, "0.4"));
    // irOn alone does not switch the body slot on; a path must also be present. Slot 13 is on here
    // because the default on is true.
    EXPECT_EQ(calls[25], slot(14, false));
    EXPECT_EQ(calls[26], slot(13, true));
    // An absent blend means parameter 10 is not sent at all, not sent as 0.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), param(15, 10, "0")), 0);
    bridge->dispose();
}

TEST(PreampSend, ABodyResponseTheEngineRefusesLeavesItsSlotOff)
{
    FakeEngineLibrary fake;
    // Makes the fake engine answer "0" to the load call, which the bridge treats as a refusal.
    fake.script("load_acoustic", "0");
    auto bridge = fake.bridge();
    QuilloTamiroPreamp p;
    p.irOn = true;
    p.irPath = "/nao/existe.wav";
    p.sendTo(*bridge);
    const Calls calls = fake.callsSinceClear();
    EXPECT_EQ(calls[calls.size() - 2], slot(14, false));
    // The refusal only keeps slot 14 off. The record keeps its chosen path.
    EXPECT_EQ(p.irPath, "/nao/existe.wav");
    bridge->dispose();
}

// ---------------------------------------------------------------------------
// Wah.

TEST(WahReader, VoiceFillsWhatIsNotGivenAndGivenNumbersAreLimited)
{
    const auto read = [](const char* json) { return QuilloWahSettings::fromJson(QuilloJson::parse(json)); };

    // A voice alone fills every tuned number. on and autoMode are not part of a voice and stay
    // false.
    const auto funk = read(R"({"voice":"funk"})");
    EXPECT_EQ(funk.minHz, 500.0);
    EXPECT_EQ(funk.maxHz, 2600.0);
    EXPECT_EQ(funk.q, 8.0);
    EXPECT_EQ(funk.qTracking, 0.3);
    EXPECT_EQ(funk.body, 0.05);
    EXPECT_EQ(funk.drive, 0.0);
    EXPECT_EQ(funk.fat, 0.0);
    EXPECT_EQ(funk.levelDb, -4.4);
    EXPECT_EQ(funk.autoSensitivity, 12.0);
    EXPECT_EQ(funk.autoAttackMs, 15.0);
    EXPECT_EQ(funk.autoReleaseMs, 180.0);
    EXPECT_EQ(funk.parkPosition, 0.5);
    EXPECT_FALSE(funk.on);
    EXPECT_FALSE(funk.autoMode);

    // An unknown voice falls back to "classico", and the given minHz of 100 is raised to the lower
    // limit of 150 rather than ignored.
    const auto unknown = read(R"({"voice":"talkbox","minHz":100})");
    EXPECT_EQ(unknown.voice, "classico");
    EXPECT_EQ(unknown.minHz, 150.0);

    // Given numbers are clamped, not rejected: maxHz to 4000, q up to 0.7, levelDb up to -24,
    // autoReleaseMs up to 10, parkPosition down to 1. Fields not given come from the classic
    // voice.
    const auto limited = read(R"({"maxHz":5000,"q":0.2,"levelDb":-30,"autoReleaseMs":5,"parkPosition":1.5})");
    EXPECT_EQ(limited.maxHz, 4000.0);
    EXPECT_EQ(limited.q, 0.7);
    EXPECT_EQ(limited.levelDb, -24.0);
    EXPECT_EQ(limited.autoReleaseMs, 10.0);
    EXPECT_EQ(limited.parkPosition, 1.0);
    EXPECT_EQ(limited.minHz, 350.0);  // the classic voice
    EXPECT_EQ(limited.body, 0.12);

    // For wah switches, a non-boolean reads as off instead of throwing, while a non-number in a
    // numeric field throws (next test).
    EXPECT_FALSE(read(R"({"on":"true","auto":1})").on);
    EXPECT_EQ(QuilloWahSettings::fromJson(std::nullopt), QuilloWahSettings());
    EXPECT_EQ(QuilloWahSettings::fromJson(fullWah().toJson()), fullWah());
}

TEST(WahReader, RefusesANonNumberOrANonTextVoice)
{
    // A numeric string, a numeric voice and a number wrapped in an array are each refused with
    // QuilloFormatError.
    for (const char* json : {R"({"minHz":"400"})", R"({"voice":3})", R"({"parkPosition":[0.5]})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(QuilloWahSettings::fromJson(QuilloJson::parse(json)), QuilloFormatError);
    }
}

// All fourteen messages go to node 13. minHz (parameter 2) is sent both before and after maxHz
// (parameter 3), and parameter 6 carries the fixed 1 that the name calls the band constant.
// autoEngage and parkPosition are not among these messages.
TEST(WahSend, SendsFourteenMessagesMinimumTwiceAndTheBandConstant)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    fullWah().sendParams(*bridge);
    const Calls expected = {
        param(13, 1, "1"),    param(13, 2, "420"), param(13, 3, "2300"), param(13, 2, "420"),
        param(13, 4, "7"),    param(13, 5, "0.25"), param(13, 6, "1"),   param(13, 7, "0.3"),
        param(13, 8, "0.15"), param(13, 9, "0.05"), param(13, 10, "-3"), param(13, 11, "20"),
        param(13, 12, "8"),   param(13, 13, "300"),
    };
    EXPECT_EQ(fake.callsSinceClear(), expected);
    bridge->dispose();
}

TEST(WahVoices, SixVoicesInOrderWithTheirTexts)
{
    // The order is fixed: index 0 is "classico", and an empty id also resolves to it.
    ASSERT_EQ(kQuilloWahVoices.size(), 6u);
    const char* ids[] = {"classico", "vintage", "amplo", "suave", "funk", "pesado"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_STREQ(kQuilloWahVoices[i].id, ids[i]);
    EXPECT_EQ(QString::fromUtf8(kQuilloWahVoices[0].name), QString::fromUtf8("CLÁSSICO"));
    EXPECT_EQ(QString::fromUtf8(quilloWahVoiceById("suave").description),
              QString::fromUtf8("pico macio, mantém o corpo da guitarra"));
    EXPECT_STREQ(quilloWahVoiceById("").id, "classico");
}

// ---------------------------------------------------------------------------
// Phaser.

TEST(PhaserReader, VoiceFillsWhatIsNotGivenStagesAreEvenAndNumbersLimited)
{
    const auto read = [](const char* json) { return QuilloPhaserSettings::fromJson(QuilloJson::parse(json)); };

    const auto space = read(R"({"voice":"espacial"})");
    EXPECT_EQ(space.rateHz, 0.5);
    EXPECT_EQ(space.depth, 1.0);
    EXPECT_EQ(space.minHz, 150.0);
    EXPECT_EQ(space.maxHz, 2500.0);
    EXPECT_EQ(space.feedback, 0.55);
    EXPECT_EQ(space.mix, 0.5);
    EXPECT_EQ(space.stages, 8);
    EXPECT_TRUE(space.triangle);
    EXPECT_FALSE(space.color);
    EXPECT_EQ(space.levelDb, 1.3);
    EXPECT_FALSE(space.on);

    // Stages are rounded down to an even count with a floor of 2: 5 gives 4, 9 gives 8, 1 and 3.7
    // give 2. The huge negative value also lands on 2 rather than overflowing.
    const std::vector<std::pair<const char*, int>> stages = {
        {R"({"stages":5})", 4}, {R"({"stages":7})", 6}, {R"({"stages":9})", 8},
        {R"({"stages":1})", 2}, {R"({"stages":3.7})", 2}, {R"({"stages":-1e300})", 2}};
    for (const auto& [json, expected] : stages) EXPECT_EQ(read(json).stages, expected) << json;

    // feedback is clamped to -0.9 and rateHz to at least 0.05. An unknown voice becomes
    // "classico", as with the wah.
    EXPECT_EQ(read(R"({"feedback":-2})").feedback, -0.9);
    EXPECT_EQ(read(R"({"rateHz":0})").rateHz, 0.05);
    EXPECT_EQ(read(R"({"voice":"wobble"})").voice, "classico");
    EXPECT_EQ(QString::fromUtf8(quilloPhaserVoiceById("intenso").description),
              QString::fromUtf8("4 estágios com realimentação: mais \"falado\" e marcado"));
}

TEST(PhaserReader, RefusesWrongKinds)
{
    // Unlike the wah's on, phaser switches given as numbers or strings throw instead of reading as
    // off.
    for (const char* json : {R"({"rateHz":"1"})", R"({"voice":false})", R"({"triangle":1})", R"({"color":"no"})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(QuilloPhaserSettings::fromJson(QuilloJson::parse(json)), QuilloFormatError);
    }
}

namespace {

// The expected messages for fullPhaser on node 14: maxHz (parameter 3) is sent before and after
// minHz (parameter 2). triangle false becomes "0" and color true becomes "1". The on switch is not
// among them; it travels as slot 12.
const Calls kFullPhaserParams = {
    param(14, 0, "0.75"), param(14, 1, "0.8"), param(14, 3, "3000"), param(14, 2, "160"),
    param(14, 3, "3000"), param(14, 4, "-0.4"), param(14, 5, "0.6"), param(14, 6, "6"),
    param(14, 7, "0"),    param(14, 8, "1"),   param(14, 9, "0.5"),
};

}  // namespace

TEST(PhaserSend, SendsElevenMessagesMaximumTwice)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    fullPhaser().sendParams(*bridge);
    EXPECT_EQ(fake.callsSinceClear(), kFullPhaserParams);
    bridge->dispose();
}

TEST(PhaserController, ToggleSendsReportsAndNotifiesEachTime)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    std::vector<QuilloJson> reported;
    // The controller takes a function that returns the bridge at call time and a callback that
    // receives each settings record it reports.
    QuilloPhaserController controller([&]() -> QuilloEngineBridge& { return *bridge; },
                                      [&](const QuilloJson& j) { reported.push_back(j); });
    QSignalSpy notified(&controller, &QuilloPhaserController::changed);
    // Applying a preset only adopts its settings and emits changed once. Nothing is sent, because
    // the preset path already sent the phaser.
    controller.onPresetApplied(fullPhaser().toJson());
    EXPECT_TRUE(fake.callsSinceClear().empty());  // a preset's phaser was already sent
    ASSERT_EQ(notified.count(), 1);

    // The first toggle turns off: all parameters, then slot 12 off, and a report with on false.
    // The second toggle turns back on and reports the full record again, so changed totals 1 + 2 =
    // 3.
    controller.toggle();
    controller.toggle();
    Calls expected = kFullPhaserParams;
    expected.push_back(slot(12, false));
    expected.insert(expected.end(), kFullPhaserParams.begin(), kFullPhaserParams.end());
    expected.push_back(slot(12, true));
    EXPECT_EQ(fake.callsSinceClear(), expected);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0]["on"], false);
    EXPECT_EQ(reported[1], fullPhaser().toJson());
    EXPECT_EQ(notified.count(), 3);
    EXPECT_TRUE(controller.settings().on);

    fake.clearCalls();
    // reapply resends the parameters and the slot for the current state, but neither reports nor
    // emits changed.
    controller.reapply(*bridge);
    expected = kFullPhaserParams;
    expected.push_back(slot(12, true));
    EXPECT_EQ(fake.callsSinceClear(), expected);
    EXPECT_EQ(reported.size(), 2u);
    EXPECT_EQ(notified.count(), 3);

    fake.clearCalls();
    // An absent phaser resets the controller to the default settings, silently toward the engine.
    controller.onPresetApplied(std::nullopt);
    EXPECT_EQ(controller.settings(), QuilloPhaserSettings());
    EXPECT_TRUE(fake.callsSinceClear().empty());
    bridge->dispose();
}
