// Every fault a scenario scripts must appear at the call and the moment it was
// scripted for, and nowhere else.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "host_test_support.h"

namespace quillo::test {
namespace {

using dsp::platform::Call;
using dsp::platform::CapturePacket;
using dsp::platform::DeviceSnapshot;
using dsp::platform::EndpointState;
using dsp::platform::ExclusiveFormat;
using dsp::platform::Scenario;
using dsp::platform::StreamPosition;
using dsp::platform::usbInterface;
using dsp::platform::VirtualSignal;
using dsp::platform::WaitResult;

// One default USB interface with seeded noise on input 0, which enumerates as two endpoints, one
// per direction (see the snapshot size below). readFor regenerates the same noise to recover frame
// positions.
Scenario oneInterface()
{
    Scenario s;
    s.add(usbInterface("Usb", "USB Audio CODEC").asDefault().input(0, VirtualSignal::noise(0.5f, 7)));
    return s;
}

// Each iteration activates into a fresh local pointer that is dropped at the end of the loop, so
// every status comes from an independent activation attempt.
std::vector<Status> activations(VirtualAudioHost& host, Direction d, int n)
{
    std::vector<Status> out;
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<IStream> s;
        out.push_back(host.activate(d, kUsb, s));
    }
    return out;
}

TEST(VirtualHostFaults, ScriptedCallFailuresHitOnlyTheCallsTheyName)
{
    Scenario scenario = oneInterface();
    // Without a time or count filter other than times(4), the first four capture activations fail
    // and later ones succeed; render activations are not matched at all.
    scenario.fail(Call::Activate).on(Direction::Capture).with(Status::DeviceInUse).times(4);
    // This failure has no count, so it matches every shared-mode capture initialize asking for
    // exactly 3 ms, and only that duration.
    scenario.fail(Call::Initialize).on(Direction::Capture).inMode(ShareMode::Shared).forDuration(3 * kMs)
        .with(Status::AccessDenied);
    // after(1).times(1) lets the first render start through and fails only the second.
    scenario.fail(Call::Start).on(Direction::Render).after(1).times(1);
    // With no status given, the failure reports Status::Fail on every call.
    scenario.fail(Call::DevicePeriods);
    scenario.fail(Call::InitThread).times(1);
    VirtualAudioHost host(scenario);

    // times(1) makes only the first InitThread fail; the second succeeds.
    EXPECT_EQ(host.initThread(), Status::Fail);
    EXPECT_EQ(host.initThread(), Status::Ok);

    const std::vector<Status> expected = {Status::DeviceInUse, Status::DeviceInUse, Status::DeviceInUse,
                                          Status::DeviceInUse, Status::Ok, Status::Ok};
    EXPECT_EQ(activations(host, Direction::Capture, 6), expected);
    EXPECT_EQ(activations(host, Direction::Render, 2), (std::vector<Status>{Status::Ok, Status::Ok}));

    std::unique_ptr<IStream> capture;
    ASSERT_EQ(host.activate(Direction::Capture, kUsb, capture), Status::Ok);
    Hns def = -1, min = -1;
    // Both outputs start at −1, so the zeros checked next show that the failing call still writes
    // its outputs.
    EXPECT_EQ(capture->devicePeriods(def, min), Status::Fail);
    EXPECT_EQ(def, 0);
    EXPECT_EQ(min, 0);
    // The low-latency duration is refused on every try, the default one is taken.
    for (int retry = 0; retry < 3; ++retry)
        EXPECT_EQ(capture->initialize(ShareMode::Shared, float48k(), 3 * kMs, 0), Status::AccessDenied);
    // A 10 ms duration does not match the 3 ms filter, so this attempt succeeds on the same
    // stream.
    EXPECT_EQ(capture->initialize(ShareMode::Shared, float48k(), 10 * kMs, 0), Status::Ok);

    // The render start fails on its second call only.
    for (int i = 0; i < 3; ++i) {
        // A new stream each pass, yet only start #2 fails: the count of start calls spans streams
        // on the host, not one stream.
        auto render = openStream(host, Direction::Render, kUsb, ShareMode::Shared, float48k(), 10 * kMs);
        ASSERT_TRUE(render);
        EXPECT_EQ(render->start(), i == 1 ? Status::Fail : Status::Ok) << "start #" << i + 1;
    }
}

TEST(VirtualHostFaults, EnumerationFailureGivesAnEmptySnapshot)
{
    Scenario scenario = oneInterface();
    scenario.fail(Call::Enumerate).times(1);
    VirtualAudioHost host(scenario);
    DeviceSnapshot snapshot;
    EXPECT_EQ(host.enumerateDevices(snapshot), Status::Fail);
    // A failed enumeration leaves the snapshot empty rather than stale.
    EXPECT_TRUE(snapshot.endpoints.empty());
    EXPECT_EQ(host.enumerateDevices(snapshot), Status::Ok);
    EXPECT_EQ(snapshot.endpoints.size(), 2u);
}

TEST(VirtualHostFaults, UnplugInvalidatesOpenStreamsAtItsMomentAndPlugInBringsTheDeviceBack)
{
    Scenario scenario = oneInterface();
    scenario.at(2s).unplug(kUsb);
    scenario.at(3500ms).plugIn(kUsb);
    VirtualAudioHost host(scenario);
    auto capture = openStream(host, Direction::Capture, kUsb, ShareMode::Shared, float48k(), 10 * kMs);
    ASSERT_TRUE(capture);
    ASSERT_EQ(capture->start(), Status::Ok);

    // Poll as the shared loop does until the first failure.
    Status failure = Status::Ok;
    // The loop polls as the shared loop does: read a packet when one is ready, otherwise advance
    // device time by 1 ms. It stops at the first failing poll.
    while (host.elapsed() < 5s) {
        uint32_t next = 0;
        failure = capture->nextPacketSize(next);
        if (failure != Status::Ok) break;
        CapturePacket packet;
        if (next > 0 && capture->getCaptureBuffer(packet) == Status::Ok)
            capture->releaseCaptureBuffer(packet.frames);
        else
            host.clock().sleepMs(1);
    }
    EXPECT_EQ(failure, Status::DeviceInvalidated);
    // The failure surfaces on the first poll at the unplug moment, with no device time lost after
    // it.
    EXPECT_EQ(host.elapsed(), 2s);
    // A 10 ms packet at 48 kHz is 480 frames. The packets completing at 10, 20 … 1990 ms make 199.
    EXPECT_EQ(host.framesCaptured(kUsb), 199u * 480u);  // the packet due at 2 s never came

    DeviceSnapshot snapshot;
    ASSERT_EQ(host.enumerateDevices(snapshot), Status::Ok);
    ASSERT_NE(snapshot.find(Direction::Capture, kUsb), nullptr);
    // An unplugged endpoint is still listed, but as NotPresent and no longer the default.
    EXPECT_EQ(snapshot.find(Direction::Capture, kUsb)->state, EndpointState::NotPresent);
    EXPECT_EQ(snapshot.defaultEndpoint(Direction::Capture), nullptr);
    std::unique_ptr<IStream> again;
    // Activating an unplugged device gives DeviceInvalidated, unlike a removed one, which gives
    // NotFound.
    EXPECT_EQ(host.activate(Direction::Capture, kUsb, again), Status::DeviceInvalidated);

    // 2 s plus 1.5 s reaches the 3.5 s plug-in moment.
    host.clock().sleepMs(1500);
    ASSERT_EQ(host.enumerateDevices(snapshot), Status::Ok);
    EXPECT_EQ(snapshot.defaultEndpoint(Direction::Capture)->id, kUsb);
    again = openStream(host, Direction::Capture, kUsb, ShareMode::Shared, float48k(), 10 * kMs);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->start(), Status::Ok);
    uint32_t next = 0;
    EXPECT_EQ(capture->nextPacketSize(next), Status::DeviceInvalidated);  // the old stream stays dead
    capture.reset();
    // Once the dead stream is destroyed, only the reopened stream counts as live.
    EXPECT_EQ(host.liveStreams(), 1);
}

