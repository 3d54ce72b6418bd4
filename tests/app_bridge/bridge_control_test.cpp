// The control and reading operations: the exact engine calls each one makes
// (recorded by the stand-in library) and what it makes of the answers.
#include "fake_engine_fixture.h"

#include "engine_bridge/engine_text_parsers.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::FakeEngineLibrary;
using ::testing::ElementsAre;

namespace {

// One parametrised case. The name becomes the test suffix and is what PrintTo shows. The operation
// runs on a freshly made bridge. The expected list holds the exact, ordered call strings that the
// fake must record for that operation alone.
struct CallCase {
    const char* name;
    std::function<void(QuilloEngineBridge&)> operation;
    Calls expected;
};

// Without this overload gtest would dump the raw bytes of the std::function when a case fails;
// printing only the name keeps the report readable.
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class BridgeCalls : public ::testing::TestWithParam<CallCase> {};

}  // namespace

// The expected lists never include the creation call, so callsSinceClear must start counting after
// fake.bridge() has made its engine. The comparison is exact, so an extra, missing or reordered
// call fails the case, and an empty list means the operation made no call at all.
TEST_P(BridgeCalls, SendsExactlyTheseEngineCalls)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    GetParam().operation(*bridge);
    EXPECT_EQ(fake.callsSinceClear(), GetParam().expected);
    // Disposing inside the test ends the engine handle while the fake that records the calls is
    // still alive.
    bridge->dispose();
}

