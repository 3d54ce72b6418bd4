/*
 * Tests the audio driver's start, open and settings paths on the virtual host. Each test builds a
 * Scenario, scripts failures on chosen calls and wraps it in a VirtualRig. It then checks the
 * driver's return value, its running state, host counters and the log lines written after a
 * DriverLogCapture was made. Calling hold() on the host before start() keeps device time still, so
 * timing and state checks see only what the start itself did.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "driver_test_support.h"

namespace quillo::test {
namespace {

using dsp::platform::SampleFormat;
using dsp::platform::ShareMode;
using dsp::platform::usbInterface;

// Splits a tab-separated sheet into its fields with getline, so "a\tb" gives {"a", "b"}. An empty
// string gives an empty vector, and a trailing tab adds no empty last field.
std::vector<std::string> fields(const std::string& sheet)
{
    std::vector<std::string> out;
    std::stringstream in(sheet);
    for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
    return out;
}

// A single default USB interface with a 440 Hz half-scale sine on input 2; the host keeps at most
// 1 << 16 = 65536 recorded frames.
Scenario oneInterface()
{
    Scenario s;
    s.add(usbWithInput2(VirtualSignal::sine(440.0, 0.5f)));
    s.recordFramesLimit = 1 << 16;
    return s;
}

TEST(AudioDriverStart, RetriesTheOpenAndSucceedsOnTheFifthAttempt)
{
    Scenario s = oneInterface();
    // Capture's acquire-service call fails on the first four opens only, so the fifth succeeds.
    // That yields four failure lines and retry lines numbered 2 to 5, since the first attempt logs
    // no retry line.
    s.fail(Call::AcquireService).on(Direction::Capture).times(4);
    VirtualRig rig(std::move(s));
    // Device time is held so the elapsed time checked at the end counts only the driver's own
    // pauses.
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    EXPECT_TRUE(rig.driver->isRunning());
    EXPECT_EQ(log.matching("start(): tentativa"),
              (std::vector<std::string>{"start(): tentativa 2/5 apos falha inicial",
                                        "start(): tentativa 3/5 apos falha inicial",
                                        "start(): tentativa 4/5 apos falha inicial",
                                        "start(): tentativa 5/5 apos falha inicial"}));
    EXPECT_EQ(log.count("falha ao obter o servico de leitura captura hr=0x80004005"), 4u);
    EXPECT_EQ(log.count("INVENTARIO ENTRADAS: 1 dispositivo(s) ativo(s)"), 1u);  // once per start
    EXPECT_EQ(rig.host->elapsed(), 1400ms);  // four 300 ms pauses and five 40 ms ones between the initialisations
}

TEST(AudioDriverStart, FailsAfterFiveOpensWithEverythingReleased)
{
    Scenario s = oneInterface();
    // Render's start fails on every open, so all five attempts fail, and the test expects five
    // failure lines but only four retry lines.
    s.fail(Call::Start).on(Direction::Render);
    VirtualRig rig(std::move(s));
    DriverLogCapture log;
    EXPECT_FALSE(rig.start());
    EXPECT_FALSE(rig.driver->isRunning());
    // No stream may outlive a failed start, and the capture side, already running when render
    // failed, must be stopped too.
    EXPECT_EQ(rig.host->liveStreams(), 0);
    EXPECT_EQ(rig.host->runningEndpoint(Direction::Capture), "");  // capture stopped when render failed
    EXPECT_EQ(log.count("falha snd_pcm_start renderizacao hr=0x80004005"), 5u);
    EXPECT_EQ(log.count("start(): tentativa"), 4u);
    // Stop is called twice on a driver that never started; the test only requires that neither
    // call fails.
    rig.driver->stop();
    rig.driver->stop();
}

TEST(AudioDriverStart, PlatformInitialisationFailureEndsTheStart)
{
    Scenario s = oneInterface();
    // The thread preparation fails before any device work, so exactly one log line appears and the
    // host sees no activation: no open and no retry is tried.
    s.fail(Call::InitThread);
    VirtualRig rig(std::move(s));
    DriverLogCapture log;
    EXPECT_FALSE(rig.start());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"preparo da thread de audio falhou hr=0x80004005"}));
    EXPECT_EQ(rig.host->activations(), 0);
}

TEST(AudioDriverOpen, AccessDeniedOnCaptureRetriesEachPeriodThenExplains)
{
    Scenario s = oneInterface();
    // Every capture initialise is denied, on each attempt, in both low-latency and default mode.
    s.fail(Call::Initialize).on(Direction::Capture).with(Status::AccessDenied);
    VirtualRig rig(std::move(s));
    DriverLogCapture log;
    EXPECT_FALSE(rig.start());
    std::vector<std::string> firstOpen;
    // Keeps only lines from the first open: it stops at the first line beginning with the
    // attempt-2 marker (rfind at position 0 is a starts-with test) and cuts each line to 66
    // characters so differing tails do not matter.
    for (const std::string& line : log.lines()) {
        if (line.rfind("start(): tentativa 2/5", 0) == 0) break;
        if (line.find("falha snd_pcm_hw_params") != std::string::npos ||
            line.find("baixa latencia") != std::string::npos || line.find("PROVAVEL CAUSA") != std::string::npos)
            firstOpen.push_back(line.substr(0, 66));
    }
    // The first open's order: three local retries in low-latency mode, a notice of falling back,
    // three retries in default mode, the final failure and the probable-cause line.
    const std::vector<std::string> expected{
        "falha snd_pcm_hw_params captura (baixa latencia) hr=0x80070005 (re",
        "falha snd_pcm_hw_params captura (baixa latencia) hr=0x80070005 (re",
        "falha snd_pcm_hw_params captura (baixa latencia) hr=0x80070005 (re",
        "baixa latencia (captura) nao aceita pelo backend — revertendo pa",
        "falha snd_pcm_hw_params captura (default) hr=0x80070005 (retry loc",
        "falha snd_pcm_hw_params captura (default) hr=0x80070005 (retry loc",
        "falha snd_pcm_hw_params captura (default) hr=0x80070005 (retry loc",
        "falha snd_pcm_hw_params captura hr=0x80070005",
        "PROVAVEL CAUSA: permissao de captura de audio negada. No Linux, o ",
    };
    EXPECT_EQ(firstOpen, expected);
    EXPECT_EQ(log.count("(retry local 3/3)"), 10u);  // both labels, five opens
    EXPECT_EQ(log.count("PROVAVEL CAUSA:"), 5u);
}

TEST(AudioDriverOpen, WithoutDevicePeriodsBothSidesUseTheFallbackBuffer)
{
    Scenario s = oneInterface();
    // Device periods are unavailable, so both sides fall back to a 2048-frame buffer. The expected
    // line follows from that: 256 / 48000 = 5.33 ms is the request, 2048 / 48000 = 42.67 ms is the
    // actual period, and the minimum period is reported as -1.00.
    s.fail(Call::DevicePeriods);
    VirtualRig rig(std::move(s));
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    const auto lines = log.matching("LATENCY_CONFIG lado=");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "LATENCY_CONFIG lado=CAPTURE requestedFrames=256 requestedPeriodMs=5.33 minPeriodRequestedMs=-1.00 "
                        "actualBufferFrames=2048 actualPeriodMs=42.67 sampleRate=48000 mode=ALSA_SHARED "
                        "fallbackUsed=sim minPeriodHonored=nao");
    EXPECT_NE(lines[1].find("lado=RENDER requestedFrames=256 requestedPeriodMs=5.33 minPeriodRequestedMs=-1.00 "
                            "actualBufferFrames=2048"), std::string::npos);
    // The block size the driver reports follows the 2048-frame buffer it got, not the 256 frames
    // requested.
    EXPECT_EQ(rig.driver->activeConfig().maxBlockSize, 2048);
}

TEST(AudioDriverOpen, LowLatencyPeriodIsHonouredAndReported)
{
    VirtualRig rig(oneInterface());  // minimum period 3 ms
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    const auto lines = log.matching("LATENCY_CONFIG lado=RENDER");
    ASSERT_EQ(lines.size(), 1u);
    // A 3 ms period at 48000 Hz is 48000 × 0.003 = 144 frames, and the log reports that the
    // minimum period was honoured.
    EXPECT_NE(lines[0].find("minPeriodRequestedMs=3.00 actualBufferFrames=144 actualPeriodMs=3.00"), std::string::npos);
    EXPECT_NE(lines[0].find("fallbackUsed=nao minPeriodHonored=sim"), std::string::npos);
    EXPECT_EQ(log.count("conectado: backend=ALSA_SHARED sr=48000 canais=2 formato=float(32bit) bufferFrames=144"), 1u);
}

TEST(AudioDriverOpen, RatesThatDifferAreWarnedAndTheSheetDescribesTheDevices)
{
    Scenario s;
    // The capture device has one input and no output at 44100 Hz; the render device has six
    // outputs and no input.
    VirtualDevice mic = usbInterface("Mic", "USB Mic", 1, 0);
    mic.capture->mixRate = 44100;
    mic.defaultCapture = true;
    VirtualDevice surround = usbInterface("Surround", "Surround Card", 0, 6);
    surround.defaultRender = true;
    s.add(mic).add(surround);
    s.recordFramesLimit = 4096;
    VirtualRig rig(std::move(s));
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    // The two rates differ, so the driver warns once, and the active rate follows render at 48000
    // Hz without a negotiated-rate warning.
    EXPECT_EQ(log.count("AVISO: sample rate de captura (44100 Hz) difere da renderizacao (48000 Hz)"), 1u);
    EXPECT_EQ(log.count("AVISO: sample rate negociado"), 0u);
    const dsp::ProcessSpec active = rig.driver->activeConfig();
    EXPECT_EQ(active.sampleRate, 48000.0);
    // The active spec keeps the two channels requested, while the per-side counts report the
    // devices' own 1 and 6.
    EXPECT_EQ(active.numChannels, 2);
    EXPECT_EQ(rig.driver->inputChannelCount(), 1);
    EXPECT_EQ(rig.driver->outputChannelCount(), 6);
    // The sheet lists render name and channel count first, then capture name and channel count,
    // then mode, rate and 144 buffer frames, followed by the two remaining fields.
    EXPECT_EQ(fields(rig.driver->deviceSheet()),
              (std::vector<std::string>{"Surround Card", "6", "USB Mic", "1", "COMPARTILHADO", "48000", "144", "0.0", "288"}));
}

TEST(AudioDriverSettings, ChangesApplyAtTheRightMomentAndLogOnlyRealChanges)
{
    VirtualRig rig(oneInterface());
    rig.host->hold();
    DriverLogCapture log;
    // Only real changes are logged. Setting -1 when already automatic logs nothing, index 1 is
    // logged as input 2, repeating it logs nothing, and -5 is logged as a switch back to
    // automatic.
    rig.driver->setInputChannel(-1);  // already automatic
    rig.driver->setInputChannel(1);
    rig.driver->setInputChannel(1);
    rig.driver->setInputChannel(-5);
    // The backend choice is only recorded and logged; the log says it takes effect at the next
    // start.
    rig.driver->setAudioBackend(2, "", 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "INPUT_CHANNEL selecao do usuario: entrada 2",
                               "INPUT_CHANNEL selecao do usuario: automatico",
                               "BACKEND escolha: ALSA Rapido driver=\"\" buffer=0 (vale no proximo inicio do audio)"}));
    ASSERT_TRUE(rig.start());
    const int activations = rig.host->activations();
    // A second start while running returns true and opens nothing, which the unchanged activation
    // count shows.
    EXPECT_TRUE(rig.start());  // running: nothing reopened
    EXPECT_EQ(rig.host->activations(), activations);
    EXPECT_STREQ(rig.driver->name(), "Linux ALSA");
    EXPECT_EQ(rig.driver->asioInfo(), "");
    rig.driver->stop();
    rig.driver->stop();
    EXPECT_FALSE(rig.driver->isRunning());
    EXPECT_EQ(rig.host->liveStreams(), 0);
}

TEST(AudioDriverSettings, ForcedDefaultRenderIsRequestedAsTheSentinel)
{
    Scenario s = oneInterface();
    // A second, non-default interface whose id the preferences below point at.
    s.add(usbInterface("Other", "Other Card"));
    VirtualRig rig(std::move(s));
    rig.host->hold();
    // Forcing the default render device overrides the preferred render id, so the request is
    // logged as the sentinel and the default interface U is chosen. The capture preference is not
    // forced and picks the other card.
    rig.driver->setPreferredRenderDeviceId("hw:CARD=Other,DEV=0");
    rig.driver->setForceDefaultRenderDevice(true);
    rig.driver->setPreferredCaptureDeviceId("hw:CARD=Other,DEV=0");
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(log.count("OUTPUT pedido=[__QUILLO_WINDOWS_DEFAULT__] escolhido: (Linux Default, selecionado "
                        "explicitamente) id=hw:CARD=U,DEV=0"), 1u);
    EXPECT_EQ(log.count("INPUT pedido=[hw:CARD=Other,DEV=0] escolhido: Other Card (selecionado explicitamente) "
                        "id=hw:CARD=Other,DEV=0"), 1u);
}

}  // namespace
}  // namespace quillo::test
