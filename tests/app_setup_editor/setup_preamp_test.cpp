// The block editor's acoustic preamp card and its effect-match host, through the
// real bridge over the recording stand-in engine; the preamp against the real
// engine (the AGC readout, a notch).
#include "fake_engine_fixture.h"
#include "qt/screen_grab.h"
#include "real_engine_rig.h"

#include "design_system/bottom_sheet.h"
#include "design_system/quillo_switch.h"
#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"
#include "features/body_clone/body_clone_sheet.h"
#include "features/effect_match/setup_effect_host.h"
#include "features/setup_editor/live_setup_screen.h"
#include "features/setup_editor/preamp_card_view.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::FakeEngineLibrary;

namespace {

// Returns the recorded calls minus every line mentioning the cabinet-bypass query, the AGC gain or
// the mic position. An exact list comparison then holds whether or not those queries were made.
Calls engineCalls(const FakeEngineLibrary& fake)
{
    Calls out;
    for (const std::string& line : fake.callsSinceClear())
        if (line.find("current_model_bypasses_cabinet") == std::string::npos &&
            line.find("violao_agc_gain_db") == std::string::npos && line.find("violao_mic_position") == std::string::npos)
            out.push_back(line);
    return out;
}

// Matches whole lines exactly, not prefixes.
bool contains(const Calls& calls, const std::string& line)
{
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}

class PreampTest : public ::testing::Test {
protected:
    void SetUp() override { bridge = fake.bridge(); }
    void TearDown() override
    {
        SnackBar::shared().dismiss();
        bridge->dispose();
    }
    std::unique_ptr<LiveSetupScreen> screen(LiveSetupArgs args = {})
    {
        // Always overrides the name, whatever args carries; this fixture attaches no services.
        args.presetName = QStringLiteral("QUILLOV460B PALCO");
        auto s = std::make_unique<LiveSetupScreen>(*bridge, values, std::move(args));
        // Clears what construction sent, so each test sees only its own calls.
        fake.clearCalls();
        return s;
    }
    FakeEngineLibrary fake;
    std::unique_ptr<QuilloEngineBridge> bridge;
    QuilloPresetValues values{QStringLiteral("p")};
};

}  // namespace

TEST_F(PreampTest, APresetWithoutTheDocumentShowsTheDefaultsAndTheFirstEditWritesItWhole)
{
    auto s = screen();
    PreampCardBody* body = s->preampBody();
    // With no preamp document stored, the card still shows its switch on and every row at its
    // default.
    EXPECT_TRUE(s->preampCard()->switchButton()->isChecked());
    const std::pair<const char*, const char*> shown[] = {
        {"NOTCH 1 FREQ", "120.0Hz"}, {"NOTCH 2 FREQ", "220.0Hz"}, {"NOTCH 3 FREQ", "300.0Hz"}, {"NOTCH 1 CORTE", "0.00dB"},
        {"NOTCH LARGURA Q", "15.0"},  {"LOW CUT", "70.0Hz"},       {"INTENSIDADE", "60.0%"},   {"MIX PIEZO<>IR", "40.0%"},
        {"BLEND PIEZO<>MIC", "80.0%"},
    };
    // Each row shows its default with its unit: frequencies and percentages with one decimal, the
    // cut in dB with two, and Q with no unit.
    for (auto [label, text] : shown) EXPECT_EQ(body->row(QString::fromUtf8(label))->valueLabel()->text(), QString::fromUtf8(text)) << label;
    // The AGC readout stays hidden while AGC is off.
    EXPECT_FALSE(body->agcReadout()->isVisibleTo(body));
    // Showing the defaults writes no document into the preset.
    EXPECT_FALSE(values.violaoJson.has_value());

    // The first edit writes the whole preamp, so a default preamp with only bassDb set to 3.0
    // serialises to the same JSON.
    s->preamp().setRowValue(PreampCardController::row(QStringLiteral("GRAVE 90 Hz")), 3.0);
    QuilloTamiroPreamp expected;
    expected.bassDb = 3.0;
    ASSERT_TRUE(values.violaoJson.has_value());
    EXPECT_EQ(*values.violaoJson, expected.toJson());
}