TEST(VirtualHostFaults, RemovedDeviceIsNoLongerKnown)
{
    Scenario scenario = oneInterface();
    scenario.at(1s).remove(kUsb);
    VirtualAudioHost host(scenario);
    // 1000 ms of device time reaches the 1 s removal.
    host.clock().sleepMs(1000);
    DeviceSnapshot snapshot;
    ASSERT_EQ(host.enumerateDevices(snapshot), Status::Ok);
    EXPECT_EQ(snapshot.find(Direction::Render, kUsb), nullptr);
    std::unique_ptr<IStream> s;
    EXPECT_EQ(host.activate(Direction::Render, kUsb, s), Status::NotFound);
}

TEST(VirtualHostFaults, ExclusiveFormatsPeriodsAndAlignmentAreRefusedAsScripted)
{
    Scenario scenario;
    auto device = usbInterface("Usb", "USB Audio CODEC");
    // In exclusive mode the render side accepts only 44.1 kHz packed 24-bit; the minimum period is
    // 2 ms and periods must be whole multiples of 144 frames.
    device.render->exclusiveFormats = {ExclusiveFormat{44100, SampleFormat::Int24Packed}};
    device.render->minimumPeriod = 20000;  // 2 ms
    device.render->alignFrames = 144;
    scenario.add(device);
    VirtualAudioHost host(scenario);
    std::unique_ptr<IStream> render;
    ASSERT_EQ(host.activate(Direction::Render, kUsb, render), Status::Ok);

    struct Ask {
        StreamFormat format;
        Status expected;
    };
    // Changing any one of rate, sample format or channel count away from the accepted stereo 44.1
    // kHz packed combination is refused.
    for (const Ask& a : {Ask{{48000, 2, SampleFormat::Int24Packed}, Status::UnsupportedFormat},
                         Ask{{44100, 2, SampleFormat::Int24Packed}, Status::Ok},
                         Ask{{44100, 2, SampleFormat::Int16}, Status::UnsupportedFormat},
                         Ask{{44100, 1, SampleFormat::Int24Packed}, Status::UnsupportedFormat}})
        EXPECT_EQ(render->isFormatSupported(ShareMode::Exclusive, a.format), a.expected);
    // Shared mode accepts 48 kHz float but refuses 44.1 kHz float.
    EXPECT_EQ(render->isFormatSupported(ShareMode::Shared, float48k()), Status::Ok);
    EXPECT_EQ(render->isFormatSupported(ShareMode::Shared, {44100, 2, SampleFormat::Float32}),
              Status::UnsupportedFormat);

    const StreamFormat exclusive{44100, 2, SampleFormat::Int24Packed};
    // 10000 hns is 1 ms, below the 2 ms minimum, so the period itself is refused before alignment
    // is checked.
    EXPECT_EQ(render->initialize(ShareMode::Exclusive, exclusive, 10000, 10000), Status::InvalidPeriod);
    // 3 ms at 44.1 kHz is 132 frames: not a multiple of 144, so 144 is proposed.
    EXPECT_EQ(render->initialize(ShareMode::Exclusive, exclusive, 3 * kMs, 3 * kMs), Status::BufferNotAligned);
    uint32_t proposed = 0;
    // After a BufferNotAligned refusal, bufferFrames reports the aligned size the device proposes.
    EXPECT_EQ(render->bufferFrames(proposed), Status::Ok);
    EXPECT_EQ(proposed, 144u);

    // The driver then activates a new stream and asks for exactly that period.
    ASSERT_EQ(host.activate(Direction::Render, kUsb, render), Status::Ok);
    // 144 frames at 44.1 kHz is 3.2653 ms, so 144·1e7/44100 ≈ 32653.06, rounded to 32653 hns.
    const Hns aligned = static_cast<Hns>(144 * 1e7 / 44100 + 0.5);
    ASSERT_EQ(render->initialize(ShareMode::Exclusive, exclusive, aligned, aligned), Status::Ok);
    uint32_t frames = 0;
    EXPECT_EQ(render->bufferFrames(frames), Status::Ok);
    EXPECT_EQ(frames, 144u);

    // The endpoint is now held: neither a second exclusive nor a shared stream gets in.
    std::unique_ptr<IStream> other;
    ASSERT_EQ(host.activate(Direction::Render, kUsb, other), Status::Ok);
    // An exclusive stream holds the endpoint against both modes; destroying it at render.reset()
    // lets the shared request through.
    EXPECT_EQ(other->initialize(ShareMode::Exclusive, exclusive, aligned, aligned), Status::DeviceInUse);
    EXPECT_EQ(other->initialize(ShareMode::Shared, float48k(), 10 * kMs, 0), Status::DeviceInUse);
    render.reset();
    EXPECT_EQ(other->initialize(ShareMode::Shared, float48k(), 10 * kMs, 0), Status::Ok);
}