// Each case pins how arguments are mapped. setAudioBackend(asio, period, driver, fast) sends a
// mode, then the driver, then the period: mode 1 when the first flag is set even if the last one
// is too, 2 for the last flag alone, and 0 for neither. Values bound to 0..1 are clamped before
// sending, so 1.7 goes out as 1 and -0.2 as 0. setGuitar(4, true, 2, 7.5, 9.0) becomes five
// messages to node 10: the flag as 1 on 8, then 2 on 4, the fifth argument 9 on 5, the fourth
// argument 7.5 on 6, and the first argument 4 on 3, last.
INSTANTIATE_TEST_SUITE_P(
    Operations, BridgeCalls,
    ::testing::Values(
        CallCase{"Prepare", [](auto& b) { b.prepare(); }, {"quillo_engine_prepare(48000,256,2)"}},
        CallCase{"BackendShared", [](auto& b) { b.setAudioBackend(false, 128, "", false); },
                 {"quillo_engine_set_audio_backend(0,\"\",128)"}},
        CallCase{"BackendAsioWinsOverFast", [](auto& b) { b.setAudioBackend(true, 64, "Card", true); },
                 {"quillo_engine_set_audio_backend(1,\"Card\",64)"}},
        CallCase{"BackendFastExclusive", [](auto& b) { b.setAudioBackend(false, 0, "", true); },
                 {"quillo_engine_set_audio_backend(2,\"\",0)"}},
        CallCase{"NodeParameter", [](auto& b) { b.enqueueParameter(QuilloNodeId::reverb, 3, 0.25); },
                 {"quillo_engine_enqueue_parameter(9,3,0.25)"}},
        CallCase{"InputTrim", [](auto& b) { b.setInputTrimDb(-6.5); }, {"quillo_engine_enqueue_parameter(10,2,-6.5)"}},
        CallCase{"VolumePedalClampedHigh", [](auto& b) { b.setVolumePedal(1.7); },
                 {"quillo_engine_enqueue_parameter(10,7,1)"}},
        CallCase{"AcousticIrMixClampedLow", [](auto& b) { b.violaoIrMix(-0.2); },
                 {"quillo_engine_enqueue_parameter(16,0,0)"}},
        CallCase{"GuitarSendsVolumeBeforeTone", [](auto& b) { b.setGuitar(4, true, 2, 7.5, 9.0); },
                 {"quillo_engine_enqueue_parameter(10,8,1)", "quillo_engine_enqueue_parameter(10,4,2)",
                  "quillo_engine_enqueue_parameter(10,5,9)", "quillo_engine_enqueue_parameter(10,6,7.5)",
                  "quillo_engine_enqueue_parameter(10,3,4)"}},
        CallCase{"EffectNodes",
                 [](auto& b) {
                     // Each effect helper forwards its index and value unchanged; only the target
                     // node differs, from 11 for morphEvent up to 15 for violaoParam. Numbers
                     // print in shortest form, so 102.0 appears as 102.
                     b.morphEvent(5, 102.0);
                     b.rack80Param(2, 120.0);
                     b.wahParam(0, 0.5);
                     b.phaserParam(1, 0.3);
                     b.violaoParam(7, -2.0);
                 },
                 {"quillo_engine_enqueue_parameter(11,5,102)", "quillo_engine_enqueue_parameter(12,2,120)",
                  "quillo_engine_enqueue_parameter(13,0,0.5)", "quillo_engine_enqueue_parameter(14,1,0.3)",
                  "quillo_engine_enqueue_parameter(15,7,-2)"}},
        CallCase{"SlotSwitches",
                 [](auto& b) {
                     // Enabling sends state 0 and disabling sends state 2, the same number
                     // setNodeState sends for bypass. These slots are numbered 10 to 14, two below
                     // the parameter targets 12 to 16 of the same effects.
                     b.rack80SetEnabled(true);
                     b.wahSetEnabled(false);
                     b.phaserSetEnabled(true);
                     b.violaoSetEnabled(false);
                     b.violaoIrSetEnabled(true);
                     // The generic call maps QuilloNodeId::amplifier to 4, which is not the node
                     // 10 used by the trim, pedal and guitar messages.
                     b.setNodeState(QuilloNodeId::amplifier, QuilloNodeState::bypass);
                 },
                 {"quillo_engine_set_node_state(10,0)", "quillo_engine_set_node_state(11,2)",
                  "quillo_engine_set_node_state(12,0)", "quillo_engine_set_node_state(13,2)",
                  "quillo_engine_set_node_state(14,0)", "quillo_engine_set_node_state(4,2)"}},
        CallCase{"LevelAndMute",
                 [](auto& b) {
                     // A boolean true crosses the boundary as 1.
                     b.setPresetLevelMatchingDb(-3.0);
                     b.rack80MuteQuilloFx(true);
                 },
                 {"quillo_engine_set_preset_level_matching_db(-3)", "quillo_engine_rack80_mute_quillo_fx(1)"}},
        CallCase{"UsbIdsOutputFirst", [](auto& b) { b.setUsbDeviceIds(11, 22); },
                 {"quillo_engine_set_usb_device_ids(22,11)"}},
        CallCase{"DeviceChoices",
                 [](auto& b) {
                     // Strings pass through verbatim, including the empty render id, and -1
                     // reaches the engine as a channel number with no local check.
                     b.setPreferredCaptureDeviceId("hw:CARD=Pedal,DEV=0");
                     b.setPreferredRenderDeviceId("");
                     b.setInputChannel(-1);
                 },
                 {"quillo_engine_set_preferred_capture_device_id(\"hw:CARD=Pedal,DEV=0\")",
                  "quillo_engine_set_preferred_render_device_id(\"\")", "quillo_engine_set_input_channel(-1)"}},
        CallCase{"Models",
                 [](auto& b) {
                     // The model enum goes out as its number, 18 for deluxe57Drive. The non-ASCII
                     // path given to selectNamFile is expected byte for byte, with its flag sent
                     // as 1.
                     b.selectNamModel(QuilloNamModelId::deluxe57Drive);
                     b.selectNamFile("/modelos/violão.nam", true);
                     b.selectDriveModel(6);
                     b.loadCabinetIrUtf8("/irs/cab.wav");
                 },
                 {"quillo_engine_select_nam_model(18)", "quillo_engine_select_nam_file(\"/modelos/violão.nam\",1)",
                  "quillo_engine_select_drive_model(6)", "quillo_engine_load_cabinet_ir_utf8(\"/irs/cab.wav\")"}},
        CallCase{"StageConfigAndNote",
                 [](auto& b) {
                     // The config is sent as the float block followed by its element count, here
                     // 3.
                     const std::vector<float> block{1.0f, 0.5f, -2.0f};
                     b.setStageConfig(block);
                     b.logNote("nota");
                 },
                 {"quillo_engine_stage_set_config([1|0.5|-2],3)", "quillo_engine_log_note(\"nota\")"}},
        CallCase{"CaptureStartSendsSecondsFirst", [](auto& b) { b.toneMatchCaptureStart(3, 12.5); },
                 {"quillo_engine_tm_capture_start(12.5,3)"}},
        CallCase{"CaptureReadOfNothingCallsNothing", [](auto& b) { b.toneMatchCaptureRead(0, 0); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Scripting enqueue_refuse makes the fake reject enqueue calls. setGuitar still records all five
// messages and returns false, so one refusal neither stops the remaining messages nor is hidden in
// the result.
TEST(BridgeRingFull, EveryMessageIsStillTriedAndTheResultSaysSo)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    fake.script("enqueue_refuse", "2");
    EXPECT_FALSE(bridge->setGuitar(1, false, 3, 5.0, 6.0));
    EXPECT_EQ(fake.callsSinceClear().size(), 5u);

    fake.script("enqueue_refuse", "6");
    // A refused setMasterBypass leaves masterBypass() false, so the remembered state changes only
    // when the message is accepted. The retry is accepted, and its call is the last one recorded.
    EXPECT_FALSE(bridge->setMasterBypass(true));
    EXPECT_FALSE(bridge->masterBypass());
    EXPECT_TRUE(bridge->setMasterBypass(true));
    EXPECT_TRUE(bridge->masterBypass());
    EXPECT_EQ(fake.callsSinceClear().back(), "quillo_engine_enqueue_parameter(10,1,1)");
    bridge->dispose();
}

TEST(BridgeChainOrder, SendsOnlyAnOrderThatDiffersFromTheLastOne)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    const std::vector<int32_t> standard{0, 1, 2, 3, 4, 5, 6, 8, 7, 9};
    const std::vector<int32_t> delayFirst{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // This first call records nothing, so the bridge starts out treating the standard order as
    // already sent. The repeated delayFirst is dropped because it equals the last order. The
    // three-element order is sent as it is, and the return to standard is sent because it now
    // differs.
    bridge->setChainOrder(standard);
    bridge->setChainOrder(delayFirst);
    bridge->setChainOrder(delayFirst);
    bridge->setChainOrder(std::vector<int32_t>{0, 1, 2});
    bridge->setChainOrder(standard);
    EXPECT_THAT(fake.callsSinceClear(),
                ElementsAre("quillo_engine_set_chain_order([0|1|2|3|4|5|6|7|8|9],10)",
                            "quillo_engine_set_chain_order([0|1|2],3)",
                            "quillo_engine_set_chain_order([0|1|2|3|4|5|6|8|7|9],10)"));
    bridge->dispose();
}

// A failed load is not remembered, so the same path is tried again. After a success, a third
// request for the same path makes no call, which leaves two recorded calls.
TEST(BridgeAcousticIr, LoadsASamePathOncePerEngineAndRetriesAFailure)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    fake.script("load_acoustic", "0");
    EXPECT_FALSE(bridge->loadAcousticIr("/irs/body.wav"));
    fake.script("load_acoustic", "1");
    EXPECT_TRUE(bridge->loadAcousticIr("/irs/body.wav"));
    EXPECT_TRUE(bridge->loadAcousticIr("/irs/body.wav"));
    EXPECT_EQ(fake.callsSinceClear().size(), 2u);
    bridge->dispose();

    // A new engine has no body response yet: the same path is loaded into it.
    auto next = fake.bridge();
    EXPECT_TRUE(next->loadAcousticIr("/irs/body.wav"));
    EXPECT_THAT(fake.callsSinceClear(), ElementsAre("quillo_engine_load_acoustic_ir_utf8(\"/irs/body.wav\")"));
    next->dispose();
}

TEST(BridgeReadings, CopiesTheEngineAnswersAndReleasesEveryText)
{
    FakeEngineLibrary fake;
    // The device text has one line per device, with id, name and default flag separated by tabs.
    // The blank line and the two-field last line are dropped, leaving two devices.
    fake.script("capture_devices", "hw:CARD=A,DEV=0\tPedal\t1\n\ndefault\tSistema\t0\nsó\tdois");
    fake.script("stage_info", "Saida\t4\tEntrada\t2\tEXCLUSIVO\t48000\t128\t2.5");
    fake.script("asio_info", "");
    // Blank and whitespace-only lines are dropped, but a kept line is not trimmed, so the trailing
    // space of "Driver A " survives.
    fake.script("asio_drivers", "  \nDriver A \n\n");
    fake.script("log_path", "/logs/a.log");
    fake.script("meter_levels", "0.1,0.2,0.3");
    // Clip flags come from a comparison at 0.5. The value 0.5 counts as a clip, 0.49 does not, and
    // nan does not either, because every comparison with nan is false.
    fake.script("meter_clips", "0.5,0.49,nan");
    fake.script("input_levels", "0.25,0.5");
    fake.script("tuner", "110,-3.5,9,2,2");  // a valid byte other than 1 still reads true
    // This count needs more than 32 bits, so it comes back intact only if the value travels as a
    // 64-bit integer.
    fake.script("beat_count", "5000000000");
    auto bridge = fake.bridge();

    const auto devices = bridge->listCaptureDevices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].id, "hw:CARD=A,DEV=0");
    EXPECT_TRUE(devices[0].isDefault);
    EXPECT_EQ(devices[1].name, "Sistema");
    EXPECT_FALSE(devices[1].isDefault);
    EXPECT_TRUE(bridge->listRenderDevices().isEmpty());  // null text: nothing to release

    const auto stage = bridge->stageInfo();
    ASSERT_TRUE(stage.has_value());
    EXPECT_EQ(stage->mode, "EXCLUSIVO");
    EXPECT_EQ(stage->periodFrames, 128);
    EXPECT_DOUBLE_EQ(stage->driverForcedPeriodMs, 2.5);
    EXPECT_FALSE(bridge->asioInfo().has_value());
    EXPECT_EQ(bridge->listAsioDrivers(), QStringList{"Driver A "});
    EXPECT_EQ(bridge->diagnosticLogPath(), "/logs/a.log");
    // Five scripted texts were read: devices, stage, ASIO info (empty), drivers and log path. The
    // unscripted render list was null and was not freed, so the count is 5 and not 6.
    EXPECT_EQ(fake.freedStrings(), 5);

    const auto meters = bridge->readStageMeters();
    EXPECT_EQ(meters.clips, (QList<bool>{true, false, false}));
    // Levels are compared within 1e-6, while the input levels 0.25 and 0.5, which are exact in
    // binary, are compared exactly.
    EXPECT_THAT(meters.levels, ElementsAre(::testing::DoubleNear(0.1, 1e-6), ::testing::DoubleNear(0.2, 1e-6), ::testing::DoubleNear(0.3, 1e-6)));
    EXPECT_EQ(bridge->readInputLevels(), (QList<double>{0.25, 0.5}));
    EXPECT_EQ(bridge->stageClickBeatCount(), 5000000000LL);

    // The tuner text gives frequency 110, cents -3.5, note index 9, octave 2 and validity 2. Index
    // 9 with octave 2 names A2.
    const auto tuner = bridge->tunerSnapshot();
    EXPECT_TRUE(tuner.valid);
    EXPECT_EQ(tuner.noteName(), "A2");
    EXPECT_DOUBLE_EQ(tuner.cents, -3.5);
    bridge->dispose();
}