TEST_F(PreampTest, SingleControlsSwitchThePreampOnAndWholeEditsLeaveItOff)
{
    QuilloTamiroPreamp off;
    off.on = false;
    values.violaoJson = off.toJson();
    auto s = screen();
    PreampCardController& c = s->preamp();

    // The IR mix, the IR switch and a compressor mode leave it off.
    c.setRowValue(PreampCardController::row(QStringLiteral("MIX PIEZO<>IR")), 55.0);
    // The IR mix sends a single call, with 55 percent sent as 0.55, and leaves the preamp off.
    EXPECT_EQ(engineCalls(fake), (Calls{"quillo_engine_enqueue_parameter(16,0,0.55)"}));
    c.setSwitch(PreampCardController::switchRow(QStringLiteral("IR")), true);
    EXPECT_TRUE(c.preamp().irOn);
    EXPECT_TRUE(contains(engineCalls(fake), "quillo_engine_set_node_state(14,2)"));  // no file: the slot stays off
    // A compressor mode change also leaves the preamp off.
    c.setCompMode(1);
    EXPECT_FALSE(c.preamp().on);
    EXPECT_EQ(c.preamp().compMode, 1);

    // GRAVE 90 Hz switches it on: the slot before the parameter.
    fake.clearCalls();
    c.setRowValue(PreampCardController::row(QStringLiteral("GRAVE 90 Hz")), -4.0);
    // The slot's state call comes before the parameter, and both the preamp and the card switch
    // end up on.
    EXPECT_EQ(engineCalls(fake), (Calls{"quillo_engine_set_node_state(13,0)", "quillo_engine_enqueue_parameter(15,12,-4)"}));
    EXPECT_TRUE(c.preamp().on);
    EXPECT_TRUE(s->preampCard()->switchButton()->isChecked());

    // Every switch row and its parameter.
    const std::tuple<const char*, int> switches[] = {{"AGC", 23}, {"MICROFONE", 25}, {"FASE", 0}, {"BOOST", 19}};
    // Each switch row, turned on, sends exactly one call with its own index and value 1.
    for (auto [label, param] : switches) {
        fake.clearCalls();
        c.setSwitch(PreampCardController::switchRow(QString::fromUtf8(label)), true);
        EXPECT_EQ(engineCalls(fake), (Calls{"quillo_engine_enqueue_parameter(15," + std::to_string(param) + ",1)"})) << label;
    }
    // The card's own switch sends the whole preamp and ends with the slot.
    fake.clearCalls();
    s->preampCard()->switchButton()->click();
    EXPECT_FALSE(c.preamp().on);
    // The card switch turns the preamp off, and the last call it sends is the slot's state.
    EXPECT_EQ(engineCalls(fake).back(), "quillo_engine_set_node_state(13,2)");
}

TEST_F(PreampTest, EveryRowSendsItsParameter)
{
    auto s = screen();
    PreampCardController& c = s->preamp();
    for (const PreampRow& r : PreampCardController::rows()) {
        // The IR mix is sent on its own first argument (16 rather than 15, as shown above), so it
        // is left out here.
        if (r.param == PreampCardController::kIrMix) continue;
        SCOPED_TRACE(r.label.toStdString());
        fake.clearCalls();
        // Position 1.0 is the top of the row's range, so the shown value becomes r.max.
        c.setRowPosition(r, 1.0);
        char text[64];
        // The expected text is r.max times sendScale as a float. to_chars with no format writes
        // the shortest text that reads back as the same float, so 0.55 appears rather than
        // 0.550000012.
        const float sent = static_cast<float>(r.max * r.sendScale);
        *std::to_chars(text, text + sizeof text, sent).ptr = '\0';
        EXPECT_EQ(engineCalls(fake), (Calls{"quillo_engine_enqueue_parameter(15," + std::to_string(r.param) + "," + text + ")"}));
        // The row reads back its maximum from the controller's preamp.
        EXPECT_NEAR(r.shown(c.preamp()), r.max, 1e-9);
    }
    // The notch ceilings differ: 1000 Hz for the third notch and 400 Hz for the second.
    EXPECT_EQ(PreampCardController::row(QStringLiteral("NOTCH 3 FREQ")).max, 1000.0);
    EXPECT_EQ(PreampCardController::row(QStringLiteral("NOTCH 2 FREQ")).max, 400.0);
}