TEST(VirtualHostFaults, SlowEventRhythmSignalsAtItsOwnInterval)
{
    Scenario scenario = oneInterface();
    // A zero minimum period lets the 128-frame request through, while events come on the 10 ms
    // rhythm instead of the period.
    scenario.devices[0].render->eventInterval = 10 * kMs;  // a 128-frame period asked for every 10 ms
    scenario.devices[0].render->minimumPeriod = 0;
    VirtualAudioHost host(scenario);
    // 128·1e7/48000 = 26666.67, truncated to 26666 hns, about 2.67 ms.
    const Hns period = static_cast<Hns>(128 * 1e7 / 48000);
    auto render = openStream(host, Direction::Render, kUsb, ShareMode::Exclusive,
                             {48000, 2, SampleFormat::Int24In32}, period);
    ASSERT_TRUE(render);
    ASSERT_EQ(render->start(), Status::Ok);
    IStream* const list[] = {render.get()};
    int events = 0;
    while (host.elapsed() < 400ms) {
        const WaitResult r = host.waitForEvents(list, 100);
        ASSERT_EQ(r.kind, WaitResult::Kind::Signalled);
        ++events;
        std::byte* data = nullptr;
        ASSERT_EQ(render->getRenderBuffer(128, data), Status::Ok);
        ASSERT_EQ(render->releaseRenderBuffer(128, true), Status::Ok);
    }
    // 400 ms at one event per 10 ms is 40 events, not the roughly 150 the 2.67 ms period alone
    // would give.
    EXPECT_EQ(events, 40);
}