// parseStageInfo needs at least seven fields. Six are rejected; seven are accepted, with the
// eighth field, the forced period, left at 0.0, and a non-numeric field reads as 0. parseAsioInfo
// needs eight fields. Seven are rejected, and in the eight-field text the "?" in sixth place gives
// granularity 0 while the last field gives outputLatency 20.
TEST(EngineTextParsers, StageAndAsioTextsNeedTheirFieldCounts)
{
    EXPECT_FALSE(parseStageInfo("a\t1\tb\t2\tCOMPARTILHADO\t48000").has_value());
    const auto seven = parseStageInfo("a\tx\tb\t2\tCOMPARTILHADO\t48000\t256");
    ASSERT_TRUE(seven.has_value());
    EXPECT_EQ(seven->outputChannels, 0);  // not a number
    EXPECT_EQ(seven->driverForcedPeriodMs, 0.0);
    EXPECT_FALSE(parseAsioInfo("drv\t1\t2\t3\t4\t5\t6").has_value());
    const auto asio = parseAsioInfo("drv\t256\t64\t2048\t256\t?\t10\t20");
    ASSERT_TRUE(asio.has_value());
    EXPECT_EQ(asio->granularity, 0);
    EXPECT_EQ(asio->outputLatency, 20);
}

// Stored numbers map to models: 18, 20 and 21 give deluxe57Drive, 6 and 17 give deluxe57Clean, and
// 0, 99 or no value fall back to lstm.
TEST(QuilloEnumerations, StoredModelNumbersAndNoteNames)
{
    struct Case {
        std::optional<int> stored;
        QuilloNamModelId expected;
    };
    for (const Case& c : {Case{20, QuilloNamModelId::deluxe57Drive}, Case{6, QuilloNamModelId::deluxe57Clean},
                          Case{17, QuilloNamModelId::deluxe57Clean}, Case{18, QuilloNamModelId::deluxe57Drive},
                          Case{21, QuilloNamModelId::deluxe57Drive}, Case{0, QuilloNamModelId::lstm},
                          Case{99, QuilloNamModelId::lstm}, Case{std::nullopt, QuilloNamModelId::lstm}})
        EXPECT_EQ(quilloNamModelFromValue(c.stored), c.expected) << c.stored.value_or(-1);

    // noteName is empty when the snapshot is invalid or the note index is -1; index 9 at octave 4
    // reads A4. enumText joins the type name and the enumerator with a dot.
    EXPECT_EQ((QuilloTunerSnapshot{440.0, 0.0, 9, 4, true}.noteName()), "A4");
    EXPECT_EQ((QuilloTunerSnapshot{440.0, 0.0, 9, 4, false}.noteName()), "");
    EXPECT_EQ((QuilloTunerSnapshot{0.0, 0.0, -1, 4, true}.noteName()), "");
    EXPECT_EQ(enumText(QuilloNodeId::chorus), "QuilloNodeId.chorus");
}