TEST_F(PreampTest, CompressorModeChipSwitchesTheCompressorOnAndSendsTheMode)
{
    // Starting with the compressor off lets the chip show it switching on.
    values.compressorOn = false;
    auto s = screen();
    s->modeChips()->chip(2)->click();
    EXPECT_TRUE(values.compressorOn);
    EXPECT_EQ(s->preamp().preamp().compMode, 2);
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("COMPRESSOR ligado"));
    const Calls calls = engineCalls(fake);
    // The node is switched on first, then mode 2 is sent as a parameter.
    EXPECT_EQ(calls.front(), "quillo_engine_set_node_state(2,0)");
    EXPECT_TRUE(contains(calls, "quillo_engine_enqueue_parameter(2,5,2)"));
    EXPECT_TRUE(s->modeChips()->chip(2)->isChecked());
    EXPECT_EQ(s->modeChips()->chip(1)->toolTip(),
              QStringLiteral("Suave, como compressor ótico de estúdio: release que depende do programa, sem bombear"));
}

TEST(PreampReadouts, Formatting)
{
    // AGC text carries a sign and one decimal. 11.96 rounds to +12.0, and -0.04 rounds to 0.0,
    // which shows with no sign.
    const std::pair<double, const char*> agc[] = {{0.0, "+0.0 dB"}, {-3.25, "-3.3 dB"}, {11.96, "+12.0 dB"}, {-0.04, "0.0 dB"}};
    for (auto [db, text] : agc) EXPECT_EQ(PreampCardController::agcText(db), QString::fromUtf8(text)) << db;
    // 0 dB fills one third of the bar; -9 dB and 15 dB lie at or beyond its ends and give 0 and 1.
    EXPECT_NEAR(PreampCardController::agcFill(0.0), 1.0 / 3.0, 1e-12);
    EXPECT_EQ(PreampCardController::agcFill(-9.0), 0.0);
    EXPECT_EQ(PreampCardController::agcFill(15.0), 1.0);
    // The position is split into condenser and tape percentages in whole numbers; 0.125 shows as
    // 88 and 12, as the cases expect.
    const std::pair<double, const char*> mic[] = {{0.0, "COND 100% / FITA 0%"}, {0.25, "COND 75% / FITA 25%"},
                                                  {0.125, "COND 88% / FITA 12%"}, {1.0, "COND 0% / FITA 100%"}};
    for (auto [x, text] : mic) EXPECT_EQ(PreampCardController::micText(x), QString::fromUtf8(text)) << x;
}

TEST_F(PreampTest, ReadoutsPollOnlyWhileTheirSwitchIsOnAndIgnoreSmallChanges)
{
    auto s = screen();
    PreampCardBody* body = s->preampBody();
    // Neither readout polls while its switch is off.
    EXPECT_FALSE(body->micTimer().isActive());
    s->preamp().setSwitch(PreampCardController::switchRow(QStringLiteral("MICROFONE")), true);
    EXPECT_TRUE(body->micTimer().isActive());
    // The mic readout polls every 50 ms.
    EXPECT_EQ(body->micTimer().interval(), 50);
    EXPECT_EQ(body->micText()->text(), QStringLiteral("COND 100% / FITA 0%"));
    // A move from 0 to 0.005 is too small, so tickMic reports no change; 0.25 is taken and updates
    // the text.
    fake.script("mic_position", "0.005");
    EXPECT_FALSE(s->preamp().tickMic());
    fake.script("mic_position", "0.25");
    EXPECT_TRUE(s->preamp().tickMic());
    s->preamp().setSwitch(PreampCardController::switchRow(QStringLiteral("AGC")), true);
    // The AGC readout polls every 200 ms; turning it on leaves the mic text at its last value.
    EXPECT_EQ(body->agcTimer().interval(), 200);
    EXPECT_EQ(body->micText()->text(), QStringLiteral("COND 75% / FITA 25%"));
    // Turning the mic off stops only its own timer.
    s->preamp().setSwitch(PreampCardController::switchRow(QStringLiteral("MICROFONE")), false);
    EXPECT_FALSE(body->micTimer().isActive());
    EXPECT_TRUE(body->agcTimer().isActive());
}