TEST(VirtualHostFaults, StalledDeviceTimesOutWaitsAndStalledRenderKeepsItsPadding)
{
    Scenario scenario = oneInterface();
    scenario.at(100ms).stall(kUsb, Direction::Render);
    scenario.at(1s).resume(kUsb, Direction::Render);
    VirtualAudioHost host(scenario);
    auto render = openStream(host, Direction::Render, kUsb, ShareMode::Shared, float48k(), 10 * kMs);
    auto capture = openStream(host, Direction::Capture, kUsb, ShareMode::Shared, float48k(), 10 * kMs);
    ASSERT_TRUE(render && capture);
    ASSERT_EQ(render->start(), Status::Ok);
    ASSERT_EQ(capture->start(), Status::Ok);
    std::byte* data = nullptr;
    // One 480-frame period is queued before the 100 ms stall; it plays by 10 ms.
    ASSERT_EQ(render->getRenderBuffer(480, data), Status::Ok);
    ASSERT_EQ(render->releaseRenderBuffer(480, true), Status::Ok);

    host.clock().sleepMs(500);
    uint32_t padding = 0;
    ASSERT_EQ(render->currentPadding(padding), Status::Ok);
    EXPECT_EQ(padding, 0u);  // played at 10 ms
    ASSERT_EQ(render->getRenderBuffer(480, data), Status::Ok);
    ASSERT_EQ(render->releaseRenderBuffer(480, true), Status::Ok);
    // With 480 frames pending in the 10 ms (480-frame) buffer, not even one more frame fits.
    EXPECT_EQ(render->getRenderBuffer(1, data), Status::BufferTooLarge);
    // 500 + 499 = 999 ms, one millisecond short of the resume.
    host.clock().sleepMs(499);
    ASSERT_EQ(render->currentPadding(padding), Status::Ok);
    EXPECT_EQ(padding, 480u);  // nothing consumed while stalled
    uint32_t next = 0;
    ASSERT_EQ(capture->nextPacketSize(next), Status::Ok);
    EXPECT_EQ(next, 480u);  // the capture side kept going
    // The first 1 ms reaches the 1 s resume; the next 10 ms lets one period play.
    host.clock().sleepMs(1);
    host.clock().sleepMs(10);
    ASSERT_EQ(render->currentPadding(padding), Status::Ok);
    EXPECT_EQ(padding, 0u);  // resumed at 1 s, one period played by 1.01 s

    // Events: a stream that never signals ends the wait at its timeout, in device time.
    Scenario quiet = oneInterface();
    // The stall at 0 ms means no event ever fires, so the wait ends at its 200 ms timeout and the
    // virtual clock advances by exactly that much.
    quiet.at(0ms).stall(kUsb);
    VirtualAudioHost silentHost(quiet);
    auto ex = openStream(silentHost, Direction::Render, kUsb, ShareMode::Exclusive,
                         {48000, 2, SampleFormat::Int24In32}, 3 * kMs);
    ASSERT_TRUE(ex);
    ASSERT_EQ(ex->start(), Status::Ok);
    IStream* const list[] = {ex.get()};
    EXPECT_EQ(silentHost.waitForEvents(list, 200).kind, WaitResult::Kind::Timeout);
    EXPECT_EQ(silentHost.elapsed(), 200ms);
}

