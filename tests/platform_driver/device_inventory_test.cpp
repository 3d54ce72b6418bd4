/*
 * Tests device enumeration and endpoint choice. It covers the tab-separated device lists,
 * resolveEndpoint's choice for an active, unplugged, unknown, sentinel or empty request, and the
 * open failing when no default exists. It also covers the protection that moves output away from a
 * pedal that is both input and default output. Every test builds a Scenario of virtual devices,
 * and most read back the driver's log lines through DriverLogCapture.
 */
#include <gtest/gtest.h>

#include "driver_test_support.h"
#include "platform/device_inventory.h"

namespace quillo::test {
namespace {

using dsp::platform::DeviceSnapshot;
using dsp::platform::EndpointState;
using dsp::platform::kCuvaveUsbVendor;
using dsp::platform::outputDevice;
using dsp::platform::resolveEndpoint;
using dsp::platform::usbInterface;

// Builds a throwaway host only to enumerate. A failed enumeration marks the test through EXPECT,
// but the snapshot is still returned.
DeviceSnapshot snapshotOf(Scenario scenario)
{
    VirtualAudioHost host(std::move(scenario));
    DeviceSnapshot snapshot;
    EXPECT_EQ(host.enumerateDevices(snapshot), Status::Ok);
    return snapshot;
}

// Each active endpoint gives one "id, tab, name, tab, default flag" line. The not-present device
// is left out, the nameless output keeps an empty name field, and the output-only HDMI device
// appears only in the render list.
TEST(DeviceList, OneLinePerActiveEndpointWithTheDefaultMarked)
{
    Scenario scenario;
    scenario.add(usbInterface("PCH", "Built-in Audio"));
    scenario.add(usbInterface("Usb", "USB Audio CODEC").asDefault());
    scenario.add(outputDevice("HDMI", ""));  // a nameless output
    VirtualDevice gone = usbInterface("Old", "Unplugged Interface");
    gone.state = EndpointState::NotPresent;
    scenario.add(gone);
    VirtualRig rig(std::move(scenario));
    EXPECT_EQ(rig.driver->listCaptureDevices(),
              "hw:CARD=PCH,DEV=0\tBuilt-in Audio\t0\nhw:CARD=Usb,DEV=0\tUSB Audio CODEC\t1\n");
    EXPECT_EQ(rig.driver->listRenderDevices(),
              "hw:CARD=PCH,DEV=0\tBuilt-in Audio\t0\nhw:CARD=Usb,DEV=0\tUSB Audio CODEC\t1\nhw:CARD=HDMI,DEV=0\t\t0\n");

    Scenario noDefault;
    noDefault.add(usbInterface("PCH", "Built-in Audio"));
    // Enumeration succeeds once and then fails, so the second listing is the empty string rather
    // than stale data.
    noDefault.fail(Call::Enumerate).after(1);
    VirtualRig second(std::move(noDefault));
    EXPECT_EQ(second.driver->listCaptureDevices(), "hw:CARD=PCH,DEV=0\tBuilt-in Audio\t0\n");
    EXPECT_EQ(second.driver->listCaptureDevices(), "");  // enumeration failed: an empty list
}

struct ResolveCase {
    const char* name;
    const char* requested;
    const char* endpointId;  // "" = none
    const char* label;
    const char* fallbackCode;  // the code in the fall-back line, or null for no line
};
class EndpointResolution : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(EndpointResolution, ChoosesTheEndpointAndSaysWhy)
{
    const ResolveCase c = GetParam();
    Scenario scenario;
    scenario.add(usbInterface("PCH", "Built-in Audio").asDefault());
    scenario.add(usbInterface("Usb", "USB Audio CODEC"));
    VirtualDevice unplugged = usbInterface("Old", "Old Interface");
    unplugged.state = EndpointState::NotPresent;
    scenario.add(unplugged);
    const DeviceSnapshot snapshot = snapshotOf(std::move(scenario));
    DriverLogCapture log;
    // Resolution is always asked for the capture side, with the request string from the table row.
    const auto r = resolveEndpoint(snapshot, Direction::Capture, c.requested);
    EXPECT_EQ(r.endpointId, c.endpointId);
    // An endpoint pointer must be present exactly when the row expects an id.
    EXPECT_EQ(r.endpoint != nullptr, std::string(c.endpointId) != "");
    EXPECT_EQ(r.label, c.label);
    const auto lines = log.matching("dispositivo explicito nao encontrado");
    if (c.fallbackCode == nullptr) {
        EXPECT_TRUE(lines.empty());
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string("dispositivo explicito nao encontrado ou desconectado, caindo pro Linux "
                                        "Default (hr/estado=") + c.fallbackCode + ")");
    }
}

// Unplugged and never-seen ids fall back to the default PCH with distinct codes in the fall-back
// line. The sentinel resolves to the default but is labelled as an explicit choice, and an empty
// request resolves to the default with no fall-back line.
INSTANTIATE_TEST_SUITE_P(
    Requests, EndpointResolution,
    ::testing::Values(
        ResolveCase{"ActiveExplicitId", "hw:CARD=Usb,DEV=0", "hw:CARD=Usb,DEV=0", "USB Audio CODEC (selecionado explicitamente)", nullptr},
        ResolveCase{"UnpluggedId", "hw:CARD=Old,DEV=0", "hw:CARD=PCH,DEV=0", "(Linux Default)", "0x00000004"},
        ResolveCase{"NeverSeenId", "hw:CARD=Nope,DEV=0", "hw:CARD=PCH,DEV=0", "(Linux Default)", "0x80070490"},
        ResolveCase{"Sentinel", "__QUILLO_WINDOWS_DEFAULT__", "hw:CARD=PCH,DEV=0", "(Linux Default, selecionado explicitamente)", nullptr},
        ResolveCase{"Empty", "", "hw:CARD=PCH,DEV=0", "(Linux Default)", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The only interface is not marked default and no id is requested, so each of the five opens
// fails, no stream remains and the sheet is empty.
TEST(DeviceSelection, NoDefaultAtAllFailsTheOpenCleanly)
{
    Scenario scenario;
    scenario.add(usbInterface("Usb", "USB Audio CODEC"));
    VirtualRig rig(std::move(scenario));
    DriverLogCapture log;
    EXPECT_FALSE(rig.start());
    EXPECT_FALSE(rig.driver->isRunning());
    EXPECT_EQ(rig.host->liveStreams(), 0);
    EXPECT_EQ(log.count("nao foi possivel abrir dispositivo de captura ou renderizacao"), 5u);
    EXPECT_EQ(rig.driver->deviceSheet(), "");
}

// A pedal that is input, output and default output: which output replaces it.
struct PedalCase {
    const char* name;
    std::vector<const char*> otherOutputs;
    const char* chosen;  // "" = none, and the open fails
};
class PedalProtection : public ::testing::TestWithParam<PedalCase> {};

TEST_P(PedalProtection, ChoosesAnotherOutputAwayFromThePedal)
{
    const PedalCase c = GetParam();
    Scenario scenario;
    // The pedal is the default for both directions and carries the pedal vendor id, which is what
    // turns the protection on.
    scenario.add(usbInterface("Cuvave", "CUVAVE Pedal").asDefault().vendor(kCuvaveUsbVendor));
    int n = 0;
    // Extra outputs get ids hw:CARD=Out0,DEV=0, hw:CARD=Out1,DEV=0 and so on, in table order.
    for (const char* name : c.otherOutputs) scenario.add(outputDevice("Out" + std::to_string(n++), name));
    scenario.recordFramesLimit = 4096;
    VirtualRig rig(std::move(scenario));
    DriverLogCapture log;
    const bool started = rig.start();
    // The pedal-is-the-output line is logged once per open attempt: once when the first start
    // succeeds, five times when every attempt fails.
    EXPECT_EQ(log.count("CUVAVE: a saida escolhida e a propria pedaleira"), started ? 1u : 5u);
    if (std::string(c.chosen).empty()) {
        EXPECT_FALSE(started);
        EXPECT_EQ(log.count("CUVAVE: nenhuma outra saida no PC — conecte um fone ou caixa no computador"), 5u);
        return;
    }
    ASSERT_TRUE(started);
    EXPECT_EQ(rig.host->runningEndpoint(Direction::Render), c.chosen);
    EXPECT_EQ(rig.host->runningEndpoint(Direction::Capture), "hw:CARD=Cuvave,DEV=0");
    EXPECT_EQ(log.count(" (saida do PC longe da pedaleira) id="), 1u);
}

// With HDMI and a headset, the headset (Out1) is taken. HDMI alone is accepted. A lone
// virtual-cable output is not taken, so every open fails.
INSTANTIATE_TEST_SUITE_P(Outputs, PedalProtection,
                         ::testing::Values(PedalCase{"HdmiAndHeadset", {"HDMI Output", "USB Headset"}, "hw:CARD=Out1,DEV=0"},
                                           PedalCase{"OnlyHdmi", {"HDMI Output"}, "hw:CARD=Out0,DEV=0"},
                                           PedalCase{"OnlyVirtualCable", {"VB-Audio Cable"}, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pedal is default capture only while speakers are default render, so no output needs
// replacing, yet the protection is still reported as on.
TEST(PedalProtection, PedalInputWithAnotherDefaultOutputIsLeftAlone)
{
    Scenario scenario;
    VirtualDevice pedal = usbInterface("Cuvave", "CUVAVE Pedal").vendor(kCuvaveUsbVendor);
    pedal.defaultCapture = true;
    scenario.add(pedal);
    VirtualDevice speakers = outputDevice("PCH", "Speakers");
    speakers.defaultRender = true;
    scenario.add(speakers);
    scenario.recordFramesLimit = 4096;
    VirtualRig rig(std::move(scenario));
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    // Device time runs for 50 ms so both streams are live before the running endpoints are read.
    rig.host->runFor(50ms);
    EXPECT_EQ(rig.host->runningEndpoint(Direction::Render), "hw:CARD=PCH,DEV=0");
    EXPECT_EQ(log.count("CUVAVE: a saida escolhida"), 0u);
    EXPECT_EQ(log.count("CUVAVE na entrada: protecao de microfonia LIGADA, saida fora da pedaleira"), 1u);
}

}  // namespace
}  // namespace quillo::test