TEST_F(PreampTest, BodyResponseChosenRefusedAndRemoved)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("meu_violao.wav"));
    const QString bad = dir.filePath(QStringLiteral("nao_e_wav.wav"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("isto nao e um arquivo de audio");
    }
    std::optional<QString> picked;
    LiveSetupArgs args;
    // The picker returns whatever picked holds at click time, so nullopt stands for a cancelled
    // dialog.
    args.pickWavFile = [&] { return picked; };
    auto s = screen(std::move(args));
    PreampCardBody* body = s->preampBody();
    // The remove button appears only once an IR is set.
    EXPECT_FALSE(body->button(QStringLiteral("TIRAR IR"))->isVisibleTo(body));

    // Cancelled: nothing.
    body->button(QStringLiteral("ESCOLHER IR (WAV)"))->click();
    EXPECT_TRUE(engineCalls(fake).empty());
    // Taken by the engine.
    picked = good;
    body->button(QStringLiteral("ESCOLHER IR (WAV)"))->click();
    EXPECT_EQ(s->preamp().preamp().irPath, good);
    EXPECT_TRUE(s->preamp().preamp().irOn);
    EXPECT_EQ(body->descriptionOf(QStringLiteral("IR"))->text(), QStringLiteral("IR: meu_violao.wav"));
    EXPECT_TRUE(body->button(QStringLiteral("TIRAR IR"))->isVisibleTo(body));
    // Refused: the previous one stays and the reason is shown.
    fake.script("load_acoustic", "0");
    picked = bad;
    body->button(QStringLiteral("ESCOLHER IR (WAV)"))->click();
    EXPECT_EQ(s->preamp().preamp().irPath, good);
    EXPECT_TRUE(SnackBar::shared().current().startsWith(QStringLiteral("IR não carregada (nao_e_wav.wav): ")));
    EXPECT_TRUE(SnackBar::shared().current().endsWith(QStringLiteral(". A IR anterior continua.")));
    // Removed.
    fake.script("load_acoustic", "1");
    fake.clearCalls();
    body->button(QStringLiteral("TIRAR IR"))->click();
    EXPECT_FALSE(s->preamp().preamp().irPath.has_value());
    EXPECT_FALSE(s->preamp().preamp().irOn);
    EXPECT_TRUE(contains(engineCalls(fake), "quillo_engine_set_node_state(14,2)"));
    EXPECT_EQ(body->descriptionOf(QStringLiteral("IR"))->text(),
              QStringLiteral("IR de violão real (clone ou arquivo seu), misturada ao piezo. Nenhuma IR escolhida."));
}

TEST_F(PreampTest, CloneSheetResultBecomesTheBodyResponse)
{
    std::function<void(std::optional<QString>)> pending;
    LiveSetupArgs args;
    // The opener only keeps its callback; calling pending stands in for the sheet returning a
    // recorded file.
    args.openCloneSheet = [&](std::function<void(std::optional<QString>)> done) { pending = std::move(done); };
    auto s = screen(std::move(args));
    s->preampBody()->button(QStringLiteral("CLONAR VIOLÃO"))->click();
    ASSERT_TRUE(pending);
    // The returned path becomes irPath, and the message names only the file.
    pending(QStringLiteral("/home/x/Documentos/QUILLO Tamiro/Meus violoes/clone_1.wav"));
    EXPECT_EQ(s->preamp().preamp().irPath, QStringLiteral("/home/x/Documentos/QUILLO Tamiro/Meus violoes/clone_1.wav"));
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Violão clonado: clone_1.wav. Use com SEU VIOLÃO e ajuste o MIX."));
}

