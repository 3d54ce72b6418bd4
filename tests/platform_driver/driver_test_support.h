#pragma once
// Fixtures for driving the audio driver on the virtual host: the log lines it
// wrote during a test, a scenario with its driver, and small signal helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/audio_driver.h"
#include "platform/virtual/virtual_audio_host.h"

namespace quillo::test {

using namespace std::chrono_literals;
using dsp::platform::AudioDriver;
using dsp::platform::Call;
using dsp::platform::Direction;
using dsp::platform::Scenario;
using dsp::platform::Status;
using dsp::platform::VirtualAudioHost;
using dsp::platform::VirtualDevice;
using dsp::platform::VirtualSignal;

// Short enough for the string's inline storage: the virtual host copies the id
// of a scripted action on the audio thread, which must not allocate.
inline const std::string kUsbId = "hw:CARD=U,DEV=0";

// The driver lines written to the audio log since this object was made.
class DriverLogCapture {
public:
    DriverLogCapture();
    std::vector<std::string> lines() const;
    // Lines containing `part`.
    std::vector<std::string> matching(std::string_view part) const;
    size_t count(std::string_view part) const { return matching(part).size(); }
    // Lines that name a Windows audio facility (the tag "[QUILLO_WIN]" and the
    // stored names that keep their Windows-era spelling aside).
    std::vector<std::string> windowsWords() const;

private:
    size_t m_skip;
};

// Every line logged so far, once the line queue and the log are flushed.
std::vector<std::string> allDriverLines();

// A scenario on its host, and a driver over it. Nothing runs until start().
struct VirtualRig {
    explicit VirtualRig(Scenario scenario);
    ~VirtualRig();

    bool start(int32_t blockSize = 256, dsp::AudioCallback callback = {});

    std::shared_ptr<VirtualAudioHost> host;
    std::unique_ptr<AudioDriver> driver;
};

// A 2-in/2-out USB interface, the default device, with `signal` on input 2.
VirtualDevice usbWithInput2(VirtualSignal signal, uint16_t inputs = 2, uint16_t outputs = 2);

// That interface alone, with 480-frame device periods (no low-latency
// minimum) and a sine on input 2; twelve seconds of output kept.
Scenario interfaceWithSine(double frequencyHz, float amplitude);
// That interface with a 440 Hz tone at half scale.
inline Scenario interfaceWithTone()
{
    return interfaceWithSine(440.0, 0.5f);
}

// Runs held device time until `done` holds, in steps; false when it never did.
template <typename Done>
bool runUntil(VirtualAudioHost& host, Done done, std::chrono::nanoseconds step = 20ms,
              std::chrono::nanoseconds limit = 30s)
{
    for (std::chrono::nanoseconds used{0}; used < limit; used += step) {
        if (done()) return true;
        host.runFor(step);
    }
    return done();
}

// Waits in real time (30 s at most: a machine whose cores are all busy)
// until `done` holds; false when it never did.
template <typename Done>
bool waitFor(Done done)
{
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The driver on a host whose time is real: a hung call holds real time.
struct RealTimeRig {
    explicit RealTimeRig(Scenario s)
        : host(std::make_shared<VirtualAudioHost>(std::move(s), dsp::platform::VirtualClock::Mode::RealTime)),
          driver(std::make_unique<AudioDriver>(host))
    {
    }
    ~RealTimeRig()
    {
        driver.reset();
        host->releaseHungCalls();  // the threads left behind end
    }
    bool start() { return driver->start(dsp::ProcessSpec{48000.0, 256, 2}, {}); }

    std::shared_ptr<VirtualAudioHost> host;
    std::unique_ptr<AudioDriver> driver;
};

// Arms the allocation guard on the audio thread for the packet loop, and sums
// what it counted across every loop the driver ran.
class PacketLoopGuard {
public:
    explicit PacketLoopGuard(AudioDriver& driver);
    int64_t allocations() const { return m_allocations.load(); }  // allocations and frees
    int loopsEntered() const { return m_loops.load(); }

private:
    static void entered(void* self) noexcept;
    static void left(void* self) noexcept;
    std::atomic<int64_t> m_allocations{0};
    std::atomic<int> m_loops{0};
};

}  // namespace quillo::test
