// How fast the virtual host runs device time: a shared 2-in/2-out pass-through
// polled every millisecond, and an exclusive one on events, 30 s each.
// xDeviceTime = seconds of device time per second of wall time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "platform/virtual/virtual_audio_host.h"

namespace {

using namespace std::chrono_literals;
using namespace quillo::dsp::platform;

// Device id of the "Usb" interface added by duplex; open activates it, and both benchmarks read
// its written-frame count.
const std::string kUsb = "hw:CARD=Usb,DEV=0";

Scenario duplex()
{
    Scenario s;
    s.add(usbInterface("Usb", "USB Audio CODEC").asDefault().input(1, VirtualSignal::sine(441.0, 0.5f)));
    // 31 s of frames at 48 kHz, one second more than the 30 s each benchmark runs.
    s.recordFramesLimit = 31 * 48000;
    return s;
}

// Activates, initializes, then starts. An exclusive stream also passes the period as its second
// period argument and has an event created and attached before start. A shared stream passes 0 and
// is polled instead.
std::unique_ptr<IStream> open(VirtualAudioHost& host, Direction d, ShareMode mode, StreamFormat f, Hns period)
{
    std::unique_ptr<IStream> s;
    host.activate(d, kUsb, s);
    s->initialize(mode, f, period, mode == ShareMode::Exclusive ? period : 0);
    if (mode == ShareMode::Exclusive) {
        s->createEvent();
        s->attachEvent();
    }
    s->start();
    return s;
}

void BM_VirtualHost_SharedDuplexThirtySeconds(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        VirtualAudioHost host(duplex());
        auto capture = open(host, Direction::Capture, ShareMode::Shared, {48000, 2, SampleFormat::Float32}, 100000);
        auto render = open(host, Direction::Render, ShareMode::Shared, {48000, 2, SampleFormat::Float32}, 100000);
        state.ResumeTiming();
        // Runs until 30 s of the host's device time have passed, not wall time; the benchmark
        // measures how quickly that device time goes by.
        while (host.elapsed() < 30s) {
            uint32_t next = 0;
            capture->nextPacketSize(next);
            // No captured frames yet, so the loop sleeps 1 ms on the host clock and polls again.
            if (next == 0) {
                host.clock().sleepMs(1);
                continue;
            }
            CapturePacket p;
            capture->getCaptureBuffer(p);
            std::byte* out = nullptr;
            render->getRenderBuffer(p.frames, out);
            // Float32 stereo takes 8 bytes per frame, so a 480-frame packet copies 3840 bytes from
            // capture to render.
            std::memcpy(out, p.data, p.frames * 8u);
            render->releaseRenderBuffer(p.frames, false);
            capture->releaseCaptureBuffer(p.frames);
        }
        benchmark::DoNotOptimize(host.framesWritten(kUsb));
    }
    state.counters["xDeviceTime"] = benchmark::Counter(30.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VirtualHost_SharedDuplexThirtySeconds)->Unit(benchmark::kMillisecond);

void BM_VirtualHost_ExclusiveDuplexThirtySeconds(benchmark::State& state)
{
    const StreamFormat format{48000, 2, SampleFormat::Int24In32};
    for (auto _ : state) {
        state.PauseTiming();
        VirtualAudioHost host(duplex());
        auto render = open(host, Direction::Render, ShareMode::Exclusive, format, 30000);
        auto capture = open(host, Direction::Capture, ShareMode::Exclusive, format, 30000);
        // Render comes first in this array, so a result index of 0 means its event fired.
        IStream* const both[] = {render.get(), capture.get()};
        state.ResumeTiming();
        while (host.elapsed() < 30s) {
            const WaitResult r = host.waitForEvents(both, 200);
            // Index 0 takes and releases 144 render frames without filling them; any other result
            // drains one capture packet.
            if (r.index == 0) {
                std::byte* out = nullptr;
                render->getRenderBuffer(144, out);
                render->releaseRenderBuffer(144, true);
            } else {
                CapturePacket p;
                capture->getCaptureBuffer(p);
                capture->releaseCaptureBuffer(p.frames);
            }
        }
        benchmark::DoNotOptimize(host.framesWritten(kUsb));
    }
    // 30 device seconds per iteration, divided by the wall time taken.
    state.counters["xDeviceTime"] = benchmark::Counter(30.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VirtualHost_ExclusiveDuplexThirtySeconds)->Unit(benchmark::kMillisecond);

}  // namespace