TEST_F(PreampTest, WithoutAnOpenerTheCloneButtonOpensTheRecordingSheet)
{
    auto s = screen();
    s->resize(900, 800);
    // The screen is sized and shown so that a bottom sheet can open over it.
    s->show();
    s->preampBody()->button(QStringLiteral("CLONAR VIOLÃO"))->click();
    BottomSheet* sheet = BottomSheet::openOn(s.get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(qobject_cast<BodyCloneSheet*>(sheet->content()), nullptr);
    sheet->dismiss();  // closed without a recording: the body response stays as it was
    // Processing events lets the dismissal finish; closing with no recording leaves irPath unset.
    QCoreApplication::processEvents();
    EXPECT_FALSE(s->preamp().preamp().irPath.has_value());
}

TEST_F(PreampTest, PreampCardGrab)
{
    QuilloTamiroPreamp p;
    p.agcOn = true;
    p.micOn = true;
    p.irOn = true;
    p.irPath = QStringLiteral("/home/x/Meus violoes/clone_1.wav");
    values.violaoJson = p.toJson();
    // The scripted readouts are pulled by the ticks below, so the card shows AGC and mic values in
    // the grab.
    fake.script("agc_db", "3.4");
    fake.script("mic_position", "0.25");
    auto s = screen();
    s->preamp().tickAgc();
    s->preamp().tickMic();
    s->refresh();
    // The compressor card is expanded too, so its mode chips appear in the grab.
    s->controller().toggleExpanded(QuilloNodeId::compressor);
    EXPECT_FALSE(quillo::test::grabPng(*s, QStringLiteral("preamp_card"), QSize(1280, 2000)).isEmpty());
}

// --- The effect-match host ---------------------------------------------------------------

namespace {

// A fitted set with distinct values in every delay, chorus and reverb field, with delay and chorus
// on and reverb off. The comma expressions only chain the assignments.
EffectMatchParams fitted()
{
    EffectMatchParams b;
    b.delayOn = true;
    b.delayTimeMs = 420, b.delayFeedbackPercent = 22, b.delayMixPercent = 18, b.delayLevelDb = -6, b.delayHighCutHz = 5000,
    b.delayLowCutHz = 120;
    b.chorusOn = true;
    b.chorusRateHz = 1.5, b.chorusDepthPercent = 33, b.chorusMixPercent = 25, b.chorusWidthPercent = 90, b.chorusLevelDb = -3;
    b.reverbOn = false;
    b.reverbDecayMs = 2500, b.reverbPreDelayMs = 20, b.reverbMixPercent = 28, b.reverbLevelDb = -2, b.reverbDampingPercent = 45,
    b.reverbHighCutHz = 7000, b.reverbLowCutHz = 200;
    return b;
}

}  // namespace

TEST_F(PreampTest, EffectHostCallLogs)
{
    values.delayOn = false;
    // The rack is on with extra keys, so the test can check that switching it off keeps them.
    values.rack80Json = QuilloJson{{"on", true}, {"preset", 3}, {"mix", 0.5}};
    QuilloPresetValues* v = &values;
    QuilloEngineBridge* e = bridge.get();
    // The host reaches the preset and the bridge only through these getters, which read them again
    // on each call.
    SetupEffectHost host([v]() -> QuilloPresetValues& { return *v; }, [e]() -> QuilloEngineBridge& { return *e; });

    // current: the stored values, whatever is on.
    const EffectMatchParams now = host.current();
    EXPECT_FALSE(now.delayOn);
    // current reports the stored values: 350 ms and 70 percent come from the preset, not from the
    // fit.
    EXPECT_EQ(now.delayTimeMs, 350.0);
    EXPECT_EQ(now.chorusWidthPercent, 70.0);

    // A chorus alone never touches the rack.
    EXPECT_FALSE(host.apply(fitted(), false, true, false).has_value());
    EXPECT_EQ((*values.rack80Json)["on"], true);
    // The chorus takes the fitted rate, but its level stays 0.0 and its width 70, so the fit's -3
    // dB and 90 percent are not written.
    EXPECT_EQ(values.chorusRateHz, 1.5);
    EXPECT_EQ(values.chorusLevelDb, 0.0);
    EXPECT_EQ(values.chorusStereoWidthPercent, 70.0);

    // The delay with the rack on: the rack goes off (keys kept) with the notice.
    fake.clearCalls();
    // Applying the delay while the rack is on switches the rack off but keeps its preset and mix.
    // The delay level stays 0 even though the fit had -6.
    const auto notice = host.apply(fitted(), true, false, false);
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(*notice, QStringLiteral("O Rack 80 deste preset foi desligado (ele calava o delay e o reverb da QUILLO)."));
    EXPECT_EQ(*values.rack80Json, (QuilloJson{{"on", false}, {"preset", 3}, {"mix", 0.5}}));
    EXPECT_TRUE(values.delayOn);
    EXPECT_EQ(values.delayTimeMs, 420.0);
    EXPECT_EQ(values.delayLevelDb, 0.0);
    const Calls applied = engineCalls(fake);
    // The first call sends the delay time, and the last switches node 10's state.
    EXPECT_EQ(applied.front(), "quillo_engine_enqueue_parameter(7,0,420)");
    EXPECT_TRUE(contains(applied, "quillo_engine_set_node_state(7,0)"));
    EXPECT_EQ(applied.back(), "quillo_engine_set_node_state(10,2)");

    // preview: every value of the block, the states, the rack off; the preset untouched.
    const QuilloJson before = values.toJson();
    fake.clearCalls();
    host.preview(fitted());
    const Calls previewed = engineCalls(fake);
    // 6 delay values, 5 chorus and 7 reverb match the fit's field counts. They are followed by 3
    // node states and 2 rack calls, 23 in all, so index 18 is the first state and index 20 the
    // reverb's.
    ASSERT_EQ(previewed.size(), 6u + 5u + 7u + 3u + 2u);
    // Unlike apply, preview sends the fit's levels and widths, such as the delay's -6 dB and the
    // chorus's 90 percent.
    EXPECT_EQ(previewed[3], "quillo_engine_enqueue_parameter(7,3,-6)");
    EXPECT_EQ(previewed[9], "quillo_engine_enqueue_parameter(8,3,-3)");
    EXPECT_EQ(previewed[10], "quillo_engine_enqueue_parameter(8,4,90)");
    EXPECT_EQ(previewed[18], "quillo_engine_set_node_state(7,0)");
    EXPECT_EQ(previewed[20], "quillo_engine_set_node_state(9,2)");
    EXPECT_EQ(values.toJson(), before);

    // suspend: the three bypassed and the rack off; delayOn stays.
    fake.clearCalls();
    // Suspend bypasses the three effect nodes and sends the rack calls, but leaves delayOn in the
    // preset as it was.
    host.suspend();
    EXPECT_EQ(engineCalls(fake), (Calls{"quillo_engine_set_node_state(7,2)", "quillo_engine_set_node_state(8,2)",
                                        "quillo_engine_set_node_state(9,2)", "quillo_engine_rack80_mute_quillo_fx(0)",
                                        "quillo_engine_set_node_state(10,2)"}));
    EXPECT_TRUE(values.delayOn);

    // restore: the preset's own effects and rack again.
    fake.clearCalls();
    // Restore resends the preset's own values, now including the 420 ms delay, without changing
    // the preset.
    host.restore();
    const Calls restored = engineCalls(fake);
    EXPECT_TRUE(contains(restored, "quillo_engine_enqueue_parameter(7,0,420)"));
    EXPECT_TRUE(contains(restored, "quillo_engine_set_node_state(7,0)"));
    EXPECT_EQ(values.toJson(), before);

    // Nothing flagged: nothing written, nothing returned, the effects sent again.
    EXPECT_FALSE(host.apply(fitted(), false, false, false).has_value());
    EXPECT_EQ(values.toJson(), before);
}

TEST_F(PreampTest, EffectButtonOpensThePageAndTheScreenRedrawsOnReturn)
{
    QWidget* pushed = nullptr;
    std::function<void()> closed;
    LiveSetupArgs args;
    // pushPage stands in for navigation: it records the page and its close callback.
    args.pushPage = [&](QWidget* page, std::function<void()> onClosed) {
        pushed = page;
        closed = std::move(onClosed);
    };
    auto s = screen(std::move(args));
    s->controller().toggleExpanded(QuilloNodeId::delay);
    // The effect button is clicked with the delay card expanded, and it creates the page.
    s->effectButton()->click();
    ASSERT_NE(pushed, nullptr);
    EffectMatchScreen* page = s->effectMatchPage();
    ASSERT_EQ(page, pushed);
    // The real page over the editor's bridge, waiting in its setup.
    EXPECT_EQ(&page->engine(), bridge.get());
    EXPECT_EQ(page->controller().phase(), EffectMatchPhase::setup);
    // Its host is the editor's: an apply writes the edited preset, which the cards show once the page has closed.
    const auto notice = page->host().apply(fitted(), true, false, false);
    EXPECT_FALSE(notice.has_value());
    EXPECT_EQ(values.delayTimeMs, 420.0);
    // Calling the close callback makes the screen redraw, so the delay row now shows 420.0ms.
    closed();
    EXPECT_EQ(s->rowsOf(QuilloNodeId::delay)[0]->valueLabel()->text(), QStringLiteral("420.0ms"));
    // The page was handed to pushPage, which here keeps no owner, so the test deletes it.
    delete page;
}

// --- Against the real engine -----------------------------------------------------------

namespace {

// Sample rate and block size in frames used to drive the real engine.
constexpr int kRate = 48000;
constexpr int kBlock = 256;

// Loads the real engine, prepares the bridge, and applies a preset with the nine named blocks
// switched off.
struct RealRun {
    quillo::test::RealEngineRig rig{QUILLO_REAL_ENGINE_PATH};
    std::unique_ptr<QuilloEngineBridge> bridge = QuilloEngineBridge::create(rig.api);
    QuilloPresetValues values{QStringLiteral("plain")};
    RealRun()
    {
        bridge->prepare();
        values.noiseGateOn = values.compressorOn = values.overdriveOn = values.amplifierOn = values.cabinetOn = false;
        values.delayOn = values.chorusOn = values.reverbOn = values.eqOn = false;
        values.applyTo(*bridge);
    }
    ~RealRun()
    {
        bridge->dispose();
        SnackBar::shared().dismiss();
    }
    // `seconds` of a sine at `amplitude`; the output's RMS over the last half.
    double play(double hz, double amplitude, double seconds)
    {
        // Number of frames to render; 2 s at 48 kHz gives 96000.
        const int total = static_cast<int>(seconds * kRate);
        const std::vector<float> out = rig.render(
            [&](int n) { return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / kRate)); }, total,
            kBlock);
        // The blocks that start in the second half.
        const std::size_t from = static_cast<std::size_t>((total / 2 + kBlock - 1) / kBlock * kBlock);
        double sum = 0.0;
        for (std::size_t n = from; n < out.size(); ++n) sum += static_cast<double>(out[n]) * out[n];
        // RMS over the samples from that boundary to the end.
        return std::sqrt(sum / static_cast<double>(out.size() - from));
    }
};

}  // namespace

