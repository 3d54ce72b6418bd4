/*
 * Runs the driver's shared-mode packet loop against a virtual host playing a USB interface whose
 * second input carries a 440 Hz tone. Each test scripts device events on a Scenario (a silent
 * packet, an overrun, a render stall, an unplug), starts with 256-frame engine blocks and advances
 * device time with runFor. It then checks the samples the host recorded or counted as written, and
 * which driver log lines appeared. PacketLoopGuard counts entries into the loop and allocations
 * inside it.
 */
#include <gtest/gtest.h>

#include "driver_test_support.h"

namespace quillo::test {
namespace {

using dsp::platform::usbInterface;

constexpr double kToneHz = 440.0;
constexpr float kToneAmplitude = 0.5f;

// The tone the recorded samples are compared with; sine() is called with these same constants.
Scenario interfaceWithTone()
{
    return interfaceWithSine(kToneHz, kToneAmplitude);
}

TEST(SharedStreamLoop, WithoutCallbackTheChosenInputReachesEveryOutputSampleForSample)
{
    Scenario s = interfaceWithTone();
    // One packet of the capture is silence, so the tone is missing there.
    s.at(500ms).silentPacket(kUsbId);
    VirtualRig rig(std::move(s));
    PacketLoopGuard guard(*rig.driver);
    // The host is held so that device time moves only through runFor.
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start(256));
    rig.host->runFor(1s);
    rig.driver->stop();

    EXPECT_EQ(guard.loopsEntered(), 1);
    EXPECT_EQ(guard.allocations(), 0);
    const VirtualSignal tone = VirtualSignal::sine(kToneHz, kToneAmplitude);
    const auto left = rig.host->recorded(kUsbId, 0);
    const auto right = rig.host->recorded(kUsbId, 1);
    // At least 43200 frames, nine tenths of the one second run.
    ASSERT_GE(left.size(), 48000u * 9 / 10);
    EXPECT_EQ(left, right);
    int silentFrames = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        // A zero where the tone is nonzero can only come from the silent packet and is counted.
        // Every other frame must equal the tone exactly, since the input goes to the outputs
        // unchanged.
        if (left[i] == 0.0f && tone.at(i, 48000) != 0.0f) {
            ++silentFrames;
            continue;
        }
        ASSERT_EQ(left[i], tone.at(i, 48000)) << "frame " << i;
    }
    EXPECT_NEAR(silentFrames, 480, 1);  // the one silent packet (a zero crossing of the tone may fall in it)
    EXPECT_EQ(log.matching("INPUT_CHANNEL automatico:"),
              (std::vector<std::string>{"INPUT_CHANNEL automatico: sinal encontrado na entrada 2"}));
    // The active input is counted from zero, while the log line names it from one: index 1 is
    // "entrada 2".
    EXPECT_EQ(rig.driver->activeInputChannel(), 1);
}

TEST(SharedStreamLoop, CutsEachPacketIntoEngineSizedSubBlocksAndReportsEveryThirtiethPacket)
{
    VirtualRig rig(interfaceWithTone());
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start(256));
    // With one report per thirty packets, about 45 packets give two reports.
    rig.host->runFor(450ms);  // about 45 packets of 10 ms
    const auto lines = log.matching("XRUN_FIX capturedFrames");
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_EQ(line, "XRUN_FIX capturedFrames=480 subBlocks=2 sizes=[256,224] sumSubBlocks=480 renderedFrames=480 "
                        "integridadeCapture=OK integridadeRender=OK");
}

TEST(SharedStreamLoop, LevelsLineComesTenSecondsAfterTheFirstBlock)
{
    VirtualRig rig(interfaceWithTone());
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start(256));
    rig.host->runFor(9990ms);  // the first block ran at 10 ms
    // The line is due 10 s after the first block, at about 10.01 s of device time: none at 9.99 s,
    // one by 10.02 s and a second by 20.02 s.
    EXPECT_EQ(log.count("NIVEIS_10s"), 0u);
    rig.host->runFor(30ms);
    // Input 1 is silent (-inf). Input 2 and both outputs carry the 0.5 tone, and 20 log10(0.5) is
    // about -6.0 dBFS.
    EXPECT_EQ(log.matching("NIVEIS_10s"),
              (std::vector<std::string>{"NIVEIS_10s pico dBFS (>= -1.0 = teto/clip) entradas=[1:-inf 2:-6.0] "
                                        "saidas=[1:-6.0 2:-6.0] stagePro=desligado"}));
    rig.host->runFor(10s);
    EXPECT_EQ(log.count("NIVEIS_10s"), 2u);
}

