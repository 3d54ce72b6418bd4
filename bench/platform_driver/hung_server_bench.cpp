// How long the caller of the driver (the window's thread) waits while the
// sound server hangs: an audio start whose first open never answers, and a
// device list whose listing never answers. The virtual host holds the call
// in real time until the server "answers" after each measure.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/audio_driver.h"
#include "platform/virtual/virtual_audio_host.h"

namespace {

using namespace quillo::dsp;
using namespace quillo::dsp::platform;

Scenario hangingOn(Call call)
{
    Scenario s;
    s.add(usbInterface("Usb", "USB Audio CODEC").asDefault().input(1, VirtualSignal::sine(441.0, 0.5f)));
    s.recordFramesLimit = 4096;
    s.fail(call).hangs().with(Status::Ok);
    return s;
}

void BM_HungServer_StartReturns(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_shared<VirtualAudioHost>(hangingOn(Call::Activate), VirtualClock::Mode::RealTime);
        auto driver = std::make_unique<AudioDriver>(host);
        state.ResumeTiming();
        benchmark::DoNotOptimize(driver->start(ProcessSpec{48000.0, 256, 2}, {}));
        state.PauseTiming();
        driver->stop();
        driver.reset();
        host->releaseHungCalls();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HungServer_StartReturns)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HungServer_DeviceListReturns(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_shared<VirtualAudioHost>(hangingOn(Call::Enumerate), VirtualClock::Mode::RealTime);
        auto driver = std::make_unique<AudioDriver>(host);
        state.ResumeTiming();
        benchmark::DoNotOptimize(driver->listCaptureDevices());
        benchmark::DoNotOptimize(driver->listRenderDevices());
        state.PauseTiming();
        driver.reset();
        host->releaseHungCalls();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HungServer_DeviceListReturns)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
