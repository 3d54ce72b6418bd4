// The Stage Pro page's controller over the recording stand-in engine, with
// time stepped by the test: what each edit sends, when the routing is stored,
// tap tempo, the click's restart counter, the output and return choices and
// the audio mode's restart.
#include "stage_pro_page_fixture.h"

#include "features/rig/audio_device_manager.h"
#include "features/stage_pro/stage_pro_readouts.h"

#include <gtest/gtest.h>

using namespace quillo::app;
using quillo::test::StageProPageFixture;

namespace {

using StagePage = StageProPageFixture;

constexpr int kCount = 2;       // block index: number of outputs
constexpr int kRestart = 11;    // block index: the click's restart counter
constexpr int kSlot0Level = 16 + 4;

// Counts the recorded calls that begin with `prefix`. `rfind(prefix, 0) == 0` only tests a match
// at position 0, so it works as a starts-with check, and an empty prefix counts every call.
long callsStartingWith(const std::vector<std::string>& calls, const std::string& prefix)
{
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

TEST_F(StagePage, WithoutAnOpenInterfaceNothingIsSentStoredOrRead)
{
    StageProController& c = open(0);
    EXPECT_FALSE(c.loading());
    EXPECT_FALSE(c.stageInfo().has_value());
    // `open(0)` scripts no stage info, so the controller has no interface. One second is far more
    // than one meter tick, and the checks below expect no meter read to reach the engine.
    time.advance(1000);  // the meter timer runs, its ticks do nothing
    c.saveNow();
    const auto calls = fake.callsSinceClear();
    EXPECT_EQ(callsStartingWith(calls, "quillo_engine_stage_read_meters"), 0);
    EXPECT_TRUE(blocks().empty());
    // Filters the stored keys by the store's key text to show that `saveNow` wrote nothing without
    // an interface.
    EXPECT_TRUE(preferences.keys().filter(QStringLiteral("quillo_stage_pro_v1")).isEmpty());
}

TEST_F(StagePage, AFourOutputInterfaceWithNothingStoredOpensOffWithTheStereoPaPreparedAndSwitchingOnSendsIt)
{
    StageProController& c = open(4);
    EXPECT_FALSE(c.config().enabled);
    ASSERT_EQ(c.config().outputs.size(), 1u);
    EXPECT_EQ(c.config().outputs[0].channels, 2);
    EXPECT_TRUE(blocks().empty());  // opening sends nothing: the engine keeps what it plays
    EXPECT_FALSE(stored().has_value());
    EXPECT_TRUE(c.warnings().isEmpty());
    EXPECT_EQ(c.outputsInUse(), QStringLiteral("saída normal (1 = L, 2 = R)"));

    c.setEnabled(true);
    const auto sent = blocks();
    ASSERT_EQ(sent.size(), 1u);
    // Field 0 reads 1.0 once the page is switched on, and `kCount` reads 1.0 for the single
    // prepared stereo PA output.
    EXPECT_EQ(sent[0][0], 1.0f);
    EXPECT_EQ(sent[0][kCount], 1.0f);
    EXPECT_EQ(c.outputsInUse(), QStringLiteral("1-2 PA / FOH"));

    // Off keeps the outputs; on again uses them, not the first layout.
    c.useLayout(4);  // "PA mono (1-2) + Monitor estéreo (3-4)"
    // Layout 4 gave two outputs. Switching off must not drop them, so switching on again sends
    // those two instead of rebuilding the first layout.
    c.setEnabled(false);
    EXPECT_EQ(c.config().outputs.size(), 2u);
    c.setEnabled(true);
    EXPECT_EQ(c.config().outputs.size(), 2u);
    EXPECT_EQ(c.outputsInUse(), QStringLiteral("1-2 PA / FOH  ·  3-4 MONITOR"));
}

TEST_F(StagePage, TenSliderMovesInHalfASecondSendTenBlocksAndStoreOnce600MsAfterTheLast)
{
    StageProController& c = open(2);
    c.setEnabled(true);
    fake.clearCalls();
    // Each move sends its block at once while the store waits. Moves fall at t, t+50 … t+450, and
    // the loop ends at t+500. The store is therefore due at 450 + 600 = t+1050.
    for (int move = 0; move < 10; ++move) {
        // Move 9 gives -1.0 - 9 × 0.5 = -5.5, the level checked in the last block and in the
        // stored config.
        c.setLevelDb(0, -1.0 - move * 0.5);
        time.advance(50);
    }
    const auto sent = blocks();
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_EQ(sent.back()[kSlot0Level], -5.5f);
    // The last move was 50 ms ago: nothing stored until 600 ms after it.
    time.advance(549);
    EXPECT_FALSE(stored().has_value());
    EXPECT_TRUE(c.saving());
    time.advance(1);
    ASSERT_TRUE(stored().has_value());
    EXPECT_EQ(stored()->outputs.at(0).levelDb, -5.5);
    EXPECT_TRUE(stored()->enabled);
    EXPECT_FALSE(c.saving());
    // Stored once: a marker put in its place afterwards stays.
    const QString key = QuilloStageProStore::_key(QStringLiteral("Interface USB"));
    // `SteppedTime` timers repeat until stopped. Overwriting the stored entry and advancing five
    // seconds shows that the store ran once and did not run again on later ticks.
    preferences.setString(key, QStringLiteral("marker"));
    time.advance(5000);
    EXPECT_EQ(preferences.getString(key), QStringLiteral("marker"));
}

TEST_F(StagePage, LeavingWithin600MsStoresTheLastEditAtOnce)
{
    StageProController& c = open(2);
    c.setEnabled(true);
    c.setGuitarDb(0, -12.0);
    time.advance(100);
    EXPECT_FALSE(stored().has_value());
    // Destroying the controller 100 ms into the 600 ms wait must write the pending guitar level
    // straight away.
    controller.reset();  // the page goes
    ASSERT_TRUE(stored().has_value());
    EXPECT_EQ(stored()->outputs.at(0).guitarDb, -12.0);
}

TEST_F(StagePage, TapTempoAveragesUpToFiveTapsAndStartsAgainAfterAPause)
{
    // Worked values for the cases below. 500 ms gives 60000/500 = 120 BPM and 333 ms gives 180.18,
    // shown as 180.2. For the 2001 ms pause, the tap after it starts a new series, so 240 BPM from
    // the 250 ms gap remains. Gaps of 500 and 2000 ms average 1250, giving 48 BPM. With nine taps,
    // the last five have four gaps of 500 ms, giving 120 BPM.
    struct Case {
        const char* name;
        std::vector<int> gapsMs;  // before each tap after the first
        const char* shown;
    } cases[] = {
        {"two taps 500 ms apart", {500}, "120 BPM"},
        {"taps 333 ms apart", {333, 333, 333}, "180.2 BPM"},
        {"one tap sets nothing", {}, "120 BPM"},
        {"a pause over 2 s starts again", {250, 2001}, "240 BPM"},
        {"a pause of exactly 2 s does not", {500, 2000}, "48 BPM"},
        {"only the last five taps count", {100, 100, 100, 100, 500, 500, 500, 500}, "120 BPM"},
    };
    for (const Case& k : cases) {
        // Each case opens a fresh controller, so tempo and tap history never carry over between
        // cases.
        StageProController& c = open(2);
        c.tap();
        for (int gap : k.gapsMs) {
            time.advance(gap);
            c.tap();
        }
        EXPECT_EQ(stagepro::bpmText(c.config().bpm), QString::fromUtf8(k.shown)) << k.name;
    }
}

TEST_F(StagePage, TheTempoButtonsAndSliderStayWithin30And300)
{
    StageProController& c = open(2);
    // A typed tempo keeps its fraction, a step of +1 keeps it too (121.5), and the slider rounds
    // to a whole number (200.4 becomes 200). Values outside the range clamp to 300 and 30.
    c.setBpm(120.5);
    EXPECT_EQ(stagepro::bpmText(c.config().bpm), QStringLiteral("120.5 BPM"));
    c.stepBpm(+1);
    EXPECT_EQ(stagepro::bpmText(c.config().bpm), QStringLiteral("121.5 BPM"));
    c.setBpmFromSlider(200.4);
    EXPECT_EQ(stagepro::bpmText(c.config().bpm), QStringLiteral("200 BPM"));
    c.setBpm(400.0);
    EXPECT_EQ(c.config().bpm, 300.0);
    // A step already at 300 changes nothing, yet it still counts among the six blocks sent.
    c.stepBpm(+1);
    EXPECT_EQ(c.config().bpm, 300.0);
    c.setBpm(12.0);
    EXPECT_EQ(c.config().bpm, 30.0);
    EXPECT_EQ(blocks().size(), 6u);  // each is an edit
}

TEST_F(StagePage, OnlyTheClickSwitchAndTheBarLengthRestartTheBar)
{
    struct Case {
        const char* name;
        std::function<void(StageProController&)> edit;
        int raises;
    } cases[] = {
        {"click on", [](StageProController& c) { c.setClickOn(true); }, 1},
        {"click on then off", [](StageProController& c) { c.setClickOn(true); c.setClickOn(false); }, 2},
        {"Compasso", [](StageProController& c) { c.setBeatsPerBar(3); }, 1},
        {"Subdivisão", [](StageProController& c) { c.setSubdivision(3); }, 0},
        {"Som", [](StageProController& c) { c.setSound(1); }, 0},
        {"Acento", [](StageProController& c) { c.setAccent(false); }, 0},
        {"tempo", [](StageProController& c) { c.setBpm(90); }, 0},
    };
    // Only the click switch and the beats per bar raise the counter, once per call. On then off
    // therefore gives 2, while subdivision, sound, accent and tempo leave it at 0.
    for (const Case& k : cases) {
        StageProController& c = open(2);
        k.edit(c);
        EXPECT_EQ(c.config().clickRestartCount, k.raises) << k.name;
        // The block carries the counter as a float at index 11, so the last block sent must match
        // the config's count.
        EXPECT_EQ(blocks().back()[kRestart], static_cast<float>(k.raises)) << k.name;
    }
}

TEST_F(StagePage, AddingAnOutputTakesTheLowestFreeChannelAsAMonoMonitorUntilNoneIsFree)
{
    StageProController& c = open(4);
    c.setEnabled(true);  // "PA estéreo (1-2)"
    // Channels here are zero-based. The stereo PA takes 0-1, so the first free channel is 2, which
    // is output 3.
    ASSERT_EQ(c.freeChannel(), 2);
    c.addOutput();
    const auto sent = blocks();
    ASSERT_EQ(sent.size(), 2u);
    // Sent as added, then shown (and next sent) as the sum: a mono output has no stereo.
    EXPECT_EQ(sent.back()[16 + 16 + 3], static_cast<float>(StageMode::stereo));
    const StageOutput& added = c.config().outputs.at(1);
    EXPECT_EQ(added.channel, 2);
    EXPECT_EQ(added.channels, 1);
    EXPECT_EQ(added.role, StageRole::monitor);
    EXPECT_EQ(added.mode, StageMode::sum);
    EXPECT_EQ(added.clickDb, -60.0);
    EXPECT_EQ(added.returnDb, -60.0);
    c.addOutput();
    EXPECT_EQ(c.config().outputs.at(2).channel, 3);
    // PA on 0-1 and monitors on 2 and 3 use all four channels. The following `addOutput` then
    // leaves the count at 3.
    EXPECT_FALSE(c.canAddOutput());  // every channel used
    c.addOutput();
    EXPECT_EQ(c.config().outputs.size(), 3u);

    // Eight outputs on a 16-output interface: no ninth.
    StageProController& wide = open(16);
    wide.setEnabled(true);
    while (wide.canAddOutput()) wide.addOutput();
    EXPECT_EQ(wide.config().outputs.size(), 8u);
    EXPECT_EQ(wide.freeChannel(), 9);
}

TEST_F(StagePage, ChannelOptionsListMonoAndEvenPairsAndKeepAnOutputThatIsNotAmongThem)
{
    StageProController& c = open(3);
    c.setEnabled(true);
    QStringList labels;
    for (const StageChannelOption& o : c.channelOptions(0)) labels << o.label;
    // With three outputs, pairs start only on output 1 and output 3 has no partner, so four
    // options are listed.
    EXPECT_EQ(labels, (QStringList{"Saída 1 (mono)", "Saídas 1-2 (par)", "Saída 2 (mono)", "Saída 3 (mono)"}));

    // A pair starting on channel 1 (outputs 2-3) is not among the listed options. The options list
    // appends it as a fifth entry so the current choice still shows.
    c.setOutputChannels(0, 1, 2);  // a pair on an odd channel
    EXPECT_EQ(c.channelOptions(0).back().label, QStringLiteral("Saídas 2-3 (par)"));
    EXPECT_EQ(c.channelOptions(0).size(), 5u);
    EXPECT_FALSE(c.outputMissing(0));

    // Channels 2-3 are outputs 3-4, and the interface has only 3. The output is then marked
    // missing, appended to the options, warned about and titled by its own channels.
    c.setOutputChannels(0, 2, 2);  // beyond the interface
    EXPECT_TRUE(c.outputMissing(0));
    EXPECT_EQ(c.channelOptions(0).back(), (StageChannelOption{2, 2, QStringLiteral("Saídas 3-4 (par)")}));
    EXPECT_EQ(c.warnings().value(0), QStringLiteral("Saída 3-4: a interface só tem 3 saída(s). Ela fica muda."));
    EXPECT_EQ(c.outputTitle(0), QStringLiteral("SAÍDA 1  ·  3-4  ·  PA / FOH"));
}

TEST_F(StagePage, AMonitorTurnedPaKeepsItsClickAndReturnLevels)
{
    StageProController& c = open(4);
    c.setEnabled(true);
    c.useLayout(3);  // "PA estéreo (1-2) + Monitor estéreo (3-4)"
    // Layout 3 gave the monitor a return of 0 dB. The click level set here and that return must
    // both survive the trip to FOH and back.
    c.setClickDb(1, -3.5);
    c.setRole(1, StageRole::foh);
    c.setRole(1, StageRole::monitor);
    EXPECT_EQ(c.config().outputs.at(1).clickDb, -3.5);
    EXPECT_EQ(c.config().outputs.at(1).returnDb, 0.0);
}

TEST_F(StagePage, TheReturnInputsFollowTheLeftOne)
{
    StageProController& c = open(2, 4);
    // Four edits are made and four blocks are expected: the refused right input still sends one.
    c.setReturnInputL(1);
    c.setReturnInputR(2);
    EXPECT_EQ(c.config().returnInputR, 2);
    c.setReturnInputL(-1);  // "Nenhuma" clears both
    EXPECT_EQ(c.config().returnInputR, -1);
    c.setReturnInputR(3);  // no right without a left
    EXPECT_EQ(c.config().returnInputR, -1);
    EXPECT_EQ(blocks().size(), 4u);
}

TEST_F(StagePage, TheHighCutAtItsRightEndIsStoredAsOff)
{
    StageProController& c = open(2);
    c.setEnabled(true);
    // 20000 Hz is the slider's top, and the config stores it as 0 to mean the high cut is off.
    c.setHighCutHz(0, 20000.0);
    EXPECT_EQ(c.config().outputs[0].highCutHz, 0.0);
    c.setHighCutHz(0, 8000.0);
    EXPECT_EQ(c.config().outputs[0].highCutHz, 8000.0);
}

TEST_F(StagePage, AMeterTickReadsTheEngineInOrderAndRepaintsOnlyOnAChange)
{
    // Clips "0,1" mark channel 1, which `limiterShown(1)` must then report.
    fake.script("meter_levels", "0.5,0.25");
    fake.script("meter_clips", "0,1");
    fake.script("beat_count", "3");
    StageProController& c = open(2);
    int repaints = 0;
    QObject::connect(&c, &StageProController::metersChanged, [&] { ++repaints; });
    time.advance(StageProController::kMeterTickMs);
    const auto calls = fake.callsSinceClear();
    // One tick reads meters for 32 channels, then the return peak, then the beat count and the
    // beat in the bar, in that order and nothing else.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "quillo_engine_stage_read_meters(32)");
    EXPECT_EQ(calls[1], "quillo_engine_stage_return_peak()");
    EXPECT_EQ(calls[2], "quillo_engine_stage_click_beat_count()");
    EXPECT_EQ(calls[3], "quillo_engine_stage_click_beat_in_bar()");
    EXPECT_EQ(repaints, 1);
    EXPECT_TRUE(c.meters().limiterShown(1));
    EXPECT_FALSE(c.litBeat().has_value());  // the engine counts, but the click is off
    // The scripted readings do not change across these two ticks. Only one of them emits
    // `metersChanged`, making two repaints in all.
    time.advance(StageProController::kMeterTickMs * 2);  // same reading: the flash ends, one repaint
    EXPECT_EQ(repaints, 2);
}

TEST_F(StagePage, WithoutAsioTheAudioModeOffersStableAndFastAndFallsBackToStable)
{
    // The stored backend 1 names an ASIO driver that is not present. The offer then lists only two
    // modes and selects Stable.
    QuilloAudioDeviceManager(preferences).saveAudioBackend(1, 128, QStringLiteral("Gone ASIO"));
    StageProController& c = open(2);
    const auto options = c.backendOptions();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].label, QStringLiteral("Estável (recomendado)"));
    EXPECT_EQ(options[1].label, QStringLiteral("Rápido (menor latência)"));
    EXPECT_EQ(c.selectedBackendOption(), 0);  // a stored ASIO driver that is not there
    EXPECT_TRUE(c.fastFallbackWarning().isEmpty());
    c.chooseBackend(1);
    // Chosen while the engine runs shared: the warning shows before any apply.
    EXPECT_TRUE(c.fastFallbackWarning().startsWith(QStringLiteral("Este computador não acompanhou o modo Rápido")));
    // Choosing a mode sends no routing block. Only `applyBackend` touches the engine.
    EXPECT_TRUE(blocks().empty());
}