TEST(PreampRealEngine, AgcReadoutFollowsTheEnginesGain)
{
    RealRun run;
    LiveSetupScreen screen(*run.bridge, run.values, {QStringLiteral("teste")});
    PreampCardController& c = screen.preamp();
    c.setSwitch(PreampCardController::switchRow(QStringLiteral("AGC")), true);
    c.setRowValue(PreampCardController::row(QStringLiteral("INTENSIDADE")), 100.0);
    // A -30 dBFS sine (amplitude 10^(-30/20) ≈ 0.0316) at 440 Hz for 3 s, with AGC on at full
    // intensity.
    run.play(440.0, std::pow(10.0, -30.0 / 20.0), 3.0);
    c.tickAgc();
    screen.refresh();
    const double quiet = c.agcShown();
    // After a tick, the shown gain matches the bridge's reading within 0.05 dB.
    EXPECT_NEAR(quiet, run.bridge->violaoAgcGainDb(), 0.05);
    EXPECT_EQ(screen.preampBody()->agcText()->text(), PreampCardController::agcText(quiet));
    // A -10 dBFS sine (≈ 0.316), 20 dB louder than the first.
    run.play(440.0, std::pow(10.0, -10.0 / 20.0), 3.0);
    c.tickAgc();
    const double loud = c.agcShown();
    EXPECT_NEAR(loud, run.bridge->violaoAgcGainDb(), 0.05);
    // A quiet input is raised, a loud one lowered.
    EXPECT_GT(quiet, 3.0);
    EXPECT_LT(loud, 0.0);
}

TEST(PreampRealEngine, ANotchSetOnTheCardCutsItsFrequencyByItsDepth)
{
    RealRun open;
    // A reference run with no card edits: the same 1 kHz tone at amplitude 0.1.
    const double before = open.play(1000.0, 0.1, 2.0);
    RealRun cut;
    // A second engine of its own, with notch 3 set to 1 kHz and -18 dB through the card.
    LiveSetupScreen screen(*cut.bridge, cut.values, {QStringLiteral("teste")});
    PreampCardController& c = screen.preamp();
    c.setRowValue(PreampCardController::row(QStringLiteral("NOTCH 3 FREQ")), 1000.0);
    c.setRowValue(PreampCardController::row(QStringLiteral("NOTCH 3 CORTE")), -18.0);
    const double after = cut.play(1000.0, 0.1, 2.0);  // long enough for the filter to glide to its setting
    // The level change in dB must be below -17.5, so the cut must reach at least 17.5 dB.
    EXPECT_LT(20.0 * std::log10(after / before), -18.0 + 0.5);
}