TEST(VirtualHostFaults, WaitFailureReportsItsErrorNumber)
{
    Scenario scenario = oneInterface();
    // From 50 ms of device time, one wait fails with error number 4.
    scenario.fail(Call::Wait).fromTime(50ms).error(4).times(1);
    VirtualAudioHost host(scenario);
    auto render = openStream(host, Direction::Render, kUsb, ShareMode::Exclusive,
                             {48000, 2, SampleFormat::Int24In32}, 5 * kMs);
    ASSERT_TRUE(render);
    ASSERT_EQ(render->start(), Status::Ok);
    IStream* const list[] = {render.get()};
    int signalled = 0;
    WaitResult r;
    while ((r = host.waitForEvents(list, 200)).kind == WaitResult::Kind::Signalled) ++signalled;
    EXPECT_EQ(r.kind, WaitResult::Kind::Failed);
    EXPECT_EQ(r.error, 4u);
    EXPECT_EQ(signalled, 10);  // events at 5 … 50 ms, the wait after 50 ms fails
    // times(1): the wait after the failure signals again.
    EXPECT_EQ(host.waitForEvents(list, 200).kind, WaitResult::Kind::Signalled);
}

// Reads every packet as it comes, returning the stream frame index each packet
// starts at (recovered from the noise signal) and its flags.
struct ReadPacket {
    // Device time at which the packet was read, not when it completed.
    std::chrono::nanoseconds time;
    uint64_t firstFrame;
    bool discontinuity;
    bool silent;
};

// readFor advances device time 1 ms at a time and drains every ready packet on each step, unless
// pauseAt returns true for that moment. Each packet's first sample, which is channel 0, is matched
// against a regenerated copy of the scenario's seeded noise to find the stream frame it starts at.
std::vector<ReadPacket> readFor(VirtualAudioHost& host, IStream& capture, std::chrono::nanoseconds until,
                                const std::function<bool(std::chrono::nanoseconds)>& pauseAt = {})
{
    const VirtualSignal noise = VirtualSignal::noise(0.5f, 7);
    std::vector<ReadPacket> packets;
    uint64_t guess = 0;
    while (host.elapsed() < until) {
        host.clock().sleepMs(1);
        if (pauseAt && pauseAt(host.elapsed())) continue;
        uint32_t next = 0;
        EXPECT_EQ(capture.nextPacketSize(next), Status::Ok);
        while (next > 0) {
            CapturePacket p;
            EXPECT_EQ(capture.getCaptureBuffer(p), Status::Ok);
            const float first = reinterpret_cast<const float*>(p.data)[0];
            while (noise.at(guess, 48000) != first) ++guess;  // frames only move forward
            packets.push_back({host.elapsed(), guess, p.discontinuity, p.silent});
            // The search resumes at the frame right after this packet, which is where the next
            // packet starts if none were lost.
            guess += p.frames;
            EXPECT_EQ(capture.releaseCaptureBuffer(p.frames), Status::Ok);
            EXPECT_EQ(capture.nextPacketSize(next), Status::Ok);
        }
    }
    return packets;
}

