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

// Times `ask` on a driver whose host hangs in `call`; the server answers
// after each measure, so nothing is left hanging.
template <typename Ask>
void timeWhileHanging(benchmark::State& state, Call call, Ask ask)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_shared<VirtualAudioHost>(hangingOn(call), VirtualClock::Mode::RealTime);
        auto driver = std::make_unique<AudioDriver>(host);
        state.ResumeTiming();
        ask(*driver);
        state.PauseTiming();
        driver.reset();  // stops a started driver first
        host->releaseHungCalls();
        state.ResumeTiming();
    }
}

void BM_HungServer_StartReturns(benchmark::State& state)
{
    timeWhileHanging(state, Call::Activate,
                     [](AudioDriver& d) { benchmark::DoNotOptimize(d.start(ProcessSpec{48000.0, 256, 2}, {})); });
}
BENCHMARK(BM_HungServer_StartReturns)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HungServer_DeviceListReturns(benchmark::State& state)
{
    timeWhileHanging(state, Call::Enumerate, [](AudioDriver& d) {
        benchmark::DoNotOptimize(d.listCaptureDevices());
        benchmark::DoNotOptimize(d.listRenderDevices());
    });
}
BENCHMARK(BM_HungServer_DeviceListReturns)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