// A lost capture period is an ALSA xrun in the log; no line of a shared run
// names a Windows facility.
TEST(SharedStreamLoop, CaptureOverrunIsLoggedAsAnAlsaXrunAndNoLineNamesWindows)
{
    Scenario s = interfaceWithTone();
    s.at(300ms).captureOverrun(kUsbId);
    VirtualRig rig(std::move(s));
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start(256));
    rig.host->runFor(600ms);
    rig.driver->stop();
    EXPECT_EQ(log.matching("XRUN_REAL"),
              (std::vector<std::string>{"XRUN_REAL captura: xrun ALSA (overrun, -EPIPE) — perda real de continuidade "
                                        "de audio (glitch), nao e o log XRUN_FIX abaixo"}));
    EXPECT_EQ(log.count("conectado: backend=ALSA_SHARED"), 1u);
    // An empty list means no line of this run holds a Windows word.
    EXPECT_EQ(log.windowsWords(), std::vector<std::string>{});
}

TEST(SharedStreamLoop, StuckRenderIsAbandonedAfterHalfASecondAndTheStreamsReopen)
{
    Scenario s = interfaceWithTone();
    // The render stays stalled for 800 ms, past the 500 ms after which the driver gives up.
    s.at(1s).stall(kUsbId, Direction::Render);
    s.at(1800ms).resume(kUsbId, Direction::Render);
    VirtualRig rig(std::move(s));
    PacketLoopGuard guard(*rig.driver);
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start(256));
    rig.host->runFor(3s);
    const uint64_t before = rig.host->framesWritten(kUsbId);
    rig.host->runFor(1s);
    // By 3 s the reopened streams run steadily: one second of device time writes 48000 frames,
    // give or take two packets.
    EXPECT_NEAR(static_cast<double>(rig.host->framesWritten(kUsbId) - before), 48000.0, 960.0);
    const auto giveUp = log.matching("render sem espaco livre por 500ms");
    ASSERT_EQ(giveUp.size(), 1u);
    EXPECT_NE(giveUp[0].find("frames nao entregues; provavel device travado/desconectado)"), std::string::npos);
    EXPECT_EQ(log.count("conectado: backend=ALSA_SHARED"), 2u);
    EXPECT_EQ(log.count("INVENTARIO"), 2u);  // capture and render, once for the whole run
    // The reopen enters the packet loop a second time, and neither entry allocates.
    EXPECT_EQ(guard.loopsEntered(), 2);
    EXPECT_EQ(guard.allocations(), 0);
}

TEST(SharedStreamLoop, UnpluggedInterfaceFallsBackToTheDefaultWithoutAnyCall)
{
    Scenario s = interfaceWithTone();
    // The USB interface is no longer a default. The built-in card added next becomes the default
    // for both directions.
    s.devices[0].defaultCapture = s.devices[0].defaultRender = false;
    s.add(usbInterface("PCH", "Built-in Audio").asDefault());
    s.at(2s).unplug(kUsbId);
    VirtualRig rig(std::move(s));
    rig.driver->setPreferredCaptureDeviceId(kUsbId);
    rig.driver->setPreferredRenderDeviceId(kUsbId);
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start(256));
    rig.host->runFor(4s);
    // The render moved to the built-in card and wrote more than a second of audio on it.
    EXPECT_EQ(rig.host->runningEndpoint(Direction::Render), "hw:CARD=PCH,DEV=0");
    EXPECT_GT(rig.host->framesWritten("hw:CARD=PCH,DEV=0"), 48000u);
    EXPECT_EQ(log.count("provavel desconexao"), 1u);
    EXPECT_EQ(log.count("caindo pro Linux Default (hr/estado=0x00000004)"), 2u);  // capture and render
    EXPECT_EQ(log.count("INVENTARIO"), 2u);
}

TEST(SharedStreamLoop, OnlyInterfaceUnpluggedAndPluggedBackResumesByItself)
{
    Scenario s = interfaceWithTone();
    s.at(2s).unplug(kUsbId);
    s.at(3500ms).plugIn(kUsbId);
    VirtualRig rig(std::move(s));
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start(256));
    rig.host->runFor(3400ms);
    // Device time is 3.4 s: the interface was gone since 2 s and comes back at 3.5 s.
    const uint64_t during = rig.host->framesWritten(kUsbId);
    EXPECT_GE(log.count("nao foi possivel abrir dispositivo"), 2u);
    rig.host->runFor(1600ms);
    // Within the next 1.6 s the reopened interface writes more than half a second of frames.
    EXPECT_GT(rig.host->framesWritten(kUsbId) - during, 48000u / 2);
    EXPECT_TRUE(rig.driver->isRunning());
    EXPECT_EQ(log.count("conectado:"), 2u);
}

}  // namespace
}  // namespace quillo::test