TEST_F(StagePage, AFailedRestartSaysSoAfterTheSettlingWait)
{
    StageProController& c = open(2);
    c.chooseBackend(1);
    fake.script("start_audio", "0");
    fake.script("stage_info", quillo::test::stageInfoText(2, 2, "EXCLUSIVO"));
    // Option 1 applies as backend 2 with an empty driver name: set, stop, then start. The stored
    // audio backend becomes 2 even though the start fails.
    c.applyBackend();
    EXPECT_TRUE(c.restarting());
    const auto calls = fake.callsSinceClear();
    const std::vector<std::string> expected{"quillo_engine_set_audio_backend(2,\"\",0)", "quillo_engine_stop_audio()",
                                            "quillo_engine_start_audio()"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(QuilloAudioDeviceManager(preferences).audioBackend(*bridge).backend, 2);
    // A second apply during the settling wait is dropped, so `start_audio` still appears exactly
    // once.
    c.applyBackend();  // ignored while restarting
    EXPECT_EQ(callsStartingWith(fake.callsSinceClear(), "quillo_engine_start_audio"), 1);

    // The controller stays restarting until exactly `kRestartSettleMs` has passed. Only then does
    // it show the failure and re-read the stage info, which now reports EXCLUSIVO.
    time.advance(StageProController::kRestartSettleMs - 1);
    EXPECT_TRUE(c.restarting());
    time.advance(1);
    EXPECT_FALSE(c.restarting());
    EXPECT_EQ(c.backendMessage(), QStringLiteral("O áudio não reiniciou. Verifique a interface e o log de diagnóstico."));
    EXPECT_EQ(c.stageInfo()->mode, QStringLiteral("EXCLUSIVO"));
    EXPECT_TRUE(blocks().empty());  // the routing is neither sent again nor reloaded

    // Started this time: the message goes.
    fake.script("start_audio", "1");
    // A start that succeeds clears the earlier failure message once the wait ends.
    c.applyBackend();
    time.advance(StageProController::kRestartSettleMs);
    EXPECT_TRUE(c.backendMessage().isEmpty());
}

}  // namespace