TEST(VirtualHostFaults, ScriptedOverrunLosesFramesAndFlagsTheNextPacket)
{
    Scenario scenario = oneInterface();
    // The overrun is scripted between the 1000 and 1010 ms packets; the silent packet is scripted
    // at 1.5 s.
    scenario.at(1005ms).captureOverrun(kUsb);
    scenario.at(1500ms).silentPacket(kUsb);
    VirtualAudioHost host(scenario);
    auto capture = openStream(host, Direction::Capture, kUsb, ShareMode::Shared, float48k(), 10 * kMs);
    ASSERT_TRUE(capture);
    ASSERT_EQ(capture->start(), Status::Ok);
    const auto packets = readFor(host, *capture, 2s);

    int flagged = 0;
    int silent = 0;
    for (size_t i = 1; i < packets.size(); ++i) {
        // Without loss, each packet starts 480 frames after the previous one, so any other start
        // must carry the discontinuity flag.
        const bool jumped = packets[i].firstFrame != packets[i - 1].firstFrame + 480;
        EXPECT_EQ(jumped, packets[i].discontinuity) << "packet " << i;
        flagged += packets[i].discontinuity;
        silent += packets[i].silent;
        if (packets[i].discontinuity) {
            EXPECT_EQ(packets[i].time, 1020ms);              // the packet of 1.01 s is lost
            EXPECT_EQ(packets[i].firstFrame, 101u * 480u);   // frames 100·480 … 101·480 are gone
        }
        if (packets[i].silent) {
            EXPECT_EQ(packets[i].time, 1500ms);  // the packet completing at 1.5 s is the next one out
        }
    }
    EXPECT_EQ(flagged, 1);
    EXPECT_EQ(silent, 1);
    const auto overruns = host.overruns(kUsb);
    ASSERT_EQ(overruns.size(), 1u);
    // The overrun is logged at 1010 ms, when the lost packet would have completed, and covers one
    // packet of 480 frames.
    EXPECT_EQ(overruns[0].time, 1010ms);
    EXPECT_EQ(overruns[0].frames, 480u);
}

TEST(VirtualHostFaults, ReaderThatFallsBehindOverrunsTheCaptureBuffer)
{
    VirtualAudioHost host(oneInterface());
    auto capture = openStream(host, Direction::Capture, kUsb, ShareMode::Shared, float48k(), 10 * kMs);
    ASSERT_TRUE(capture);
    ASSERT_EQ(capture->start(), Status::Ok);
    // No reads from 100 to 150 ms: the device holds two packets, three are lost.
    const auto packets = readFor(host, *capture, 300ms, [](auto t) { return t > 100ms && t < 150ms; });
    const auto overruns = host.overruns(kUsb);
    uint32_t lost = 0;
    for (const auto& o : overruns) lost += o.frames;
    EXPECT_EQ(lost, 3u * 480u);
    int flagged = 0;
    for (const auto& p : packets) flagged += p.discontinuity;
    EXPECT_EQ(flagged, 1);
    // 300 ms holds 30 packet completions, and every one was either captured or counted as lost.
    EXPECT_EQ(host.framesCaptured(kUsb) + lost, 30u * 480u);
}

TEST(VirtualHostFaults, LateWriterUnderrunsTheRenderDevice)
{
    VirtualAudioHost host(oneInterface());
    // 5 ms at 48 kHz is 240 frames per period.
    auto render = openStream(host, Direction::Render, kUsb, ShareMode::Exclusive,
                             {48000, 2, SampleFormat::Int24In32}, 5 * kMs);
    ASSERT_TRUE(render);
    std::byte* data = nullptr;
    // One period is queued before start so the device has data for its first 5 ms.
    ASSERT_EQ(render->getRenderBuffer(240, data), Status::Ok);
    ASSERT_EQ(render->releaseRenderBuffer(240, true), Status::Ok);
    ASSERT_EQ(render->start(), Status::Ok);
    IStream* const list[] = {render.get()};
    while (host.elapsed() < 100ms) {
        ASSERT_EQ(host.waitForEvents(list, 200).kind, WaitResult::Kind::Signalled);
        // Skipping the write at the 50 ms event leaves the period due to play from 55 ms empty.
        if (host.elapsed() == 50ms) continue;  // this period is never written
        ASSERT_EQ(render->getRenderBuffer(240, data), Status::Ok);
        ASSERT_EQ(render->releaseRenderBuffer(240, false), Status::Ok);
    }
    const auto underruns = host.underruns(kUsb);
    ASSERT_EQ(underruns.size(), 1u);
    EXPECT_EQ(underruns[0].time, 55ms);
    // The underrun is exactly one 240-frame period.
    EXPECT_EQ(underruns[0].frames, 240u);
}

