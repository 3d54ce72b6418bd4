// A driver's audio thread against a held virtual clock: the test thread grants
// device time in steps and finds the device in the same state every run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host_test_support.h"

namespace quillo::test {
namespace {

using dsp::platform::CapturePacket;
using dsp::platform::Scenario;
using dsp::platform::usbInterface;
using dsp::platform::VirtualSignal;
using dsp::platform::WaitResult;

// What a pass-through audio thread leaves behind after a fixed device time.
struct RunResult {
    uint64_t captured = 0;
    uint64_t written = 0;
    std::chrono::nanoseconds elapsed{0};
    size_t underruns = 0;
};

RunResult runPassThrough(std::chrono::nanoseconds step, int steps)
{
    Scenario scenario;
    scenario.add(usbInterface("Usb", "USB Audio CODEC").asDefault().input(1, VirtualSignal::sine(441.0, 0.5f)));
    VirtualAudioHost host(scenario);
    host.hold();
    std::atomic<bool> running{true};
    const StreamFormat format{48000, 2, SampleFormat::Int24In32};
    auto render = openStream(host, Direction::Render, kUsb, ShareMode::Exclusive, format, 3 * kMs);
    auto capture = openStream(host, Direction::Capture, kUsb, ShareMode::Exclusive, format, 3 * kMs);
    if (!render || !capture) return {};

    std::thread audio([&] {
        // The exclusive loop's shape: wait on both events, render first, and
        // send each captured period straight back out.
        IStream* const both[] = {render.get(), capture.get()};
        std::byte* out = nullptr;
        render->getRenderBuffer(144, out);
        render->releaseRenderBuffer(144, true);
        render->start();
        capture->start();
        uint32_t pending = 0;
        while (running.load()) {
            const WaitResult r = host.waitForEvents(both, 200);
            if (r.kind != WaitResult::Kind::Signalled) continue;
            if (r.index == 0) {
                if (render->getRenderBuffer(144, out) == Status::Ok)
                    render->releaseRenderBuffer(144, pending == 0);
                pending = 0;
            } else {
                CapturePacket p;
                if (capture->getCaptureBuffer(p) == Status::Ok && p.frames > 0) {
                    pending = p.frames;
                    capture->releaseCaptureBuffer(p.frames);
                }
            }
        }
    });

    RunResult result;
    bool granted = true;
    for (int i = 0; i < steps; ++i) granted = granted && host.runFor(step);
    EXPECT_TRUE(granted) << "the audio thread never used up its device time";
    result.captured = host.framesCaptured(kUsb);
    result.written = host.framesWritten(kUsb);
    result.elapsed = host.elapsed();
    result.underruns = host.underruns(kUsb).size();

    running = false;
    host.interruptWaits();  // what the driver's stop does before it joins
    audio.join();
    return result;
}

TEST(VirtualClockConcurrency, HeldAudioThreadUsesExactlyTheGrantedDeviceTime)
{
    const RunResult first = runPassThrough(100ms, 10);
    EXPECT_EQ(first.elapsed, 1s);
    EXPECT_EQ(first.captured, 333u * 144u);  // capture periods completed by 1 s
    EXPECT_EQ(first.written, 144u + 333u * 144u);
    EXPECT_EQ(first.underruns, 0u);

    // Same grant in other steps: the same device state, frame for frame.
    const RunResult second = runPassThrough(250ms, 4);
    EXPECT_EQ(second.elapsed, first.elapsed);
    EXPECT_EQ(second.captured, first.captured);
    EXPECT_EQ(second.written, first.written);
}

TEST(VirtualClockConcurrency, ControllerSleepsNeverWaitForTheHeldThread)
{
    dsp::platform::VirtualClock clock;
    clock.hold();
    std::atomic<int> sleeps{0};
    std::atomic<bool> running{true};
    std::thread consumer([&] {
        while (running.load()) {
            clock.sleepMs(1);
            ++sleeps;
        }
    });
    ASSERT_TRUE(clock.runFor(50ms));
    EXPECT_EQ(sleeps.load(), 50);
    clock.sleepMs(20);  // the controller (the opening thread) moves time itself
    EXPECT_EQ(clock.elapsed(), 70ms);
    running = false;
    clock.release();
    consumer.join();
}

}  // namespace
}  // namespace quillo::test
