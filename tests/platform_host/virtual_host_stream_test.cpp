// The virtual host's streams, driven through the host interface as the driver
// drives them: what is captured must be the scripted signal, what is rendered
// must be recorded as written, and device time must move only by the clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "allocation_guard.h"
#include "host_test_support.h"

namespace quillo::test {
namespace {

using dsp::platform::CapturePacket;
using dsp::platform::DeviceSnapshot;
using dsp::platform::Scenario;
using dsp::platform::usbInterface;
using dsp::platform::VirtualClock;
using dsp::platform::VirtualSignal;
using dsp::platform::WaitResult;

// 2 in / 2 out; input 1 silent, input 2 a 441 Hz tone, as a guitar on input 2.
Scenario duplexScenario()
{
    Scenario s;
    // The input index is zero-based, so index 1 is the second input; index 0 gets no signal and
    // the loop below expects it to read exactly 0.0f.
    s.add(usbInterface("Usb", "USB Audio CODEC").asDefault().input(1, VirtualSignal::sine(441.0, 0.5f)));
    return s;
}

TEST(VirtualHostStreams, SharedDuplexRunsThirtySecondsOfDeviceTimeSampleExact)
{
    Scenario scenario = duplexScenario();
    // 31 s at 48 kHz is 1,488,000 frames, more than the 1,440,000 the loop renders, so the
    // recording keeps every frame and the sizes asserted after the loop can equal the frame count.
    scenario.recordFramesLimit = 31 * 48000;
    VirtualAudioHost host(scenario);
    // Built with the same frequency and level as the scenario's input, so captured samples can be
    // compared with exact float equality rather than a tolerance.
    const VirtualSignal tone = VirtualSignal::sine(441.0, 0.5f);

    // A 10 ms shared buffer at 48 kHz gives the 480-frame device period that every packet below is
    // checked against.
    auto capture = openStream(host, Direction::Capture, kUsb, ShareMode::Shared, float48k(), 10 * kMs);
    auto render = openStream(host, Direction::Render, kUsb, ShareMode::Shared, float48k(), 10 * kMs);
    ASSERT_TRUE(capture && render);
    ASSERT_EQ(capture->start(), Status::Ok);
    ASSERT_EQ(render->start(), Status::Ok);

    // Capture packet -> render, as a pass-through loop would, with the render's
    // second channel carrying a ramp so both channels are checked.
    uint64_t frame = 0;
    uint64_t wrongSamples = 0;
    uint32_t wrongPacketSizes = 0;
    uint32_t failedCalls = 0;
    // Device time moves only through this clock, so sleepMs stands in for the wait a real driver
    // would do between packets.
    auto& clock = host.clock();
    {
        // Everything in this scope is the audio-thread path; the scope counts heap allocations
        // made inside it, and the loop must make none.
        AudioThreadScope scope;
        // The bound is inclusive, so the packet that completes at exactly 30 s is still read: 3000
        // packets of 480 frames, 1,440,000 in all.
        while (host.elapsed() <= 30s) {
            uint32_t next = 0;
            failedCalls += capture->nextPacketSize(next) != Status::Ok;
            // No packet is ready yet: advance device time by 1 ms instead of spinning, so each 10
            // ms period yields exactly one packet.
            if (next == 0) {
                clock.sleepMs(1);
                continue;
            }
            CapturePacket packet;
            failedCalls += capture->getCaptureBuffer(packet) != Status::Ok;
            // A packet counts as wrong if it is not one full period or carries the discontinuity
            // or silent flag.
            wrongPacketSizes += packet.frames != 480 || packet.discontinuity || packet.silent;
            // The data is read as interleaved two-channel float, two values per frame, matching
            // float48k.
            const auto* in = reinterpret_cast<const float*>(packet.data);
            std::byte* out = nullptr;
            // The render buffer is requested with the captured frame count, so rendered frames
            // track captured frames one to one.
            failedCalls += render->getRenderBuffer(packet.frames, out) != Status::Ok;
            auto* o = reinterpret_cast<float*>(out);
            for (uint32_t i = 0; i < packet.frames; ++i, ++frame) {
                wrongSamples += in[2 * i] != 0.0f;
                // frame counts from stream start, so this demands that capture begins at signal
                // frame 0 and never skips or repeats a frame.
                wrongSamples += in[2 * i + 1] != tone.at(frame, 48000);
                o[2 * i] = in[2 * i + 1];
                // A ramp of 0.000 to 0.999 repeating every 1000 frames, different on neighbouring
                // frames, so a shifted or dropped frame in the recording shows up as a mismatch.
                o[2 * i + 1] = static_cast<float>(frame % 1000) / 1000.0f;
            }
            // The false flag marks the buffer as real data, unlike the silent pre-fill in the
            // exclusive test; render is released before capture is given back.
            failedCalls += render->releaseRenderBuffer(packet.frames, false) != Status::Ok;
            failedCalls += capture->releaseCaptureBuffer(packet.frames) != Status::Ok;
        }
        EXPECT_EQ(scope.allocations(), 0);
    }

    EXPECT_EQ(failedCalls, 0u);
    EXPECT_EQ(wrongPacketSizes, 0u);
    EXPECT_EQ(wrongSamples, 0u);
    EXPECT_EQ(frame, 30u * 48000u);  // one 480-frame packet every 10 ms, the last at exactly 30 s
    // Both counters must equal the loop's own frame count: the host neither lost nor duplicated a
    // frame in either direction.
    EXPECT_EQ(host.framesCaptured(kUsb), frame);
    EXPECT_EQ(host.framesWritten(kUsb), frame);
    EXPECT_TRUE(host.underruns(kUsb).empty());
    EXPECT_TRUE(host.overruns(kUsb).empty());

    // Channel 0 should hold the tone copied from the second input and channel 1 the ramp, each
    // frame for frame.
    const std::vector<float> left = host.recorded(kUsb, 0);
    const std::vector<float> right = host.recorded(kUsb, 1);
    ASSERT_EQ(left.size(), frame);
    ASSERT_EQ(right.size(), frame);
    uint64_t recordMismatches = 0;
    for (uint64_t n = 0; n < frame; ++n) {
        recordMismatches += left[n] != tone.at(n, 48000);
        recordMismatches += right[n] != static_cast<float>(n % 1000) / 1000.0f;
    }
    EXPECT_EQ(recordMismatches, 0u);
}

// The capture packet is the device period, whatever the share mode asks.
struct PacketCase {
    const char* name;
    ShareMode mode;
    // At 48 kHz, 10 ms is 480 frames, 3 ms is 144 and 5 ms is 240.
    Hns duration;
    uint32_t bufferFrames;
    uint32_t packetFrames;
};

class VirtualHostPackets : public ::testing::TestWithParam<PacketCase> {};

TEST_P(VirtualHostPackets, CaptureComesInPacketsOfTheDevicePeriod)
{
    const PacketCase& c = GetParam();
    VirtualAudioHost host(duplexScenario());
    // Exclusive streams are opened as 24-bit-in-32 integer stereo rather than the shared float
    // format.
    const StreamFormat format =
        c.mode == ShareMode::Shared ? float48k() : StreamFormat{48000, 2, SampleFormat::Int24In32};
    auto capture = openStream(host, Direction::Capture, kUsb, c.mode, format, c.duration);
    ASSERT_TRUE(capture);
    uint32_t buffer = 0;
    ASSERT_EQ(capture->bufferFrames(buffer), Status::Ok);
    EXPECT_EQ(buffer, c.bufferFrames);
    ASSERT_EQ(capture->start(), Status::Ok);

    // Poll every millisecond for 200 ms: every packet has the same size, and
    // together they are exactly the frames the device produced.
    uint64_t total = 0;
    // Every 1 ms step drains all pending packets, so none are left over when the next step starts.
    for (int ms = 0; ms < 200; ++ms) {
        host.clock().sleepMs(1);
        uint32_t next = 0;
        ASSERT_EQ(capture->nextPacketSize(next), Status::Ok);
        while (next > 0) {
            CapturePacket packet;
            ASSERT_EQ(capture->getCaptureBuffer(packet), Status::Ok);
            EXPECT_EQ(packet.frames, c.packetFrames);
            total += packet.frames;
            ASSERT_EQ(capture->releaseCaptureBuffer(packet.frames), Status::Ok);
            ASSERT_EQ(capture->nextPacketSize(next), Status::Ok);
        }
    }
    // 200 ms at 48 frames per ms is 9600 frames, cut down to whole packets: for 480 or 240 that is
    // 9600, for 144 it is 66 packets, 9504 frames.
    EXPECT_EQ(total, 200u * 48u / c.packetFrames * c.packetFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, VirtualHostPackets,
    ::testing::Values(PacketCase{"SharedDefaultPeriod", ShareMode::Shared, 10 * kMs, 480, 480},
                      PacketCase{"SharedMinimumPeriod", ShareMode::Shared, 3 * kMs, 144, 144},
                      // 2048 frames at 48 kHz, the driver's fall-back duration
                      PacketCase{"SharedLongBuffer", ShareMode::Shared, 426667, 2048, 480},
                      PacketCase{"ExclusiveThreeMs", ShareMode::Exclusive, 3 * kMs, 144, 144},
                      PacketCase{"ExclusiveFiveMs", ShareMode::Exclusive, 5 * kMs, 240, 240}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualHostStreams, ExclusiveEventsComeOncePerPeriodRenderFirst)
{
    VirtualAudioHost host(duplexScenario());
    const StreamFormat format{48000, 2, SampleFormat::Int24In32};
    // Render is opened and pre-filled before either stream starts; at 3 ms a period is 144 frames.
    auto render = openStream(host, Direction::Render, kUsb, ShareMode::Exclusive, format, 3 * kMs);
    auto capture = openStream(host, Direction::Capture, kUsb, ShareMode::Exclusive, format, 3 * kMs);
    ASSERT_TRUE(render && capture);
    std::byte* data = nullptr;
    ASSERT_EQ(render->getRenderBuffer(144, data), Status::Ok);  // silent pre-fill, one period
    ASSERT_EQ(render->releaseRenderBuffer(144, true), Status::Ok);
    ASSERT_EQ(render->start(), Status::Ok);
    ASSERT_EQ(capture->start(), Status::Ok);

    // waitForEvents reports the signalled stream as its position here: 0 for render, 1 for
    // capture.
    IStream* const both[] = {render.get(), capture.get()};
    int renderEvents = 0;
    int captureEvents = 0;
    int captureWithoutTimeMoving = 0;
    auto lastRender = host.elapsed();
    bool evenSpacing = true;
    // 300 ms of 3 ms periods is 100 periods, hence 100 events of each kind expected.
    while (host.elapsed() < 300ms) {
        const WaitResult r = host.waitForEvents(both, 200);
        ASSERT_EQ(r.kind, WaitResult::Kind::Signalled);
        // After each render event the capture event is consumed at once in this branch; the
        // asserted totals of 100 require every capture event to arrive here, so the else branch
        // should never run.
        if (r.index == 0) {
            ++renderEvents;
            // lastRender starts at the start time, so even the first render event must come
            // exactly 3 ms after it.
            evenSpacing = evenSpacing && host.elapsed() - lastRender == 3ms;
            lastRender = host.elapsed();
            ASSERT_EQ(render->getRenderBuffer(144, data), Status::Ok);
            ASSERT_EQ(render->releaseRenderBuffer(144, true), Status::Ok);
            // Both devices ticked together: the capture event is still set.
            const auto before = host.elapsed();
            const WaitResult c = host.waitForEvents(std::span<IStream* const>(&both[1], 1), 200);
            ASSERT_EQ(c.kind, WaitResult::Kind::Signalled);
            // Counts capture events found at the same device time as the render event, proving
            // both devices ticked on the same clock step.
            captureWithoutTimeMoving += host.elapsed() == before;
            ++captureEvents;
            CapturePacket packet;
            ASSERT_EQ(capture->getCaptureBuffer(packet), Status::Ok);
            EXPECT_EQ(packet.frames, 144u);
            ASSERT_EQ(capture->releaseCaptureBuffer(packet.frames), Status::Ok);
        } else {
            ++captureEvents;
        }
    }
    EXPECT_TRUE(evenSpacing);
    EXPECT_EQ(renderEvents, 100);
    EXPECT_EQ(captureEvents, 100);
    EXPECT_EQ(captureWithoutTimeMoving, 100);
    EXPECT_TRUE(host.underruns(kUsb).empty());
}

// Every sample format the driver may meet: the capture bytes are the signal in
// that encoding (checked by decoding them here), and what is rendered comes
// back within one step of the format.
struct FormatCase {
    const char* name;
    SampleFormat format;
    // Bytes per sample; with one channel it is also bytes per frame, which the test checks against
    // the format.
    uint32_t bytes;
    double lsb;  // one step, in full-scale units
};

// Reads little-endian bytes into a zeroed four-byte array, so formats shorter than four bytes
// leave the upper bytes at zero.
double decode(const std::byte* p, const FormatCase& c)
{
    uint8_t b[4] = {};
    std::memcpy(b, p, c.bytes);
    switch (c.format) {
    case SampleFormat::Float32: {
        float x;
        std::memcpy(&x, b, 4);
        return x;
    }
    // Scaled by 32767: 0x7FFF decodes to 1.0 and 0x8000 to about -1.00003.
    case SampleFormat::Int16: return static_cast<int16_t>(b[0] | b[1] << 8) / 32767.0;
    case SampleFormat::Int24Packed: {
        int32_t v = b[0] | b[1] << 8 | b[2] << 16;
        // Sign-extends the 24-bit value: 0xFFFFFF becomes -1 and 0x800000 becomes -8388608.
        if (v & 0x800000) v -= 0x1000000;
        return v / 8388607.0;
    }
    case SampleFormat::Int24In32: {
        EXPECT_EQ(b[0], 0) << "24-in-32 is left-justified: the low byte stays 0";
        int32_t v = b[1] | b[2] << 8 | b[3] << 16;
        if (v & 0x800000) v -= 0x1000000;
        return v / 8388607.0;
    }
    case SampleFormat::Int32: {
        // The bytes are assembled as unsigned, so shifting into bit 31 is defined, and only then
        // reinterpreted as signed.
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
        return v / 2147483647.0;
    }
    }
    // Reached only for a format value the switch does not list.
    return 0.0;
}

// The inverse of decode, rounding to the nearest step; full scale -1.0 encodes as -32767 for
// Int16, not -32768.
void encode(double x, std::byte* p, const FormatCase& c)
{
    uint8_t b[4] = {};
    switch (c.format) {
    case SampleFormat::Float32: {
        const auto f = static_cast<float>(x);
        std::memcpy(b, &f, 4);
        break;
    }
    case SampleFormat::Int16: {
        const auto v = static_cast<int16_t>(std::lround(x * 32767.0));
        b[0] = v & 0xFF;
        b[1] = (v >> 8) & 0xFF;
        break;
    }
    case SampleFormat::Int24Packed:
    case SampleFormat::Int24In32: {
        const auto v = static_cast<int32_t>(std::lround(x * 8388607.0));
        // A shift of 1 writes the 24 bits into the upper three bytes and leaves the low byte zero,
        // which decode checks for.
        const int shift = c.format == SampleFormat::Int24In32 ? 1 : 0;
        b[shift + 0] = v & 0xFF;
        b[shift + 1] = (v >> 8) & 0xFF;
        b[shift + 2] = (v >> 16) & 0xFF;
        break;
    }
    case SampleFormat::Int32: {
        // llround, since x times 2147483647 can exceed the range lround is guaranteed to return on
        // every platform.
        const auto v = static_cast<int32_t>(std::llround(x * 2147483647.0));
        for (int i = 0; i < 4; ++i) b[i] = (static_cast<uint32_t>(v) >> (8 * i)) & 0xFF;
        break;
    }
    }
    std::memcpy(p, b, c.bytes);
}

class VirtualHostFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(VirtualHostFormats, CapturedAndRenderedSamplesKeepTheirValueInTheFormat)
{
    const FormatCase& c = GetParam();
    // A full-scale ramp from -1 to +1 over one 240-frame period, on one channel.
    std::vector<float> ramp(240);
    // ramp[0] is -1 and ramp[239] is +1, a step of 2/239 between frames, so both full-scale ends
    // are tested.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = -1.0f + 2.0f * static_cast<float>(i) / 239.0f;
    Scenario scenario;
    auto device = usbInterface("Usb", "USB Audio CODEC", 1, 1).input(0, VirtualSignal::samples(ramp));
    // Limiting each direction's exclusive formats to this one at 48 kHz lets the one-channel
    // exclusive open below accept it.
    device.capture->exclusiveFormats = {{48000, c.format}};
    device.render->exclusiveFormats = {{48000, c.format}};
    scenario.add(device);
    VirtualAudioHost host(scenario);
    const StreamFormat format{48000, 1, c.format};
    EXPECT_EQ(format.bytesPerFrame(), c.bytes);

    auto capture = openStream(host, Direction::Capture, kUsb, ShareMode::Exclusive, format, 5 * kMs);
    auto render = openStream(host, Direction::Render, kUsb, ShareMode::Exclusive, format, 5 * kMs);
    ASSERT_TRUE(capture && render);
    ASSERT_EQ(capture->start(), Status::Ok);
    // Exactly one 5 ms period of device time, so exactly one full 240-frame packet is ready.
    host.clock().sleepMs(5);
    CapturePacket packet;
    ASSERT_EQ(capture->getCaptureBuffer(packet), Status::Ok);
    ASSERT_EQ(packet.frames, 240u);
    double worstCapture = 0.0;
    for (uint32_t i = 0; i < 240; ++i)
        worstCapture = std::max(worstCapture, std::abs(decode(packet.data + i * c.bytes, c) - ramp[i]));
    EXPECT_LE(worstCapture, c.lsb);

    std::byte* out = nullptr;
    ASSERT_EQ(render->getRenderBuffer(240, out), Status::Ok);
    for (uint32_t i = 0; i < 240; ++i) encode(ramp[i], out + i * c.bytes, c);
    ASSERT_EQ(render->releaseRenderBuffer(240, false), Status::Ok);
    const std::vector<float> recorded = host.recorded(kUsb, 0);
    ASSERT_EQ(recorded.size(), 240u);
    double worstRender = 0.0;
    // recorded holds the rendered samples decoded back to float, compared with the ramp that was
    // encoded into the buffer.
    for (uint32_t i = 0; i < 240; ++i) worstRender = std::max(worstRender, std::abs(double{recorded[i]} - ramp[i]));
    EXPECT_LE(worstRender, c.lsb);
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, VirtualHostFormats,
    ::testing::Values(FormatCase{"Float32", SampleFormat::Float32, 4, 0.0},
                      FormatCase{"Int16", SampleFormat::Int16, 2, 1.0 / 32767},
                      FormatCase{"Int24Packed", SampleFormat::Int24Packed, 3, 1.0 / 8388607},
                      FormatCase{"Int24In32", SampleFormat::Int24In32, 4, 1.0 / 8388607},
                      // the float ramp itself carries only 24 bits
                      FormatCase{"Int32", SampleFormat::Int32, 4, 1.0 / 16777216}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader that stalls for 200 ms of real time, longer than the capture buffer:
// on real time the device loses the frames it could not hold, on its own clock
// the device waits for the reader and the input arrives whole.
TEST(VirtualHostStreams, OnItsOwnClockALateReaderLosesNoInput)
{
    struct Case {
        VirtualClock::Mode mode;
        bool lost;
    };
    // On real time the device keeps running during the stall and must report a discontinuity; on
    // its own clock it must not.
    for (const Case c : {Case{VirtualClock::Mode::RealTime, true}, Case{VirtualClock::Mode::OwnClock, false}}) {
        SCOPED_TRACE(c.mode == VirtualClock::Mode::OwnClock ? "own clock" : "real time");
        VirtualAudioHost host(duplexScenario(), c.mode);
        auto capture = openStream(host, Direction::Capture, kUsb, ShareMode::Shared, float48k(), 10 * kMs);
        ASSERT_TRUE(capture);
        ASSERT_EQ(capture->start(), Status::Ok);
        const auto startedAt = host.elapsed();
        // A real 200 ms sleep, twenty times the 10 ms buffer, with no host call that could move
        // the own clock.
        std::this_thread::sleep_for(200ms);  // the stall: no call into the host
        bool discontinuity = false;
        uint64_t frames = 0;
        // Reads on for 300 ms of device time measured from start, however much real time passed.
        while (host.elapsed() - startedAt < 300ms) {
            uint32_t next = 0;
            ASSERT_EQ(capture->nextPacketSize(next), Status::Ok);
            if (next == 0) {
                host.clock().sleepMs(1);
                continue;
            }
            CapturePacket packet;
            ASSERT_EQ(capture->getCaptureBuffer(packet), Status::Ok);
            discontinuity = discontinuity || packet.discontinuity;
            frames += packet.frames;
            ASSERT_EQ(capture->releaseCaptureBuffer(packet.frames), Status::Ok);
        }
        EXPECT_EQ(discontinuity, c.lost);
        // 48000 × 280 / 1000 is 13,440 frames: at least 280 of the 300 ms of input must arrive.
        if (!c.lost) EXPECT_GE(frames, 48000u * 280 / 1000) << "every period of device time reached the reader";
    }
}

TEST(VirtualHostStreams, EnumerationListsEveryEndpointWithItsIdentity)
{
    Scenario scenario;
    scenario.add(usbInterface("Usb", "USB Audio CODEC").vendor(0x301A));
    scenario.add(dsp::platform::outputDevice("HDMI", "HDA Intel HDMI").asDefault());
    VirtualAudioHost host(scenario);
    DeviceSnapshot snapshot;
    ASSERT_EQ(host.enumerateDevices(snapshot), Status::Ok);

    // The USB interface has both directions and the HDMI device only render, giving one capture
    // and two render endpoints.
    ASSERT_EQ(snapshot.active(Direction::Capture).size(), 1u);
    ASSERT_EQ(snapshot.active(Direction::Render).size(), 2u);
    EXPECT_EQ(snapshot.active(Direction::Render)[0]->id, kUsb);  // scenario order
    // Only the HDMI device is marked default and it has no capture side, so no capture endpoint is
    // default.
    EXPECT_EQ(snapshot.defaultEndpoint(Direction::Capture), nullptr);
    ASSERT_NE(snapshot.defaultEndpoint(Direction::Render), nullptr);
    EXPECT_EQ(snapshot.defaultEndpoint(Direction::Render)->friendlyName, "HDA Intel HDMI");
    const auto* usbIn = snapshot.find(Direction::Capture, kUsb);
    const auto* usbOut = snapshot.find(Direction::Render, kUsb);
    ASSERT_TRUE(usbIn && usbOut);
    EXPECT_EQ(usbIn->usbVendorId, 0x301A);
    EXPECT_EQ(usbIn->containerId, usbOut->containerId);  // one physical device
    // The HDMI render endpoint is looked up by its own id and must sit in a different container
    // from the USB device.
    EXPECT_NE(usbOut->containerId, snapshot.find(Direction::Render, "hw:CARD=HDMI,DEV=0")->containerId);
    EXPECT_EQ(snapshot.find(Direction::Capture, "hw:CARD=HDMI,DEV=0"), nullptr);  // output only
}

}  // namespace
}  // namespace quillo::test