TEST(VirtualHostFaults, FastCaptureClockDeliversMorePacketsThanRenderEvents)
{
    Scenario scenario = oneInterface();
    // The capture clock runs 1.2 times as fast, so its 5 ms periods complete every 4.17 ms of
    // device time.
    scenario.devices[0].capture->clockFactor = 1.2;
    VirtualAudioHost host(scenario);
    const StreamFormat format{48000, 2, SampleFormat::Int24In32};
    auto render = openStream(host, Direction::Render, kUsb, ShareMode::Exclusive, format, 5 * kMs);
    auto capture = openStream(host, Direction::Capture, kUsb, ShareMode::Exclusive, format, 5 * kMs);
    ASSERT_TRUE(render && capture);
    ASSERT_EQ(render->start(), Status::Ok);
    ASSERT_EQ(capture->start(), Status::Ok);
    IStream* const both[] = {render.get(), capture.get()};
    int renderEvents = 0;
    int packets = 0;
    std::byte* data = nullptr;
    for (;;) {
        const WaitResult r = host.waitForEvents(both, 200);
        ASSERT_EQ(r.kind, WaitResult::Kind::Signalled);
        // The event that passes 2 s ends the loop before being counted.
        if (host.elapsed() > 2s) break;
        if (r.index == 0) {
            ++renderEvents;
            ASSERT_EQ(render->getRenderBuffer(240, data), Status::Ok);
            ASSERT_EQ(render->releaseRenderBuffer(240, true), Status::Ok);
        } else {
            CapturePacket p;
            ASSERT_EQ(capture->getCaptureBuffer(p), Status::Ok);
            ASSERT_EQ(capture->releaseCaptureBuffer(p.frames), Status::Ok);
            ++packets;
        }
    }
    // 2 s of 5 ms render periods is 400, and capture at 1.2 times that is 480.
    EXPECT_EQ(renderEvents, 400);
    EXPECT_EQ(packets, 480);
}

TEST(VirtualHostFaults, TimestampsAndPositionsGiveTheScriptedLatency)
{
    Scenario scenario = oneInterface();
    // 15000 hns is 1.5 ms.
    scenario.devices[0].capture->inputLatency = 15000;  // 1.5 ms before the packet's place in time
    scenario.fail(Call::PositionFrequency).on(Direction::Capture);
    VirtualAudioHost host(scenario);
    auto capture = openStream(host, Direction::Capture, kUsb, ShareMode::Shared, float48k(), 10 * kMs);
    auto render = openStream(host, Direction::Render, kUsb, ShareMode::Shared, float48k(), 10 * kMs);
    ASSERT_TRUE(capture && render);
    ASSERT_EQ(capture->start(), Status::Ok);
    ASSERT_EQ(render->start(), Status::Ok);
    // The start time is taken after both streams start; 25 ms later the packets completing at 10
    // and 20 ms are waiting.
    const uint64_t startHns = host.clock().nowHns();
    host.clock().sleepMs(25);

    // Packets of 10 ms waiting since 10 and 20 ms: the oldest started at 0 ms.
    CapturePacket p;
    ASSERT_EQ(capture->getCaptureBuffer(p), Status::Ok);
    EXPECT_EQ(p.timeHns, startHns - 15000);
    ASSERT_EQ(capture->releaseCaptureBuffer(p.frames), Status::Ok);
    ASSERT_EQ(capture->getCaptureBuffer(p), Status::Ok);
    // 100000 hns is 10 ms, one packet later, with the same 1.5 ms offset.
    EXPECT_EQ(p.timeHns, startHns + 100000 - 15000);
    ASSERT_EQ(capture->releaseCaptureBuffer(p.frames), Status::Ok);

    // The value is preset to 1, so the zero checked below shows the failing call writes its
    // output.
    uint64_t frequency = 1;
    EXPECT_EQ(capture->positionFrequency(frequency), Status::Fail);  // no clock: the measure is off
    EXPECT_EQ(frequency, 0u);
    ASSERT_EQ(render->positionFrequency(frequency), Status::Ok);
    EXPECT_EQ(frequency, 48000u);
    StreamPosition pos;
    ASSERT_EQ(render->position(pos), Status::Ok);
    // The position counts only the two 480-frame periods played by 20 ms, while its timestamp is
    // the query time, 25 ms (250000 hns) after start.
    EXPECT_EQ(pos.position, 2u * 480u);
    EXPECT_EQ(pos.timeHns, startHns + 250000);
}

}  // namespace
}  // namespace quillo::test
